#include "server/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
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
#include "server/split_text.h"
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

// Opens the regular file at path for reading: *file and its size when
// opened.
HRESULT OpenRegularFile(const std::string& path, FileHandle* file, std::uint64_t* size) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const FileSystemCalls& files = FileSystem();
  FileHandle opened(files.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (opened.get() < 0) return OpenStatus(path, errno);
  struct stat info;
  if (files.fstat(opened.get(), &info) != 0) return comrt::StatusFromErrno(errno);
  if (!S_ISREG(info.st_mode)) {
    return comrt::StatusFromErrno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  *file = std::move(opened);
  *size = static_cast<std::uint64_t>(info.st_size);
  return S_OK;
}

// E_OUTOFMEMORY for a text of size bytes that is not held whole, with an
// error object naming it.
HRESULT TooLarge(std::string_view source_name, std::uint64_t size) {
  PostError(std::string(source_name) + " holds " + std::to_string(size) +
            " bytes, more than can be held in memory to be read (at most " +
            std::to_string(XmlDocument::MaxBytes()) + ")");
  return E_OUTOFMEMORY;
}

// The file's bytes into *bytes (not initialised before the read fills them)
// and their count into *size.
HRESULT ReadWholeFile(const std::string& path, std::unique_ptr<char[]>* bytes, std::size_t* size) {
  const FileSystemCalls& files = FileSystem();
  FileHandle file;
  std::uint64_t opened_size = 0;
  HRESULT hr = OpenRegularFile(path, &file, &opened_size);
  if (FAILED(hr)) return hr;
  if (opened_size > XmlDocument::MaxBytes()) return TooLarge(path, opened_size);

  constexpr std::size_t kGrowth = 65536;
  // One byte more than the file holds, so that the read that finds its end
  // has room and the buffer grows only for a file that grew.
  std::size_t capacity = static_cast<std::size_t>(opened_size) + 1;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!buffer) return TooLarge(path, opened_size);
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since fstat: read on until its end, within the
    // limit.
    if (filled == capacity) {
      if (filled > XmlDocument::MaxBytes()) return TooLarge(path, filled);
      capacity = filled + std::max(kGrowth, filled / 8);
      std::unique_ptr<char[]> larger(new (std::nothrow) char[capacity]);
      if (!larger) return TooLarge(path, filled);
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
  if (filled > XmlDocument::MaxBytes()) return TooLarge(path, filled);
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

// Decodes the size bytes at bytes. An encoding that is not supported, and
// bytes that are not the UTF-8 they declare, give HRESULT_INVALID_DATA with
// an error object. May throw std::bad_alloc.
HRESULT Decode(std::unique_ptr<char[]> bytes, std::size_t size, UndeclaredEncoding undeclared,
               std::string_view source_name, DecodedText* out) {
  out->bytes = std::move(bytes);
  std::size_t start = 0;
  std::string encoding;
  const std::string_view read(out->bytes.get(), size);
  const XmlTextForm form = DecodeXmlText(read, undeclared, &start, &out->converted, &encoding);
  if (form == XmlTextForm::kUnsupported) {
    if (encoding.size() > kMaxNameInMessage) encoding.resize(kMaxNameInMessage);
    PostError(std::string(source_name) + " declares the encoding '" + encoding +
              "', which is not supported");
    return HRESULT_INVALID_DATA;
  }
  if (form == XmlTextForm::kMalformedUtf8) {
    // The text up to the first byte that is not UTF-8 is, so the fault's
    // line and column are counted in it.
    const std::string_view text = read.substr(start);
    const std::size_t fault = ValidUtf8Length(text);
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[fault]));
    return NotWellFormed(source_name, text, fault,
                         std::string("Invalid UTF-8 sequence at byte ") + byte +
                             " in a document that declares UTF-8");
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
HRESULT CopyBytes(std::string_view bytes, std::string_view source_name,
                  std::unique_ptr<char[]>* copy, std::function<HRESULT(std::string*)>* original) {
  if (bytes.size() > XmlDocument::MaxBytes()) return TooLarge(source_name, bytes.size());
  copy->reset(new (std::nothrow) char[bytes.size()]);
  if (!*copy) return TooLarge(source_name, bytes.size());
  if (!bytes.empty()) std::memcpy(copy->get(), bytes.data(), bytes.size());
  *original = [bytes](std::string* again) {
    again->assign(bytes);
    return S_OK;
  };
  return S_OK;
}

// The limit a test has set in place of the machine's; 0 for none.
std::atomic<std::size_t> lowered_max_bytes{0};

}  // namespace

std::size_t XmlDocument::MaxBytes() {
  const std::size_t lowered = lowered_max_bytes.load(std::memory_order_relaxed);
  if (lowered != 0) return lowered;
  static const std::size_t physical = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max() / 2;
    if (pages <= 0 || page_size <= 0) return kUnknown;
    return std::min(kUnknown,
                    static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size));
  }();
  return physical;
}

