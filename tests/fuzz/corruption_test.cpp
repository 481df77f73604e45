// Damaged files of every format: each golden file cut at every length and
// changed at sampled positions (a fixed seed, so every run tries the same
// files) goes through the fuzz entry of its format, which loads it, reads
// everything, saves it and loads it again. A status is all a damaged file may
// give: no crash, no leak, no save that does not load back the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

// Byte changes tried per golden file.
constexpr int kChangesPerFile = 150;
// Bytes that matter to XML and to the readers' conversions, besides random
// ones.
constexpr char kTelling[] = {'<', '>',  '&',  '/',  '\'', '"', '=',    ']',    '-',    '0',
                             '9', '\0', '\r', '\n', ' ',  'x', '\x7F', '\x80', '\xC3', '\xFF'};

struct GoldenFile {
  const FuzzTarget* target;
  std::filesystem::path path;
};

// What the test's list names the parameter by, in place of its bytes.
void PrintTo(const GoldenFile& file, std::ostream* out) {
  *out << file.target->name << " " << file.path.filename().string();
}

// The golden files of every target, in a fixed order: each XML file below
// the golden folders goes to each target whose root element it has.
std::vector<GoldenFile> AllGoldenFiles() {
  std::vector<std::filesystem::path> paths;
  for (const char* directory : kGoldenDirectories) {
    const std::filesystem::path root = DataFile(directory);
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".xml") {
        paths.push_back(entry.path());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<GoldenFile> files;
  for (auto& path : paths) {
    const std::string head = ReadFile(path.string()).substr(0, 256);
    for (const FuzzTarget& target : kFuzzTargets) {
      if (target.root && head.find(target.root) != std::string::npos) {
        files.push_back({&target, path});
      }
    }
  }
  return files;
}

// One damaged form of bytes: a byte replaced, removed or doubled, or a
// stretch removed.
std::string Damage(const std::string& bytes, std::mt19937* random) {
  std::string damaged = bytes;
  if (damaged.empty()) return damaged;
  std::uniform_int_distribution<std::size_t> position(0, damaged.size() - 1);
  const std::size_t at = position(*random);
  switch ((*random)() % 5) {
    case 0:
      damaged[at] = kTelling[(*random)() % sizeof kTelling];
      break;
    case 1:
      damaged[at] = static_cast<char>((*random)() & 0xFF);
      break;
    case 2:
      damaged.erase(at, 1);
      break;
    case 3:
      damaged.insert(at, 1, damaged[at]);
      break;
    default:
      damaged.erase(at, 1 + (*random)() % 16);
      break;
  }
  return damaged;
}

class CorruptionTest : public ModuleTest, public ::testing::WithParamInterface<GoldenFile> {};

TEST_P(CorruptionTest, CutAndDamagedFormsGiveAStatusAndNothingElse) {
  const FuzzTarget& target = *GetParam().target;
  const std::string bytes = ReadFile(GetParam().path.string());
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(target.run(bytes), "") << "the golden file itself";
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    ASSERT_EQ(target.run(bytes.substr(0, length)), "") << "cut at " << length;
  }
  std::mt19937 random(0x5A17);
  for (int change = 0; change < kChangesPerFile; ++change) {
    const std::string damaged = Damage(bytes, &random);
    ASSERT_EQ(target.run(damaged), "") << "damaged form " << change << ":\n" << damaged;
  }
  RecordProperty("files_tried", static_cast<int>(bytes.size()) + kChangesPerFile);
}

INSTANTIATE_TEST_SUITE_P(GoldenFiles, CorruptionTest, ::testing::ValuesIn(AllGoldenFiles()),
                         [](const ::testing::TestParamInfo<GoldenFile>& param_info) {
                           const auto& path = param_info.param.path;
                           std::string name = std::string(param_info.param.target->name) + "_" +
                                              path.parent_path().filename().string() + "_" +
                                              path.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zeltest
