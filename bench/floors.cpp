/*
 * Supplies the baseline work that the store's timings are divided by: parsing the same XML files
 * with pugixml, and writing the same bytes with a single write call per file. ReadFiles brings the
 * bytes into memory beforehand, so that WriteFiles, given its result, spends its time on file
 * system calls. Parse, read and write failures become BenchFailure, while the size helpers let
 * std::filesystem's own exceptions through.
 */
#include "bench/floors.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "bench/module_client.h"

namespace zelbench {
namespace {

// The options of the module's XML adapter (server/xml_document.cpp).
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Looks one level down and does not recurse: a root holding two elements, each with children of
// its own, gives 2. The parse has already built the whole tree by then.
std::size_t CountElements(pugi::xml_node node) {
  std::size_t count = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) ++count;
  }
  return count;
}

}  // namespace

std::size_t ParseFiles(const std::vector<std::string>& paths) {
  std::size_t elements = 0;
  for (const std::string& path : paths) {
    // Declared inside the loop so that each tree is freed before the next file is parsed; at most
    // one is in memory at a time.
    pugi::xml_document document;
    pugi::xml_parse_result result = document.load_file(path.c_str(), kParseOptions);
    if (!result) throw BenchFailure("pugixml cannot parse " + path + ": " + result.description());
    elements += CountElements(document.document_element());
  }
  return elements;
}

std::vector<FileBytes> ReadFiles(const std::vector<std::string>& paths) {
  std::vector<FileBytes> files;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) throw BenchFailure("cannot read " + path);
    files.push_back({path, bytes.str()});
  }
  return files;
}

std::uint64_t TotalSize(const std::vector<std::string>& paths) {
  std::uint64_t total = 0;
  for (const std::string& path : paths) total += std::filesystem::file_size(path);
  return total;
}

std::uint64_t LargestSize(const std::vector<std::string>& paths) {
  // An empty list gives 0.
  std::uint64_t largest = 0;
  for (const std::string& path : paths) {
    largest = std::max<std::uint64_t>(largest, std::filesystem::file_size(path));
  }
  return largest;
}

void WriteFiles(const std::vector<FileBytes>& files, bool sync) {
  for (const FileBytes& file : files) {
    // The result is ignored because the file may not exist yet; if something is still at the path,
    // O_EXCL makes the open below fail.
    unlink(file.path.c_str());
    int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw BenchFailure("cannot open " + file.path);
    ssize_t written = write(fd, file.bytes.data(), file.bytes.size());
    // A short write counts as a failure and is not continued, which keeps the floor at one write
    // call per file.
    bool good = written == static_cast<ssize_t>(file.bytes.size());
    if (sync && fsync(fd) != 0) good = false;
    // Runs after a failed write or fsync too, so that the descriptor is released before the throw.
    if (close(fd) != 0) good = false;
    if (!good) throw BenchFailure("cannot write " + file.path);
  }
}

}  // namespace zelbench