std::size_t XmlDocument::SetMaxBytes(std::size_t limit) {
  return lowered_max_bytes.exchange(limit, std::memory_order_relaxed);
}

HRESULT XmlDocument::Open(std::u16string_view file_name, std::unique_ptr<XmlDocument>* out,
                          UndeclaredEncoding undeclared) {
  if (!out) return E_POINTER;
  try {
    std::string full_path;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    Original original;
    HRESULT hr = ReadNamedFile(file_name, &full_path, &bytes, &size, &original);
    if (FAILED(hr)) return hr;
    return ParseBytes(std::move(bytes), size, undeclared, full_path, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlDocument::Parse(std::string_view bytes, std::string_view source_name,
                           std::unique_ptr<XmlDocument>* out, UndeclaredEncoding undeclared) {
  if (!out) return E_POINTER;
  try {
    std::unique_ptr<char[]> copy;
    Original original;
    HRESULT hr = CopyBytes(bytes, source_name, &copy, &original);
    if (FAILED(hr)) return hr;
    return ParseBytes(std::move(copy), bytes.size(), undeclared, source_name, original, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlDocument::ParseBytes(std::unique_ptr<char[]> bytes, std::size_t size,
                                UndeclaredEncoding undeclared, std::string_view source_name,
                                const Original& original, std::unique_ptr<XmlDocument>* out) {
  auto tree = std::make_unique<Tree>();
  HRESULT hr = Decode(std::move(bytes), size, undeclared, source_name, &tree->text);
  if (FAILED(hr)) return hr;
  return ParseDecoded(std::move(tree), undeclared, source_name, original, out);
}

HRESULT XmlDocument::ParseDecoded(std::unique_ptr<Tree> tree, UndeclaredEncoding undeclared,
                                  std::string_view source_name, const Original& original,
                                  std::unique_ptr<XmlDocument>* out) {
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
    switch (DecodeXmlText(again, undeclared, &start, &converted, &unused)) {
      case XmlTextForm::kUtf8:
        decoded = std::string_view(again).substr(start);
        break;
      case XmlTextForm::kConverted:
        decoded = converted;
        break;
      case XmlTextForm::kUnsupported:
      case XmlTextForm::kMalformedUtf8:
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
  std::string upper_tag;
  std::string element_name;  // the split element's name as written
  std::size_t run_bytes = 0;
  WholeParse parse_whole;
  // Split: the text, whose window the runs are parsed from in place; the
  // head, a copy, and its tree; the current run's tree.
  SplitText text;
  std::string head_text;
  pugi::xml_document head;
  pugi::xml_document run;
  std::size_t next = 0;         // where the next run starts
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

  HRESULT SplitHead();
  HRESULT GuessedCut(std::size_t* end);
  HRESULT ExactCut(std::size_t* end);
  HRESULT CutExactly();
  HRESULT ParseRun(std::size_t end);
  HRESULT RunFailed();
};

XmlSplitDocument::XmlSplitDocument(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

XmlSplitDocument::~XmlSplitDocument() = default;

HRESULT XmlSplitDocument::Open(std::u16string_view file_name, std::string_view upper_tag,
                               std::size_t run_bytes, std::unique_ptr<XmlSplitDocument>* out) {
  if (!out) return E_POINTER;
  try {
    std::string full_path;
    HRESULT hr = comrt::GetFullPath(comrt::Utf16ToUtf8(file_name), &full_path);
    if (FAILED(hr)) return hr;
    FileHandle file;
    std::uint64_t size = 0;
    hr = OpenRegularFile(full_path, &file, &size);
    if (FAILED(hr)) return hr;
    // Offsets into the file are held as sizes; only a window of it is read
    // into memory, so a file of any size is split.
    static_assert(sizeof(std::size_t) >= sizeof(std::uint64_t));
    auto parse_whole = [name = std::u16string(file_name)](std::unique_ptr<XmlDocument>* whole) {
      return XmlDocument::Open(name, whole);
    };
    return Split(SplitText::FromFile(std::move(file), size), upper_tag, run_bytes,
                 std::move(parse_whole), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT XmlSplitDocument::Parse(std::string_view bytes, std::string_view source_name,
                                std::string_view upper_tag, std::size_t run_bytes,
                                std::unique_ptr<XmlSplitDocument>* out) {
  if (!out) return E_POINTER;
  try {
    auto parse_whole = [bytes,
                        name = std::string(source_name)](std::unique_ptr<XmlDocument>* whole) {
      return XmlDocument::Parse(bytes, name, whole);
    };
    return Split(SplitText::FromBytes(bytes), upper_tag, run_bytes, std::move(parse_whole), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// The first read of a file, which finds its form and the split element's
// start in a store's class file; the last part of it read for the content's
// end. Both double while they do not find what they look for.
constexpr std::size_t kHeadBytes = 64 * 1024;
constexpr std::size_t kTailBytes = 4 * 1024;
// How far past a run's guessed length the window reads at a time, looking
// for the start tag that ends the run.
constexpr std::size_t kLookaheadBytes = 64 * 1024;

}  // namespace

HRESULT XmlSplitDocument::Split(SplitText text, std::string_view upper_tag, std::size_t run_bytes,
                                WholeParse parse_whole, std::unique_ptr<XmlSplitDocument>* out) {
  auto parts = std::make_unique<Parts>();
  parts->upper_tag = upper_tag;
  parts->run_bytes = run_bytes;
  parts->parse_whole = std::move(parse_whole);
  parts->text = std::move(text);
  HRESULT hr = parts->SplitHead();
  if (hr == E_OUTOFMEMORY) return hr;
  if (hr != S_OK) {
    // Not split: the whole parse reads the file's form, or reports the fault
    // that the head's reading found.
    parts->text = SplitText();
    parts->head.reset();
    parts->head_text = std::string();
    hr = parts->parse_whole(&parts->whole);
    if (FAILED(hr)) return hr;
    parts->split_element = parts->whole->Root().FindChild(upper_tag);
  }
  out->reset(new XmlSplitDocument(std::move(parts)));
  return S_OK;
}

// Reads the head: the file's form and the text up to the split element's
// first child, the text after the content, and the head's parse. S_OK,
// S_FALSE for a document that is not to be split, E_OUTOFMEMORY, a read's
// failure.
HRESULT XmlSplitDocument::Parts::SplitHead() {
  std::optional<SplitElementStart> start;
  std::size_t mark = 0;  // the byte order mark's length
  for (std::size_t want = kHeadBytes; !start; want *= 2) {
    HRESULT hr = text.Extend(want);
    if (FAILED(hr)) return hr;
    const bool all_read = text.end() == text.size();
    const std::string_view read = text.View(0, text.end());
    // Only UTF-8 as it stands is read in parts; any other form is converted
    // whole. The first read tells.
    if (want == kHeadBytes && !IsUtf8WhenValid(read, all_read, &mark)) return S_FALSE;
    start = FindSplitElement(read.substr(mark), upper_tag);
    if (!start && all_read) return S_FALSE;
  }
  const std::size_t content_begin = mark + start->content_begin;
  // The content ends at the last end tag of the element's name, found in a
  // part of the text from its end that grows until it holds one.
  std::string tail;
  std::size_t tail_begin = text.size();
  std::size_t end_tag = std::string_view::npos;
  for (std::size_t want = kTailBytes; end_tag == std::string_view::npos; want *= 2) {
    if (tail_begin == content_begin) return S_FALSE;
    const std::size_t from = text.size() - std::min(want, text.size() - content_begin);
    tail.clear();
    HRESULT hr = text.Append(from, text.size(), &tail);
    if (FAILED(hr)) return hr;
    tail_begin = from;
    end_tag = LastEndTag(tail, 0, start->name);
  }
  content_end = tail_begin + end_tag;
  head_text.reserve(content_begin - mark + (text.size() - content_end));
  head_text.append(text.View(mark, content_begin));
  head_text.append(std::string_view(tail).substr(end_tag));
  if (!IsValidUtf8(head_text)) return S_FALSE;
  const pugi::xml_parse_result result = head.load_buffer_inplace(
      head_text.data(), head_text.size(), kParseOptions, pugi::encoding_utf8);
  if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  std::size_t unused = 0;
  if (DocumentFault(result, head, &unused)) return S_FALSE;
  element_name = start->name;
  first_child = mark + start->first_child;
  if (!start->first_child_name.empty()) child_start = "<" + std::string(start->first_child_name);
  split_element = XmlElement(head.document_element().internal_object()).FindChild(upper_tag);
  next = content_begin;
  text.Forget(next);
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
  // The run before is read: its tree and its text go.
  parts.run.reset();
  if (parts.next >= parts.content_end) return S_FALSE;
  parts.text.Forget(parts.next);
  try {
    std::size_t end = 0;
    HRESULT hr = parts.exact ? parts.ExactCut(&end) : parts.GuessedCut(&end);
    if (SUCCEEDED(hr)) hr = parts.ParseRun(end);
    // A guessed run that does not parse is cut again exactly, from the text
    // as it was before the parse wrote into it.
    if (hr == S_FALSE && !parts.exact && parts.text.Reread(parts.next, end) == S_OK &&
        parts.CutExactly() == S_OK && parts.ExactCut(&end) == S_OK) {
      hr = parts.ParseRun(end);
    }
    if (hr == E_OUTOFMEMORY) return hr;
    if (hr != S_OK) return parts.RunFailed();
    parts.next = end;
    if (parts.exact) ++parts.exact_index;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *children = XmlChildren(parts.run.internal_object());
  return S_OK;
}

// The first start tag with the first child's name that lies run_bytes or
// more into the run, read into the window as far as it; the content's end
// when there is none.
HRESULT XmlSplitDocument::Parts::GuessedCut(std::size_t* end) {
  *end = content_end;
  if (run_bytes >= content_end - next || child_start.empty()) return text.Extend(content_end);
  // Each run holds a child at least: the first one starts at the first
  // child, every later one at its own start.
  std::size_t from = std::max({next + run_bytes, next + 1, first_child + 1});
  while (from < content_end) {
    const std::size_t to = std::min(content_end, from + kLookaheadBytes);
    HRESULT hr = text.Extend(to);
    if (FAILED(hr)) return hr;
    const std::size_t base = text.begin();
    const std::string_view view = text.View(base, to);
    for (std::size_t at = from - base; (at = view.find(child_start, at)) != std::string_view::npos;
         ++at) {
      // A name is known to end once the byte after it has been read.
      const std::size_t after = at + child_start.size();
      if (after >= view.size()) break;
      if (IsNameEnd(view[after])) {
        *end = base + at;
        return S_OK;
      }
    }
    if (to == content_end) break;
    from = std::max(from + 1, to - child_start.size());
  }
  return S_OK;
}

// The next run's end from the markup pass.
HRESULT XmlSplitDocument::Parts::ExactCut(std::size_t* end) {
  const std::size_t index = exact_index + 1;
  *end = index < exact_starts.size() ? exact_starts[index] : content_end;
  return text.Extend(*end);
}

// Takes the runs from the markup pass from next on, over the rest of the
// text, read into the window: S_OK, or S_FALSE when the pass does not agree
// with the runs given so far.
HRESULT XmlSplitDocument::Parts::CutExactly() {
  HRESULT hr = text.Extend(text.size());
  if (FAILED(hr)) return hr;
  exact = true;
  exact_index = 0;
  // The runs before have been parsed: the pass starts where they end, in
  // the content between two children, and must end the content where the
  // head does. Offsets in the window are the text's less its begin.
  const std::size_t base = text.begin();
  ExactRunStarts starts(next - base, run_bytes, &exact_starts);
  const std::optional<MarkupRange> content =
      FindSplitContentFrom(text.View(base, text.size()), next - base, element_name, &starts);
  for (std::size_t& start : exact_starts) start += base;
  return content && base + content->end == content_end ? S_OK : S_FALSE;
}

// Parses the text from next to end in the window as a fragment: S_OK,
// S_FALSE when it does not read as the whole document's parse would read
// it there, E_OUTOFMEMORY.
HRESULT XmlSplitDocument::Parts::ParseRun(std::size_t end) {
  run.reset();
  char* const begin = text.At(next);
  const std::size_t length = end - next;
  // The runs and the head are cut at markup, so that no character spans two
  // of them: the file is UTF-8 as it stands when each of them is.
  if (std::memchr(begin, 0, length) || !IsValidUtf8(std::string_view(begin, length))) {
    return S_FALSE;
  }
  // The parse in place ends the text at its last byte, which it takes in
  // for the ends of markup only; character data followed by '<' and one
  // more byte ("x<o", "x<>") would read as character data up to the end,
  // where the whole document has a tag that does not parse.
  if (length >= 2 && begin[length - 2] == '<') return S_FALSE;
  const pugi::xml_parse_result result = run.load_buffer_inplace(
      begin, length, kParseOptions | pugi::parse_fragment | pugi::parse_doctype,
      pugi::encoding_utf8);
  if (result.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  bool regular = static_cast<bool>(result);
  // A DOCTYPE, refused inside an element, stands at the top of a fragment.
  for (pugixml_nodes::Node* node = pugixml_nodes::FirstChild(run.internal_object());
       regular && node; node = pugixml_nodes::NextSibling(node)) {
    if (static_cast<unsigned>(pugixml_nodes::Type(node)) == pugi::node_doctype) regular = false;
  }
  if (regular) return S_OK;
  run.reset();
  return S_FALSE;
}

// The whole document is parsed again from its bytes: one that is not
// well-formed gives the status and error object of XmlDocument::Open or
// Parse; otherwise the runs did not follow it, and reading starts again
// from the whole document (E_ABORT).
HRESULT XmlSplitDocument::Parts::RunFailed() {
  run.reset();
  next = content_end;  // no run follows a failed one
  text = SplitText();
  std::unique_ptr<XmlDocument> parsed;
  HRESULT hr = parse_whole(&parsed);
  if (FAILED(hr)) return hr;
  split_element = parsed->Root().FindChild(upper_tag);
  whole = std::move(parsed);
  read_again = true;
  return E_ABORT;
}

}  // namespace zelxml
