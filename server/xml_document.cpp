#include "server/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <utility>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "server/file_system.h"
#include "server/xml_decoding.h"

namespace zelxml {
namespace {

// parse_ws_pcdata_single keeps white space-only character data when it is
// the only child of its element and drops it beside other nodes.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Declared encoding names are cut to this length in error descriptions.
constexpr std::size_t kMaxNameInMessage = 64;

// The adapter reads pugixml's nodes in place (server/pugixml_nodes.h); the
// layout it reads is this version's, its type numbers these.
static_assert(PUGIXML_VERSION == 1130,
              "server/pugixml_nodes.h reads pugixml 1.13's node layout: check it against the "
              "new version's source and tests/server/pugixml_nodes_test.cpp first");
#if defined(PUGIXML_COMPACT) || defined(PUGIXML_WCHAR_MODE)
#error "server/pugixml_nodes.h reads the node layout of pugixml's default configuration"
#endif
static_assert(static_cast<unsigned>(pugixml_nodes::NodeType::kElement) == pugi::node_element &&
              static_cast<unsigned>(pugixml_nodes::NodeType::kPcdata) == pugi::node_pcdata &&
              static_cast<unsigned>(pugixml_nodes::NodeType::kCdata) == pugi::node_cdata);

using pugixml_nodes::FirstElementFrom;

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Whether a UTF-8 name, its ASCII letters upper-cased, equals query (whose
// ASCII letters are upper-cased too when fold_query is set). Upper-casing
// touches ASCII bytes only, which never occur inside a multi-byte sequence,
// so a byte-wise comparison of the UTF-8 forms is exact.
bool NameMatches(const char* name, std::u16string_view query, bool fold_query) {
  auto compare = [&](auto&& query_units) {
    std::size_t i = 0;
    for (; i < query_units.size(); ++i) {
      if (name[i] == '\0') return false;
      char16_t expected = static_cast<unsigned char>(query_units[i]);
      if (fold_query) expected = AsciiUpper(expected);
      if (AsciiUpper(static_cast<unsigned char>(name[i])) != expected) return false;
    }
    return name[i] == '\0';
  };
  if (IsAscii(query)) return compare(query);
  return compare(comrt::Utf16ToUtf8(query));
}

// Every byte with its ASCII letters upper-cased; the other bytes, those of
// multi-byte sequences among them, stay as they are.
constexpr auto kAsciiUpper = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return table;
}();

// Whether a UTF-8 name, its ASCII letters upper-cased, equals upper (ASCII,
// upper case already). A shorter name fails at its terminator, which no
// literal holds, so nothing past it is read.
bool AsciiNameMatches(const char* name, std::string_view upper) {
  for (const char expected : upper) {
    if (kAsciiUpper[static_cast<unsigned char>(*name++)] != static_cast<unsigned char>(expected)) {
      return false;
    }
  }
  return *name == '\0';
}

void PostError(const std::string& description) {
  comrt::ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Out())) || !create) return;
  create->SetDescription(comrt::Utf8ToUtf16(description).c_str());
  comrt::ComPtr<IErrorInfo> info;
  if (SUCCEEDED(create.As(&info))) SetErrorInfo(0, info.Get());
}

// 1-based line and column of a byte offset into valid UTF-8 text. CR LF, LF
// and a lone CR each end a line; columns count characters.
void LineAndColumn(std::string_view text, std::size_t offset, std::size_t* line,
                   std::size_t* column) {
  if (offset > text.size()) offset = text.size();
  *line = 1;
  *column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++*line;
      *column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++*column;
    }
  }
}

HRESULT NotWellFormed(std::string_view source_name, std::string_view text, std::size_t offset,
                      std::string_view message) {
  std::size_t line, column;
  LineAndColumn(text, offset, &line, &column);
  PostError("Not well-formed XML in " + std::string(source_name) + " at line " +
            std::to_string(line) + ", column " + std::to_string(column) + ": " +
            std::string(message));
  return HRESULT_INVALID_DATA;
}

// Owns a file descriptor.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) FileSystem().close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The status of a file that cannot be opened. A missing file whose directory
// is missing too is a missing path, as on the platform the files come from.
HRESULT OpenStatus(const std::string& path, int error) {
  if (error == ENOENT) {
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat info;
    if (FileSystem().stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return HRESULT_PATH_NOT_FOUND;
    }
  }
  return comrt::StatusFromErrno(error);
}

