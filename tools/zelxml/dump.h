// The text form of a store for people: what `zelxml dump` and `zelxml demo`
// print, and the text of single values that other commands reuse.
#pragma once

#include <string>

#include "json_model.h"

namespace zelxml_tool {

std::string StoreText(const StoreModel& store);
std::string TemporaryStoreText(const TemporaryStoreModel& store);

// "-5", "\"text\"", "[1, 2]", "none" (a null reference).
std::string ValueText(const ValueModel& value);
// A string in double quotes, with backslash escapes for quotes, backslashes
// and control characters.
std::string Quoted(const std::string& text);

// "1 class", "2 classes".
std::string Counted(size_t count, const char* singular, const char* plural);

// How many items of the model carry an error.
size_t CountErrors(const StoreModel& store);

// Writes to standard error the lines of the storage's load report (a
// section that the index lacks), a line for each class file that could not
// be read (its path and why), and one line with the number of the other
// items of the store at index that could not be read. False when there
// were none.
bool ReportUnreadItems(const StoreModel& store, const std::string& index);

// Writes text to standard output; false when that fails.
bool WriteOut(const std::string& text);

}  // namespace zelxml_tool
