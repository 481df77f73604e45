// What the tool checks of a file it is given before the module reads it, so
// that a wrong input gets an answer that names the fault: a path that does
// not exist, a directory, an XML file of another kind. And the entries of an
// index file's base-storage list, to tell which base storage a failed load
// of the index could not load.
//
// The module reads any well-formed XML as an index or a temporary storage
// file (one with another root element reads as an empty store), so the
// root element is looked at here. The scan reads the file's first bytes and
// is no XML parser: it finds the root element's name after the prolog
// (declaration, comments, processing instructions, doctype) and gives up on
// anything else, leaving that file to the module.
#pragma once

#include <string>
#include <vector>

#include "module_client.h"

namespace zelxml_tool {

// What a file given to the tool is for.
enum class InputKind {
  kIndex,      // a store's index file
  kStoreFile,  // another file the module reads (a temporary storage file, a base's index)
  kStream,     // a document the tool reads itself, which may come through a pipe
};

// S_OK when path names a file that can be opened for reading: a regular
// file, or for kStream a pipe too. Otherwise *failure is
// "WHAT: PATH: STATUS: reason" with the status of opening it: HRESULT_FILE_NOT_FOUND for a missing
// file in an existing directory, HRESULT_PATH_NOT_FOUND when the directory is missing too (as the
// module's loads report them), E_ACCESSDENIED for a directory, which the reason says, suggesting
// DIR/index.xml for kIndex when that file exists, the status the module gives EINVAL for any other
// file that is not regular (a FIFO, a device; never waited on), and E_INVALIDARG for a path that is
// not UTF-8, which the module could not be given.
HRESULT CheckInputFile(const std::string& what, const std::string& path, InputKind kind,
                       Failure* failure);

// The name of the root element of the XML file at path as written; empty
// when it cannot be told.
std::string RootElementName(const std::string& path);

// Whether name is tag in any letter case (the module compares tags so).
bool IsTag(const std::string& name, const char* tag);

// The texts of the <path> entries of the <paths> element of an index file's
// text, with character references and the predefined entities resolved.
std::vector<std::string> IndexPathEntries(const std::string& text);

}  // namespace zelxml_tool