// The file's bytes into *bytes (not initialised before the read fills them)
// and their count into *size.
HRESULT ReadWholeFile(const std::string& path, std::unique_ptr<char[]>* bytes, std::size_t* size) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const FileSystemCalls& files = FileSystem();
  FileHandle file(files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (file.get() < 0) return OpenStatus(path, errno);
  struct stat info;
  if (files.fstat(file.get(), &info) != 0) return comrt::StatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) {
    return comrt::StatusFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<std::uint64_t>(info.st_size) > XmlDocument::kMaxBytes) return E_OUTOFMEMORY;

  constexpr std::size_t kGrowth = 65536;
  // One byte more than the file holds, so that the read that finds its end
  // has room and the buffer grows only for a file that grew.
  std::size_t capacity = static_cast<std::size_t>(info.st_size) + 1;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since fstat: read on until its end, within the
    // limit.
    if (filled == capacity) {
      if (filled > XmlDocument::kMaxBytes) return E_OUTOFMEMORY;
      capacity = filled + kGrowth;
      std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
      if (filled != 0) std::memcpy(larger.get(), buffer.get(), filled);
      buffer = std::move(larger);
    }
    ssize_t got = files.read(file.get(), buffer.get() + filled, capacity - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return comrt::StatusFromErrno(errno);
    }
    filled += static_cast<std::size_t>(got);
  }
  if (filled > XmlDocument::kMaxBytes) return E_OUTOFMEMORY;
  *bytes = std::move(buffer);
  *size = filled;
  return S_OK;
}

}  // namespace

// XmlChildren

std::size_t XmlChildren::size() const {
  std::size_t count = 0;
  for (Iterator it = begin(); it != end(); ++it) ++count;
  return count;
}

XmlElement XmlChildren::At(std::size_t index) const {
  Iterator child = begin();
  for (; child != end() && index != 0; --index) ++child;
  return *child;
}

XmlElement XmlChildren::Find(std::u16string_view upper_tag) const {
  for (XmlElement child : *this) {
    if (child.HasTag(upper_tag)) return child;
  }
  return XmlElement();
}

XmlElement XmlChildren::Find(std::string_view upper_tag) const {
  for (XmlElement child : *this) {
    if (child.HasTag(upper_tag)) return child;
  }
  return XmlElement();
}

// XmlElement

std::u16string XmlElement::TagName() const {
  if (!node_) return std::u16string();
  std::u16string name = comrt::Utf8ToUtf16(NameData());
  for (char16_t& c : name) c = AsciiUpper(c);
  return name;
}

std::string_view XmlElement::WrittenTagName() const { return node_ ? NameData() : ""; }

bool XmlElement::HasTag(std::u16string_view upper_tag) const {
  return node_ && NameMatches(NameData(), upper_tag, false);
}

bool XmlElement::HasTag(std::string_view upper_tag) const {
  return node_ && AsciiNameMatches(NameData(), upper_tag);
}

