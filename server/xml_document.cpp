#include "server/xml_document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "server/file_system.h"
#include "server/xml_decoding.h"
#include "server/xml_markup_scan.h"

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

namespace {

// The text a document is parsed from in place: the bytes read (when they
// were UTF-8 already) from start on, or their conversion. Neither changes
// size or moves after decoding; the text is found again after a move, which
// would leave a pointer to a short conversion behind.
struct DecodedText {
  std::unique_ptr<char[]> bytes;  // null for a conversion
  std::string converted;
  std::size_t start = 0;
  std::size_t length = 0;
  char* data() { return bytes ? bytes.get() + start : converted.data(); }
  const char* data() const { return bytes ? bytes.get() + start : converted.data(); }
};

// Decodes the size bytes at bytes. An encoding that is not supported gives
// HRESULT_INVALID_DATA with an error object. May throw std::bad_alloc.
HRESULT Decode(std::unique_ptr<char[]> bytes, std::size_t size, std::string_view source_name,
               DecodedText* out) {
  out->bytes = std::move(bytes);
  std::size_t start = 0;
  std::string encoding;
  const XmlTextForm form =
      DecodeXmlText(std::string_view(out->bytes.get(), size), &start, &out->converted, &encoding);
  if (form == XmlTextForm::kUnsupported) {
    if (encoding.size() > kMaxNameInMessage) encoding.resize(kMaxNameInMessage);
    PostError(std::string(source_name) + " declares the encoding '" + encoding +
              "', which is not supported");
    return HRESULT_INVALID_DATA;
  }
  if (form == XmlTextForm::kUtf8) {
    out->start = start;
    out->length = size - start;
  } else {
    out->bytes.reset();  // not needed any more
    out->length = out->converted.size();
  }
  return S_OK;
}

// What is wrong with a parsed document: null when nothing, else the
// parser's message and *offset set. Running out of memory is no fault of
// the text and is told by the caller.
const char* DocumentFault(const pugi::xml_parse_result& result, const pugi::xml_document& document,
                          std::size_t* offset) {
  if (!result) {
    *offset = static_cast<std::size_t>(result.offset);
    return result.description();
  }
  // The parser accepts several top-level elements; a document has one.
  pugixml_nodes::Node* second =
      FirstElementFrom(pugixml_nodes::NextSibling(document.document_element().internal_object()));
  if (!second) return nullptr;
  *offset = static_cast<std::size_t>(pugi::xml_node(second).offset_debug());
  return "More than one root element";
}

}  // namespace

struct XmlDocument::Tree {
  DecodedText text;
  pugi::xml_document document;
};

XmlDocument::XmlDocument(std::unique_ptr<Tree> tree) : tree_(std::move(tree)) {}

XmlDocument::~XmlDocument() = default;

XmlElement XmlDocument::Root() const {
  return XmlElement(tree_->document.document_element().internal_object());
}

namespace {

// The file's full path in UTF-8 and its bytes; and how to read them again.
HRESULT ReadNamedFile(std::u16string_view file_name, std::string* full_path,
                      std::unique_ptr<char[]>* bytes, std::size_t* size,
                      std::function<HRESULT(std::string*)>* original) {
  HRESULT hr = comrt::GetFullPath(comrt::Utf16ToUtf8(file_name), full_path);
  if (FAILED(hr)) return hr;
  hr = ReadWholeFile(*full_path, bytes, size);
  if (FAILED(hr)) return hr;
  *original = [path = *full_path](std::string* again) {
    std::unique_ptr<char[]> bytes_again;
    std::size_t size_again = 0;
    HRESULT status = ReadWholeFile(path, &bytes_again, &size_again);
    if (SUCCEEDED(status)) again->assign(bytes_again.get(), size_again);
    return status;
  };
  return S_OK;
}

// A copy of bytes to parse in place, and how to give them again.
HRESULT CopyBytes(std::string_view bytes, std::unique_ptr<char[]>* copy,
                  std::function<HRESULT(std::string*)>* original) {
  if (bytes.size() > XmlDocument::kMaxBytes) return E_OUTOFMEMORY;
  *copy = std::make_unique_for_overwrite<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy->get(), bytes.data(), bytes.size());
  *original = [bytes](std::string* again) {
    again->assign(bytes);
    return S_OK;
  };
  return S_OK;
}

}  // namespace

