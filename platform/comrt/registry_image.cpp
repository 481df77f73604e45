// The registry file's text format and the in-memory image it describes.
//
//   Zel Registry Editor Version 1.0
//
//   [CLSID\{...}\InprocServer32]
//   @="/usr/lib/libzelmsxml.so.1"
//   "ThreadingModel"="Free"
//
// Inside quotes, backslash, double quote and control bytes are escaped
// (\\ \" \n \r \t \xHH); every other byte, UTF-8 included, stands as it is,
// so any value round-trips. Section paths are written as they are: valid key
// paths hold no control character, and the path runs to the last "]".
#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comrt/registry.h"

namespace comrt {
namespace {

constexpr std::string_view kHeader = "Zel Registry Editor Version 1.0";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// Whether path lies strictly below parent; then below holds the rest of the
// path after the separator. An empty parent is the root above all keys.
bool IsBelow(std::string_view path, std::string_view parent, std::string_view* below) {
  if (parent.empty()) {
    *below = path;
    return true;
  }
  if (path.size() <= parent.size() + 1 || path[parent.size()] != '\\' ||
      !EqualsCaseBlind(path.substr(0, parent.size()), parent)) {
    return false;
  }
  *below = path.substr(parent.size() + 1);
  return true;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()))) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldCase(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendQuoted(std::string_view text, std::string* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out->push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out->push_back('\\');
      out->push_back(c);
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c == '\r') {
      out->append("\\r");
    } else if (c == '\t') {
      out->append("\\t");
    } else if (IsControl(byte)) {
      out->append("\\x");
      out->push_back(kDigits[byte >> 4]);
      out->push_back(kDigits[byte & 0xF]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

// Reads a quoted string at the start of *line and removes it from *line.
// False for a missing quote, an unknown escape or an unterminated string.
bool ReadQuoted(std::string_view* line, std::string* text) {
  std::string_view rest = *line;
  if (rest.empty() || rest.front() != '"') return false;
  rest.remove_prefix(1);
  text->clear();
  while (!rest.empty()) {
    char c = rest.front();
    rest.remove_prefix(1);
    if (c == '"') {
      *line = rest;
      return true;
    }
    if (c != '\\') {
      text->push_back(c);
      continue;
    }
    if (rest.empty()) return false;
    char escape = rest.front();
    rest.remove_prefix(1);
    switch (escape) {
      case '\\':
      case '"':
        text->push_back(escape);
        break;
      case 'n':
        text->push_back('\n');
        break;
      case 'r':
        text->push_back('\r');
        break;
      case 't':
        text->push_back('\t');
        break;
      case 'x': {
        int high = rest.size() >= 2 ? HexValue(rest[0]) : -1;
        int low = rest.size() >= 2 ? HexValue(rest[1]) : -1;
        if (high < 0 || low < 0) return false;
        text->push_back(static_cast<char>(high * 16 + low));
        rest.remove_prefix(2);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// Parses `@="value"` or `"name"="value"` into key; false when malformed.
bool ReadValueLine(std::string_view line, RegistryKey* key) {
  bool is_default = line.front() == '@';
  std::string name;
  if (is_default) {
    line.remove_prefix(1);
  } else if (!ReadQuoted(&line, &name)) {
    return false;
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return false;
  line = Trim(line.substr(1));
  std::string value;
  if (!ReadQuoted(&line, &value) || !Trim(line).empty()) return false;
  if (is_default) {
    key->default_value = std::move(value);
  } else {
    // The last of repeated names wins, as in a .reg import.
    key->values.insert_or_assign(std::move(name), std::move(value));
  }
  return true;
}

}  // namespace

bool CaseBlindLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(FoldCase(a[i]));
    const auto y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

HRESULT RegistryImage::Parse(std::string_view text, RegistryImage* image) {
  if (!image) return E_POINTER;
  try {
    RegistryImage parsed;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      text.remove_prefix(kByteOrderMark.size());
    }
    bool header_seen = false;
    RegistryKey* section = nullptr;  // null until a valid section header
    while (!text.empty()) {
      std::size_t end = text.find('\n');
      std::string_view line = Trim(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line.empty() || line.front() == ';') continue;
      if (!header_seen) {
        if (line != kHeader) return REGDB_E_READREGDB;
        header_seen = true;
        continue;
      }
      if (line.front() == '[') {
        std::size_t close = line.rfind(']');
        std::string_view path = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
        bool valid = close == line.size() - 1 && IsValidKeyPath(path);
        section = valid ? &parsed.FindOrAppend(path) : nullptr;
      } else if (section && (line.front() == '@' || line.front() == '"')) {
        ReadValueLine(line, section);  // a malformed line is skipped
      }
    }
    *image = std::move(parsed);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

std::string RegistryImage::Serialize() const {
  std::string out(kHeader);
  out += "\n";
  for (const auto& [path, key] : keys_) {
    out += "\n[";
    out += path;
    out += "]\n";
    if (key.default_value) {
      out += "@=";
      AppendQuoted(*key.default_value, &out);
      out += "\n";
    }
    for (const auto& [name, value] : key.values) {
      AppendQuoted(name, &out);
      out += "=";
      AppendQuoted(value, &out);
      out += "\n";
    }
  }
  return out;
}

bool RegistryImage::IsValidKeyPath(std::string_view path) {
  if (path.empty()) return false;
  char previous = '\\';  // so that a leading separator counts as an empty component
  for (char c : path) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
    if (c == '\\' && previous == '\\') return false;
    previous = c;
  }
  return previous != '\\';
}

bool RegistryImage::AllKeyPathsValid() const {
  for (const auto& entry : keys_) {
    if (!IsValidKeyPath(entry.first)) return false;
  }
  return true;
}

const RegistryKey* RegistryImage::Find(std::string_view path) const {
  for (const auto& [key_path, key] : keys_) {
    if (EqualsCaseBlind(key_path, path)) return &key;
  }
  return nullptr;
}

RegistryImage::Entry* RegistryImage::FindEntry(std::string_view path) {
  for (Entry& entry : keys_) {
    if (EqualsCaseBlind(entry.first, path)) return &entry;
  }
  return nullptr;
}

RegistryKey& RegistryImage::FindOrAppend(std::string_view path) {
  if (Entry* entry = FindEntry(path)) return entry->second;
  return keys_.emplace_back(std::string(path), RegistryKey()).second;
}

// A new key takes the spelling of the nearest parent that exists, as it
// would on a case-blind file system.
RegistryKey& RegistryImage::Create(std::string_view path) {
  std::string spelled;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find('\\', start);
    RegistryKey* key;
    if (Entry* entry = FindEntry(path.substr(0, end))) {
      spelled = entry->first;
      key = &entry->second;
    } else {
      if (start > 0) spelled += '\\';
      spelled += path.substr(start, end == std::string_view::npos ? end : end - start);
      key = &keys_.emplace_back(spelled, RegistryKey()).second;
    }
    if (end == std::string_view::npos) return *key;
    start = end + 1;
  }
}

bool RegistryImage::DeleteTree(std::string_view path) {
  if (!IsValidKeyPath(path)) return false;  // never the whole registry
  const std::size_t before = keys_.size();
  std::erase_if(keys_, [path](const auto& entry) {
    std::string_view below;
    return EqualsCaseBlind(entry.first, path) || IsBelow(entry.first, path, &below);
  });
  return keys_.size() != before;
}

std::vector<std::string> RegistryImage::SubkeyNames(std::string_view path) const {
  std::vector<std::string> names;
  for (const auto& entry : keys_) {
    std::string_view below;
    if (!IsBelow(entry.first, path, &below)) continue;
    std::string_view name = below.substr(0, below.find('\\'));
    bool known = false;
    for (const std::string& seen : names) known = known || EqualsCaseBlind(seen, name);
    if (!known) names.emplace_back(name);
  }
  return names;
}

}  // namespace comrt