HRESULT XmlElement::GetAttribute(std::u16string_view name, std::u16string* value) const {
  if (!value) return E_POINTER;
  try {
    if (!node_) return S_FALSE;
    for (const pugixml_nodes::Attribute* attribute = pugixml_nodes::FirstAttribute(node_);
         attribute; attribute = pugixml_nodes::NextAttribute(attribute)) {
      if (NameMatches(pugixml_nodes::Name(attribute), name, true)) {
        *value = comrt::Utf8ToUtf16(pugixml_nodes::Value(attribute));
        return S_OK;
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_FALSE;
}

bool XmlElement::FindAttribute(std::string_view upper_name, std::string_view* value) const {
  const char* text = FindAttributeText(upper_name);
  if (!text) return false;
  *value = text;
  return true;
}

const char* XmlElement::FindAttributeText(std::string_view upper_name) const {
  if (!node_) return nullptr;
  for (const pugixml_nodes::Attribute* attribute = pugixml_nodes::FirstAttribute(node_); attribute;
       attribute = pugixml_nodes::NextAttribute(attribute)) {
    if (AsciiNameMatches(pugixml_nodes::Name(attribute), upper_name)) {
      return pugixml_nodes::Value(attribute);
    }
  }
  return nullptr;
}

std::u16string XmlElement::Text() const {
  std::string scratch;
  return comrt::Utf8ToUtf16(TextView(&scratch));
}

std::string_view XmlElement::GatheredText(std::string* scratch) const {
  // Walks the descendants in document order without recursion, so that a
  // deeply nested document cannot exhaust the stack.
  using pugixml_nodes::FirstChild;
  using pugixml_nodes::NextSibling;
  std::string& text = *scratch;
  text.clear();
  const pugixml_nodes::Node* node = FirstChild(node_);
  while (node) {
    if (IsTextNode(node)) text += pugixml_nodes::Value(node);
    if (const pugixml_nodes::Node* child = FirstChild(node)) {
      node = child;
      continue;
    }
    while (node != node_ && !NextSibling(node)) node = pugixml_nodes::Parent(node);
    if (node == node_) break;
    node = NextSibling(node);
  }
  return text;
}

bool XmlElement::HasCData() const {
  if (!node_) return false;
  for (const pugixml_nodes::Node* child = pugixml_nodes::FirstChild(node_); child;
       child = pugixml_nodes::NextSibling(child)) {
    if (pugixml_nodes::Type(child) == pugixml_nodes::NodeType::kCdata) return true;
  }
  return false;
}

// XmlDocument

// The parsed tree points into the bytes read (when they were UTF-8 already)
// or into converted, whichever it was parsed from in place; neither changes
// or moves after the parse.
struct XmlDocument::Tree {
  std::unique_ptr<char[]> bytes;
  std::string converted;
  pugi::xml_document document;
};

XmlDocument::XmlDocument(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}

XmlDocument::~XmlDocument() = default;

XmlElement XmlDocument::Root() const {
  return XmlElement(tree_->document.document_element().internal_object());
}

HRESULT XmlDocument::Open(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::string full_path;
    HRESULT hr = comrt::GetFullPath(comrt::Utf16ToUtf8(file_name), &full_path);
    if (FAILED(hr)) return hr;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    hr = ReadWholeFile(full_path, &bytes, &size);
    if (FAILED(hr)) return hr;
    // Only a document that is not well-formed reads the file again, for the
    // position of the fault.
    auto original = [&full_path](std::string* again) {
      std::unique_ptr<char[]> bytes_again;
      std::size_t size_again = 0;
      HRESULT status = ReadWholeFile(full_path, &bytes_again, &size_again);
      if (SUCCEEDED(status)) again->assign(bytes_again.get(), size_again);
      return status;
    };
    return ParseBytes(std::move(bytes), size, full_path, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlDocument::Parse(std::string_view bytes, std::string_view source_name,
                           std::unique_ptr<XmlDocument>* out) {
  if (!out) return E_POINTER;
  if (bytes.size() > kMaxBytes) return E_OUTOFMEMORY;
  try {
    std::unique_ptr<char[]> copy = std::make_unique_for_overwrite<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    auto original = [bytes](std::string* again) {
      again->assign(bytes);
      return S_OK;
    };
    return ParseBytes(std::move(copy), bytes.size(), source_name, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

template <class Original>
HRESULT XmlDocument::ParseBytes(std::unique_ptr<char[]> bytes, std::size_t size,
                                std::string_view source_name, Original original,
                                std::unique_ptr<XmlDocument>* out) {
  auto tree = std::make_unique<Tree>();
  tree->bytes = std::move(bytes);
  std::size_t start = 0;
  std::string encoding;
  const XmlTextForm form =
      DecodeXmlText(std::string_view(tree->bytes.get(), size), &start, &tree->converted, &encoding);
  if (form == XmlTextForm::kUnsupported) {
    if (encoding.size() > kMaxNameInMessage) encoding.resize(kMaxNameInMessage);
    PostError(std::string(source_name) + " declares the encoding '" + encoding +
              "', which is not supported");
    return HRESULT_INVALID_DATA;
  }
  if (form == XmlTextForm::kConverted) tree->bytes.reset();  // not needed any more
  char* text = form == XmlTextForm::kUtf8 ? tree->bytes.get() + start : tree->converted.data();
  const std::size_t length = form == XmlTextForm::kUtf8 ? size - start : tree->converted.size();

  pugi::xml_parse_result result =
      tree->document.load_buffer_inplace(text, length, kParseOptions, pugi::encoding_utf8);
  std::size_t fault_offset = 0;
  const char* fault = nullptr;
  // Running out of memory says nothing about the text.
  if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  if (!result) {
    fault_offset = static_cast<std::size_t>(result.offset);
    fault = result.description();
  } else if (pugixml_nodes::Node* second = FirstElementFrom(
                 pugixml_nodes::NextSibling(tree->document.document_element().internal_object()))) {
    // The parser accepts several top-level elements; a document has one.
    fault_offset = static_cast<std::size_t>(pugi::xml_node(second).offset_debug());
    fault = "More than one root element";
  }
  if (fault) {
    // The parse has written into the text; the position is found in the
    // text decoded again.
    tree.reset();
    std::string again;
    if (FAILED(original(&again))) again.clear();
    std::string converted;
    std::string unused;
    std::string_view decoded;
    switch (DecodeXmlText(again, &start, &converted, &unused)) {
      case XmlTextForm::kUtf8:
        decoded = std::string_view(again).substr(start);
        break;
      case XmlTextForm::kConverted:
        decoded = converted;
        break;
      case XmlTextForm::kUnsupported:
        break;
    }
    return NotWellFormed(source_name, decoded, fault_offset, fault);
  }
  out->reset(new XmlDocument(std::move(tree)));
  return S_OK;
}

}  // namespace zelxml