HRESULT XmlDocument::Open(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::string full_path;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    Original original;
    HRESULT hr = ReadNamedFile(file_name, &full_path, &bytes, &size, &original);
    if (FAILED(hr)) return hr;
    return ParseBytes(std::move(bytes), size, full_path, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlDocument::Parse(std::string_view bytes, std::string_view source_name,
                           std::unique_ptr<XmlDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::unique_ptr<char[]> copy;
    Original original;
    HRESULT hr = CopyBytes(bytes, &copy, &original);
    if (FAILED(hr)) return hr;
    return ParseBytes(std::move(copy), bytes.size(), source_name, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlDocument::ParseBytes(std::unique_ptr<char[]> bytes, std::size_t size,
                                std::string_view source_name, const Original& original,
                                std::unique_ptr<XmlDocument>* out) {
  auto tree = std::make_unique<Tree>();
  HRESULT hr = Decode(std::move(bytes), size, source_name, &tree->text);
  if (FAILED(hr)) return hr;
  return ParseDecoded(std::move(tree), source_name, original, out);
}

HRESULT XmlDocument::ParseDecoded(std::unique_ptr<Tree> tree, std::string_view source_name,
                                  const Original& original, std::unique_ptr<XmlDocument>* out) {
  pugi::xml_parse_result result = tree->document.load_buffer_inplace(
      tree->text.data(), tree->text.length, kParseOptions, pugi::encoding_utf8);
  // Running out of memory says nothing about the text.
  if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  std::size_t fault_offset = 0;
  if (const char* fault = DocumentFault(result, tree->document, &fault_offset)) {
    // The parse has written into the text; the position is found in the
    // text decoded again.
    tree.reset();
    std::string again;
    if (FAILED(original(&again))) again.clear();
    std::string converted;
    std::string unused;
    std::size_t start = 0;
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

// XmlSplitDocument
//
// The content is cut where a cut is cheap to guess: before the first start
// tag with the first child's name that lies run_bytes or more into the run,
// and at the last end tag of the split element's name in the text. A guess
// needs no proof: a run that parses as a fragment, with every element it
// opens closed, leaves the parser where the whole document's parse would
// be at its end, in the split element's content; so the runs give the
// children of the whole parse, one after the other. Two things read
// differently at the top of a fragment and are refused: a DOCTYPE, and a
// NUL byte, at which the parser stops. A run that does not parse is cut
// again from the markup pass's exact boundaries; one that still does not
// parse is a fault of the document, or the guessed end was wrong (it then
// parses whole, and reading starts again).

namespace {

// The exact runs from start on: start, then each child that starts
// run_bytes or more after the run before. Children before start are
// those of the runs given already.
class ExactRunStarts final : public MarkupChildVisitor {
 public:
  ExactRunStarts(std::size_t start, std::size_t run_bytes, std::vector<std::size_t>* starts)
      : run_bytes_(run_bytes), starts_(starts) {
    starts_->assign(1, start);
  }
  void Child(MarkupRange child) override {
    if (child.begin > starts_->back() && child.begin - starts_->back() >= run_bytes_) {
      starts_->push_back(child.begin);
    }
  }

 private:
  std::size_t run_bytes_;
  std::vector<std::size_t>* starts_;
};

// Gives the pages that lie wholly in the length bytes at begin back to the
// kernel: the text there has been read, and is never read again (it would
// read as zeros). The text of a large file is most of what reading it
// holds, so its memory goes as the runs are read instead of at the end.
void ReleasePages(char* begin, std::size_t length) {
  static const std::uintptr_t kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (address + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (address + length) & ~(kPage - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameEnd(char c) { return IsSpace(c) || c == '/' || c == '>'; }

// The start of the last end tag "</name>" (white space allowed before the
// '>') at or after from; npos when there is none.
std::size_t LastEndTag(std::string_view text, std::size_t from, std::string_view name) {
  std::size_t at = text.size();
  while (at > from) {
    at = text.rfind(name, at - 1);
    if (at == std::string_view::npos || at < from + 2) return std::string_view::npos;
    std::size_t after = at + name.size();
    while (after < text.size() && IsSpace(text[after])) ++after;
    if (text[at - 1] == '/' && text[at - 2] == '<' && after < text.size() && text[after] == '>') {
      return at - 2;
    }
  }
  return std::string_view::npos;
}

}  // namespace

struct XmlSplitDocument::Parts {
  std::string source_name;
  XmlDocument::Original original;
  std::string upper_tag;
  std::string element_name;  // the split element's name as written
  std::size_t run_bytes = 0;
  // Split: the text, which the runs are parsed from in place; the head, a
  // copy, and its tree; the current run's tree.
  DecodedText text;
  std::string head_text;
  pugi::xml_document head;
  pugi::xml_document run;
  std::size_t next = 0;         // where the next run starts
  std::size_t released = 0;     // the text before it has gone (ReleasePages)
  std::size_t content_end = 0;  // where the last run ends
  std::size_t first_child = 0;  // the first child's '<'
  std::string child_start;      // "<" and the first child's name; empty when there is none
  // The runs from the markup pass's boundaries, once a guessed one failed.
  bool exact = false;
  std::vector<std::size_t> exact_starts;
  std::size_t exact_index = 0;
  // Not split: the whole document, whose split element is one run.
  std::unique_ptr<XmlDocument> whole;
  bool whole_given = false;
  bool read_again = false;
  XmlElement split_element;
};

XmlSplitDocument::XmlSplitDocument(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

XmlSplitDocument::~XmlSplitDocument() = default;

HRESULT XmlSplitDocument::Open(std::u16string_view file_name, std::string_view upper_tag,
                               std::size_t run_bytes, std::unique_ptr<XmlSplitDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::string full_path;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    XmlDocument::Original original;
    HRESULT hr = ReadNamedFile(file_name, &full_path, &bytes, &size, &original);
    if (FAILED(hr)) return hr;
    return Split(std::move(bytes), size, full_path, upper_tag, run_bytes, std::move(original), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlSplitDocument::Parse(std::string_view bytes, std::string_view source_name,
                                std::string_view upper_tag, std::size_t run_bytes,
                                std::unique_ptr<XmlSplitDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::unique_ptr<char[]> copy;
    XmlDocument::Original original;
    HRESULT hr = CopyBytes(bytes, &copy, &original);
    if (FAILED(hr)) return hr;
    return Split(std::move(copy), bytes.size(), source_name, upper_tag, run_bytes,
                 std::move(original), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlSplitDocument::Split(std::unique_ptr<char[]> bytes, std::size_t size,
                                std::string_view source_name, std::string_view upper_tag,
                                std::size_t run_bytes, XmlDocument::Original original,
                                std::unique_ptr<XmlSplitDocument>* out) {
  auto parts = std::make_unique<Parts>();
  parts->source_name = source_name;
  parts->original = std::move(original);
  parts->upper_tag = upper_tag;
  parts->run_bytes = run_bytes;
  HRESULT hr = Decode(std::move(bytes), size, source_name, &parts->text);
  if (FAILED(hr)) return hr;
  const std::string_view text(parts->text.data(), parts->text.length);
  if (const std::optional<SplitElementStart> start = FindSplitElement(text, upper_tag)) {
    const std::size_t end = LastEndTag(text, start->content_begin, start->name);
    if (end != std::string_view::npos) {
      parts->head_text.reserve(text.size() - (end - start->content_begin));
      parts->head_text.append(text.substr(0, start->content_begin));
      parts->head_text.append(text.substr(end));
      const pugi::xml_parse_result result = parts->head.load_buffer_inplace(
          parts->head_text.data(), parts->head_text.size(), kParseOptions, pugi::encoding_utf8);
      if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
      std::size_t unused = 0;
      if (!DocumentFault(result, parts->head, &unused)) {
        parts->next = start->content_begin;
        parts->element_name = start->name;
        // The head has its copy of the text around the content.
        ReleasePages(parts->text.data() + end, text.size() - end);
        parts->content_end = end;
        parts->first_child = start->first_child;
        if (!start->first_child_name.empty()) {
          parts->child_start = "<" + std::string(start->first_child_name);
        }
        parts->split_element =
            XmlElement(parts->head.document_element().internal_object()).FindChild(upper_tag);
        out->reset(new XmlSplitDocument(std::move(parts)));
        return S_OK;
      }
      // The whole parse reports what the head's parse found.
      parts->head.reset();
      parts->head_text = std::string();
    }
  }
  auto tree = std::make_unique<XmlDocument::Tree>();
  tree->text = std::move(parts->text);
  hr = XmlDocument::ParseDecoded(std::move(tree), parts->source_name, parts->original,
                                 &parts->whole);
  if (FAILED(hr)) return hr;
  parts->split_element = parts->whole->Root().FindChild(upper_tag);
  out->reset(new XmlSplitDocument(std::move(parts)));
  return S_OK;
}

XmlElement XmlSplitDocument::Root() const {
  if (parts_->whole) return parts_->whole->Root();
  return XmlElement(parts_->head.document_element().internal_object());
}

XmlElement XmlSplitDocument::SplitElement() const { return parts_->split_element; }

bool XmlSplitDocument::IsSplit() const { return !parts_->whole; }

bool XmlSplitDocument::ReadAgain() const { return parts_->read_again; }

HRESULT XmlSplitDocument::NextRun(XmlChildren* children) {
  Parts& parts = *parts_;
  if (parts.whole) {
    if (parts.whole_given || parts.split_element.IsNull()) return S_FALSE;
    parts.whole_given = true;
    *children = parts.split_element.Children();
    return S_OK;
  }
  parts.run.reset();
  ReleasePages(parts.text.data() + parts.released, parts.next - parts.released);
  parts.released = parts.next;
  if (parts.next >= parts.content_end) return S_FALSE;
  try {
    std::size_t end = parts.exact ? ExactCut() : GuessedCut();
    HRESULT hr = ParseRun(end);
    // A guessed run that does not parse is cut again exactly, from the text
    // as it was before the parse wrote into it.
    if (hr == S_FALSE && !parts.exact && RestoreText(end) == S_OK && CutExactly() == S_OK) {
      end = ExactCut();
      hr = ParseRun(end);
    }
    if (hr == E_OUTOFMEMORY) return hr;
    if (hr != S_OK) return RunFailed();
    parts.next = end;
    if (parts.exact) ++parts.exact_index;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *children = XmlChildren(parts.run.internal_object());
  return S_OK;
}

std::size_t XmlSplitDocument::GuessedCut() const {
  const Parts& parts = *parts_;
  // Each run holds a child at least: the first one starts at the first
  // child, every later one at its own start.
  std::size_t from = std::max(parts.next, parts.first_child) + 1;
  if (parts.run_bytes >= parts.content_end - parts.next) return parts.content_end;
  from = std::max(from, parts.next + parts.run_bytes);
  const std::string_view text(parts.text.data(), parts.content_end);
  while (!parts.child_start.empty() && from < text.size()) {
    const std::size_t at = text.find(parts.child_start, from);
    if (at == std::string_view::npos) break;
    const std::size_t after = at + parts.child_start.size();
    if (after < text.size() && IsNameEnd(text[after])) return at;
    from = at + 1;
  }
  return parts.content_end;
}

std::size_t XmlSplitDocument::ExactCut() const {
  const Parts& parts = *parts_;
  const std::size_t index = parts.exact_index + 1;
  return index < parts.exact_starts.size() ? parts.exact_starts[index] : parts.content_end;
}

HRESULT XmlSplitDocument::CutExactly() {
  Parts& parts = *parts_;
  parts.exact = true;
  parts.exact_index = 0;
  // The runs before have been parsed in place: the pass starts where they
  // end, in the content between two children, and must end the content
  // where the head does.
  const std::string_view text(parts.text.data(), parts.text.length);
  ExactRunStarts starts(parts.next, parts.run_bytes, &parts.exact_starts);
  const std::optional<MarkupRange> content =
      FindSplitContentFrom(text, parts.next, parts.element_name, &starts);
  return content && content->end == parts.content_end ? S_OK : S_FALSE;
}

HRESULT XmlSplitDocument::ParseRun(std::size_t end) {
  Parts& parts = *parts_;
  parts.run.reset();
  char* const run = parts.text.data() + parts.next;
  const std::size_t length = end - parts.next;
  if (std::memchr(run, 0, length)) return S_FALSE;
  const pugi::xml_parse_result result = parts.run.load_buffer_inplace(
      run, length, kParseOptions | pugi::parse_fragment | pugi::parse_doctype, pugi::encoding_utf8);
  if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  if (!result) return S_FALSE;
  // A DOCTYPE, refused inside an element, stands at the top of a fragment.
  for (pugixml_nodes::Node* node = pugixml_nodes::FirstChild(parts.run.internal_object()); node;
       node = pugixml_nodes::NextSibling(node)) {
    if (static_cast<unsigned>(pugixml_nodes::Type(node)) == pugi::node_doctype) return S_FALSE;
  }
  return S_OK;
}

HRESULT XmlSplitDocument::RestoreText(std::size_t end) {
  Parts& parts = *parts_;
  try {
    std::string again;
    HRESULT hr = parts.original(&again);
    if (FAILED(hr)) return hr;
    std::size_t start = 0;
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
        return E_FAIL;
    }
    // A file that changed since it was read cannot mend the text.
    if (decoded.size() != parts.text.length) return E_FAIL;
    std::memcpy(parts.text.data() + parts.next, decoded.data() + parts.next, end - parts.next);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The text of the file is read again for the whole parse, so that the
// fault is described as XmlDocument::Open describes it.
HRESULT XmlSplitDocument::RunFailed() {
  Parts& parts = *parts_;
  parts.run.reset();
  parts.next = parts.content_end;  // no run follows a failed one
  std::string again;
  HRESULT hr = parts.original(&again);
  if (FAILED(hr)) return hr;
  std::unique_ptr<XmlDocument> whole;
  hr = XmlDocument::Parse(again, parts.source_name, &whole);
  if (FAILED(hr)) return hr;
  // The guessed end, or the markup pass, did not follow the document:
  // reading starts again from the whole document.
  parts.split_element = whole->Root().FindChild(parts.upper_tag);
  parts.whole = std::move(whole);
  parts.read_again = true;
  return E_ABORT;
}

}  // namespace zelxml
