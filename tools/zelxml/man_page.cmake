# Writes the zelxml(1) man page from the tool's own help texts, so that the
# page says what `zelxml --help` says.
#   cmake -DZELXML=<tool> -DVERSION=<version> -DOUTPUT=<file> -P man_page.cmake
# Each help text goes into the page as a literal block (.nf), with the
# characters that roff reads as requests or escapes made plain; the exit
# statuses are in every help text's footer.
function(help_text arguments out)
  execute_process(COMMAND ${ZELXML} ${arguments} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "zelxml ${arguments} --help failed: ${status}")
  endif()
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(page ".TH ZELXML 1 \"\" \"zelxml ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nzelxml \\- looks into and builds stores of XML files kept by the zelmsxml module\n")
string(APPEND page ".SH SYNOPSIS\n.B zelxml\n.I COMMAND\n[\\fIARGUMENTS\\fR]\n")
help_text("" overview)
string(APPEND page ".SH DESCRIPTION\n.nf\n${overview}.fi\n.SH COMMANDS\n")
foreach(command demo show dump check diagram export import find refs "temp;dump" register unregister
        register-storage)
  help_text("${command}" text)
  string(REPLACE ";" " " title "${command}")
  string(APPEND page ".SS ${title}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe JSON the tool reads and writes is described in docs/json.md of "
  "the source, the expressions of find in docs/query.md.\n")
file(WRITE ${OUTPUT} "${page}")
