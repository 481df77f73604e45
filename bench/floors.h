// The floors the store is measured against, on the same bytes: parsing its
// files with pugixml (the parser the module reads with, called with the
// same options), and writing its bytes to the same files with one write
// call each. Used on the benchmark's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelbench {

// Parses each file with pugixml (read and parse, as load_file does) and
// frees the tree; throws when a file does not parse. The number of element
// nodes seen, so that the work cannot be left out.
std::size_t ParseFiles(const std::vector<std::string>& paths);

struct FileBytes {
  std::string path;
  std::string bytes;
};

std::vector<FileBytes> ReadFiles(const std::vector<std::string>& paths);
std::uint64_t TotalSize(const std::vector<std::string>& paths);
std::uint64_t LargestSize(const std::vector<std::string>& paths);

// For each file: remove it, create it anew, one write of its bytes, fsync
// when sync is set, close. Throws on any failure. The file is made anew
// rather than truncated because ext4 starts writing back a file that was
// truncated and rewritten when it is closed, which would charge the floor
// for a flush that the store's own writer does not ask for.
void WriteFiles(const std::vector<FileBytes>& files, bool sync);

}  // namespace zelbench
