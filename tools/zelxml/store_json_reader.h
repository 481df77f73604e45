// Reads the JSON of a store (docs/json.md) as a stream of parser events and
// hands the store on a piece at a time (store_parts.h): the header once the
// members before "classes" are read, each class once its members before
// "objects" are read, and each object as soon as it is complete. Only the
// piece being read is kept as a JSON tree, so memory does not grow with the
// document. A document whose members come in another order is read all the
// same: a class whose members are not all there when its objects start has
// its objects kept until it ends, and classes that come before the
// storage's members are kept until the document ends.
//
// A regular file is read with the tool's own scanner (json_scanner.h), and
// the objects written as export writes them are decoded without a tree
// (object_json_decoder.h); a pipe is read with nlohmann's parser. The
// document is read on a thread of its own, a little ahead of parts, which
// is called on the caller's thread (read_ahead.h).
//
// The schema's messages are those of json_model.h and name the member;
// syntax errors are nlohmann's parser's, with the line and column (for a
// regular file, the parser reads the file again up to the fault).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "store_parts.h"

namespace zelxml_tool {

// Reads the document from file (read from its current position to its end)
// into parts. progress, when set, is called with the bytes read so far as
// the reading goes on. True when the document was read whole; false with
// *error when it is not JSON or does not follow the schema; false with
// *error empty when parts stopped the reading or the file could not be read
// (*error then says so when it was the file).
bool ReadStoreJson(std::FILE* file, StoreParts* parts, std::string* error,
                   const std::function<void(size_t bytes)>& progress = {});

}  // namespace zelxml_tool
