// Object ids cannot be chosen through the store's interfaces: CreateInstance
// always generates one. To give a new store the object ids a JSON document
// names, import creates the objects, saves the store, and then replaces each
// generated id by the wanted one in the class files the module wrote. A
// generated id is random, so its 36-character text occurs in those files
// only where the object is written and where references name it.
#pragma once

#include <map>
#include <string>

#include "module_client.h"

namespace zelxml_tool {

// Generated id text to wanted id text, both in the 36-character lower-case
// form that the class files use.
using IdReplacements = std::map<std::string, std::string>;

// Every GUID text of text that is a key of replacements, replaced.
std::string ReplaceIds(const std::string& text, const IdReplacements& replacements);

// Rewrites a class file with ReplaceIds (atomically).
HRESULT ReplaceIdsInFile(const std::string& path, const IdReplacements& replacements,
                         Failure* failure);

}  // namespace zelxml_tool
