# Runs at install time (see ZelInstall.cmake): writes the pkg-config file of
# ZEL_PC_TEMPLATE (NAME.pc.in gives NAME.pc) below the prefix of this
# installation. The ZEL_PC_* variables come from the build.
function(zel_under_prefix out path)
  if(IS_ABSOLUTE "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

set(prefix "${CMAKE_INSTALL_PREFIX}")
zel_under_prefix(libdir "${ZEL_PC_LIBDIR}")
zel_under_prefix(includedir "${ZEL_PC_INCLUDEDIR}")
zel_under_prefix(module "${ZEL_PC_MODULE}")
set(version "${ZEL_PC_VERSION}")

get_filename_component(zel_pc_name "${ZEL_PC_TEMPLATE}" NAME)
string(REGEX REPLACE "\\.in$" "" zel_pc_name "${zel_pc_name}")
set(zel_pc_file "$ENV{DESTDIR}${libdir}/pkgconfig/${zel_pc_name}")
message(STATUS "Installing: ${zel_pc_file}")
configure_file("${ZEL_PC_TEMPLATE}" "${zel_pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${zel_pc_file}")
