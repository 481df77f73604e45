// The fuzz targets as the tests see them: name, entry function and how to
// tell the golden files that belong to it.
#pragma once

#include <string>
#include <string_view>

#include "fuzz/fuzz_entries.h"

namespace zeltest {

struct FuzzTarget {
  const char* name;  // as in fuzz/regressions/<name>/ and <name>_fuzzer
  std::string (*run)(std::string_view bytes);
  // The start of the root element of the target's files, which picks its
  // golden files out of tests/data (a file goes to every target of its
  // root); null for a target without golden files.
  const char* root;
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"xml_document", zelfuzz::RunXmlDocument, nullptr},
    {"temporary_file", zelfuzz::RunTemporaryFile, "<tarn"},
    {"class_file", zelfuzz::RunClassFile, "<zel>"},
    {"index_file", zelfuzz::RunIndexFile, "<index "},
    {"f64_text", zelfuzz::RunF64Text, nullptr},
    {"xml_split_document", zelfuzz::RunXmlSplitDocument, "<zel>"},
    {"store_calls", zelfuzz::RunStoreCalls, nullptr},
};

// The folders of tests/data that hold golden files of the store's formats.
inline constexpr const char* kGoldenDirectories[] = {"temporary", "class_file", "storage"};

}  // namespace zeltest
