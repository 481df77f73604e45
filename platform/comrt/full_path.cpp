// Lexical full-path expansion, the counterpart of GetFullPathNameA: the path
// is made absolute against the working directory and normalised as text.
// Symlinks are not resolved, so "link/.." folds to the directory that holds
// "link", as it does for a path typed at a shell prompt.
#include <limits.h>
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/platform.h"

namespace comrt {
namespace {

// Appends the components of path to parts, folding "." and ".." and skipping
// the empty components that repeated or trailing slashes leave. ".." at the
// root stays at the root.
void FoldComponents(std::string_view path, std::vector<std::string_view>* parts) {
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(part);
  }
}

}  // namespace

HRESULT GetFullPath(std::string_view path, std::string* full_path) {
  if (!full_path) return E_POINTER;
  full_path->clear();
  if (path.empty() || path.find('\0') != std::string_view::npos) return E_FAIL;
  try {
    std::vector<std::string_view> parts;
    std::string working_directory;
    if (path.front() != '/') {
      working_directory.resize(PATH_MAX);
      if (!getcwd(working_directory.data(), working_directory.size())) return E_FAIL;
      working_directory.resize(working_directory.find('\0'));
      FoldComponents(working_directory, &parts);
    }
    FoldComponents(path, &parts);

    std::string result;
    for (std::string_view part : parts) {
      result += '/';
      result += part;
      if (result.size() >= PATH_MAX) return E_FAIL;  // PATH_MAX counts the terminator
    }
    if (result.empty()) result.push_back('/');
    *full_path = std::move(result);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace comrt
