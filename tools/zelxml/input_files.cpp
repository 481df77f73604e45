/*
 * Checks a path before a parser gets it, and picks single facts out of XML text with plain string
 * searches. CheckInputFile opens the path and looks at its file type, then turns what it found
 * into a status and a worded Failure. RootElementName skips the prolog within the first kProlog
 * bytes of a file, while IndexPathEntries works on text that its caller already holds. Both give
 * back something empty, not an error, when the text has a shape they do not follow. No state is
 * kept between calls.
 */
#include "input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "comrt/platform.h"

namespace zelxml_tool {
namespace {

// The root element comes within this many bytes of any index or temporary
// storage file the store writes; a longer prolog is left to the module.
constexpr size_t kProlog = 64 * 1024;

// Works on the text alone: "a/b" gives "a", "/x" gives "/", "x" gives ".", and "a/b/" gives "a/b".
std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// stat follows symbolic links, so a link to a directory counts; a path that cannot be looked up
// does not.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and are accepted unchecked, so a name
// outside ASCII is kept whole.
bool IsNameChar(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80;
}

// Replaces byte for byte and keeps the length, so an offset found in the lowered text is valid in
// the original; IndexPathEntries needs that.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Unescape has already limited code to 0x10FFFF, so four bytes are enough. Example: 0xE9 gives
// 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(unsigned long code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Element text with its references resolved; an unknown reference stays.
std::string Unescape(const std::string& text) {
  static const struct {
    const char* name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string::npos;
    if (semicolon == std::string::npos) {
      out += text[i];
      continue;
    }
    const std::string name = text.substr(i + 1, semicolon - i - 1);
    bool known = false;
    if (name.size() > 1 && name[0] == '#') {
      // For "&#x41;" the name is "#x41": two characters are skipped and "41" is read in base 16,
      // giving "A". The test of *end refuses digits followed by anything else.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      char* end = nullptr;
      const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
      if (end && *end == '\0' && code > 0 && code <= 0x10FFFF) {
        AppendUtf8(code, &out);
        known = true;
      }
    }
    for (const auto& entity : kEntities) {
      if (name == entity.name) {
        out += entity.c;
        known = true;
      }
    }
    // Only the "&" is copied and the scan goes on right behind it, so a later reference still
    // resolves: "a&b&amp;" becomes "a&b&".
    if (!known) {
      out += text[i];
      continue;
    }
    i = semicolon;
  }
  return out;
}

// The position after the start tag <tag ...> at or after from in lowered
// text, with *start at its '<'; npos when there is none.
size_t StartTagEnd(const std::string& lowered, const std::string& tag, size_t from, size_t* start) {
  // A search for "<path" also stops at "<paths"; the character after the tag must not be a name
  // character, which rules that hit out.
  for (size_t at = lowered.find("<" + tag, from); at != std::string::npos;
       at = lowered.find("<" + tag, at + 1)) {
    const size_t after = at + 1 + tag.size();
    if (after < lowered.size() && !IsNameChar(static_cast<unsigned char>(lowered[after]))) {
      *start = at;
      const size_t close = lowered.find('>', after);
      return close == std::string::npos ? close : close + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

HRESULT CheckInputFile(const std::string& what, const std::string& path, InputKind kind,
                       Failure* failure) {
  // The module takes file names in UTF-16, converted from UTF-8: a name
  // that is not UTF-8 would reach it as the name of another file.
  if (Utf8(Utf16(path)) != path) {
    *failure = Failure{what, path, E_INVALIDARG,
                       "the path is not UTF-8, which the module's file names must be"};
    return failure->status;
  }
  // O_NONBLOCK: a FIFO without a writer must not block the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // errno is taken at once, before a later call can change it.
  int error = fd < 0 ? errno : 0;
  bool special = false;
  if (fd >= 0) {
    struct stat info;
    if (fstat(fd, &info) == 0) {
      // Opening a directory read-only succeeds, so this error has to be set by hand.
      if (S_ISDIR(info.st_mode)) error = EISDIR;
      // The module reads regular files only (a FIFO or a device may never
      // end); a JSON document may come through a pipe.
      const bool pipe =
          kind == InputKind::kStream && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
      special = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !pipe;
    }
    close(fd);
  }
  if (special) error = EINVAL;
  if (error == 0) return S_OK;
  HRESULT status = comrt::StatusFromErrno(error);
  std::string reason = special ? "it is not a regular file" : std::strerror(error);
  // ENOENT does not tell a missing file from a missing directory, so the parent is looked up
  // separately.
  if (error == ENOENT && !IsDirectory(Directory(path))) status = HRESULT_PATH_NOT_FOUND;
  if (error == EISDIR) {
    reason = "it is a directory";
    const std::string index =
        (path.empty() || path.back() != '/' ? path + "/" : path) + "index.xml";
    if (kind == InputKind::kIndex && access(index.c_str(), F_OK) == 0)
      reason += "; did you mean " + index + "?";
  }
  *failure = Failure{what, path, status, reason};
  return status;
}

std::string RootElementName(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(kProlog, '\0');
  size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = read(fd, text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and a read error both end the loop; whatever was read until then is
    // scanned.
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(size);
  // A UTF-8 byte order mark would otherwise fail the test for "<" below.
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (;;) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size() || text[at] != '<') return {};
    size_t end = std::string::npos;
    if (text.compare(at, 2, "<?") == 0) {
      end = text.find("?>", at);
      if (end != std::string::npos) end += 2;
    } else if (text.compare(at, 4, "<!--") == 0) {
      end = text.find("-->", at);
      if (end != std::string::npos) end += 3;
    } else if (text.compare(at, 2, "<!") == 0) {
      // A doctype, with an internal subset in brackets.
      const size_t bracket = text.find_first_of("[>", at);
      if (bracket != std::string::npos && text[bracket] == '[') {
        // The subset's declarations contain ">" themselves, so the doctype's own ">" is looked for
        // only after the "]".
        end = text.find("]", bracket);
        if (end != std::string::npos) end = text.find('>', end);
      } else {
        end = bracket;
      }
      if (end != std::string::npos) end += 1;
    } else {
      size_t name_end = at + 1;
      while (name_end < text.size() && IsNameChar(static_cast<unsigned char>(text[name_end]))) {
        ++name_end;
      }
      // A name that runs to the end of the buffer may have been cut off there, so it is not
      // reported.
      if (name_end == at + 1 || name_end == text.size()) return {};
      return text.substr(at + 1, name_end - at - 1);
    }
    if (end == std::string::npos) return {};
    at = end;
  }
}

bool IsTag(const std::string& name, const char* tag) { return Lower(name) == Lower(tag); }

std::vector<std::string> IndexPathEntries(const std::string& text) {
  const std::string lowered = Lower(text);
  std::vector<std::string> entries;
  size_t start = 0;
  size_t at = StartTagEnd(lowered, "paths", 0, &start);
  // at is just past the ">", so at - 2 is the character before it: "<paths/>" has no entries.
  if (at == std::string::npos || lowered[at - 2] == '/') return entries;
  // Without a closing tag this is npos, no start lies beyond it, and the search runs to the end of
  // the text.
  const size_t paths_end = lowered.find("</paths", at);
  for (;;) {
    at = StartTagEnd(lowered, "path", at, &start);
    if (at == std::string::npos || start > paths_end) break;
    if (lowered[at - 2] == '/') {
      // An empty element still takes its place in the list, so the entries after it keep their
      // positions.
      entries.emplace_back();
      continue;
    }
    const size_t close = lowered.find("</path", at);
    if (close == std::string::npos) break;
    entries.push_back(Unescape(text.substr(at, close - at)));
    at = close;
  }
  return entries;
}

}  // namespace zelxml_tool
