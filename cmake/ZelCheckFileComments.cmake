# cmake -DHEADERS_DIR=DIR -P ZelCheckFileComments.cmake: fails when a header
# below DIR has no "@file" comment. Doxygen warns about the undocumented
# functions, variables and types of a file only once the file itself is
# documented, so a header without one would let them through unnoticed.
file(GLOB_RECURSE headers ${HEADERS_DIR}/*.h)
set(missing "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} marks REGEX "^/// @file")
  if(NOT marks)
    list(APPEND missing ${header})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "headers without a /// @file comment (their declarations "
                      "would not be checked):\n  ${lines}")
endif()
