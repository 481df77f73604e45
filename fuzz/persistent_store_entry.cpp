// RunClassFile and RunIndexFile: the persistent store's files on any bytes.
//
// The store under test lives in the sandbox directory "a": its index and
// the class files it names. The check loads it, reads everything, saves the
// store into "b" (which writes every class there), loads "b", reads
// everything again and saves into "c". "b" and "c" must then hold the same
// files with the same bytes: what the store wrote, it reads back unchanged
// (RoundTrip says which one change is allowed).
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/fuzz_entries.h"
#include "fuzz/fuzz_sandbox.h"
#include "fuzz/store_walk.h"
#include "persist/class_file.h"
#include "persist/xml_output.h"
#include "server/module_state.h"
#include "server/xml_document.h"
#include "storage/storage.h"
#include "zelutils/zelutils.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

constexpr GUID kValveId = {
    0x3F2504E0, 0x4F89, 0x11D3, {0x9A, 0x0C, 0x03, 0x05, 0xE8, 0x2C, 0x33, 0x01}};
constexpr GUID kStorageId = {
    0x5707A6E0, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

HRESULT Persist(IzelStorage* storage, const std::string& path, bool save) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  const std::u16string name = comrt::Utf8ToUtf16(path);
  return save ? file->Save(name.c_str(), TRUE) : file->Load(name.c_str(), 0);
}

// Every file of a sandbox directory with its bytes.
std::map<std::string, std::string> FilesOf(const std::string& directory) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(SandboxFile(directory), ignored)) {
    const std::string name = entry.path().filename().string();
    files[name] = ReadSandboxFile(directory + "/" + name);
  }
  return files;
}

// The first line at which two texts differ, for the failure message.
std::string FirstDifference(const std::string& name, const std::string& first,
                            const std::string& second) {
  std::size_t line = 1, start = 0, at = 0;
  while (at < first.size() && at < second.size() && first[at] == second[at]) {
    if (first[at++] == '\n') {
      ++line;
      start = at;
    }
  }
  auto line_of = [start](const std::string& text) {
    return text.substr(start, text.find('\n', start) - start);
  };
  return name + " line " + std::to_string(line) + ": \"" + line_of(first) + "\" became \"" +
         line_of(second) + "\"";
}

// Where the files of two directories differ; empty when they hold the same.
std::string Difference(const std::map<std::string, std::string>& first,
                       const std::map<std::string, std::string>& second) {
  for (const auto& [name, bytes] : first) {
    auto other = second.find(name);
    if (other == second.end()) return name + " was not written again";
    if (other->second != bytes) return FirstDifference(name, bytes, other->second);
  }
  for (const auto& [name, bytes] : second) {
    if (!first.contains(name)) return name + " appeared";
  }
  return "";
}

// Loads the store of directory from, reads it whole and saves it into to.
// *saved tells whether the save wrote the store.
std::string LoadWalkSave(const std::string& from, const std::string& to, bool must_load,
                         bool* saved) {
  *saved = false;
  ComPtr<IzelStorage> storage;
  zelxml::CreateInstanceOf<zelxml::ZelXmlStorage>(nullptr, IID_IzelStorage, storage.OutVoid());
  if (!storage) return "no storage";
  const HRESULT loaded = Persist(storage.Get(), SandboxFile(from + "/index.xml"), false);
  SetErrorInfo(0, nullptr);
  if (must_load && FAILED(loaded)) return "the store in " + from + " did not load";
  WalkStorage(storage.Get());
  std::filesystem::create_directory(SandboxFile(to));
  const HRESULT hr = Persist(storage.Get(), SandboxFile(to + "/index.xml"), true);
  // A class name may be longer than the file system allows for a file name;
  // the store then cannot be saved, and says so.
  if (hr == HRESULT_FILENAME_TOO_LONG) return "";
  if (FAILED(hr)) return "the store loaded from " + from + " did not save into " + to;
  *saved = true;
  return "";
}

// The files of the store written into b must read back into the same store:
// saving that again into c writes the same files. One change is allowed once:
// the first save writes a character that XML cannot carry (a C0 control in
// a name, say) as U+FFFD ("&#xFFFD;"), which can change the order of names;
// the files must then settle at the next save (d equals c).
std::string RoundTrip(bool must_load) {
  bool saved = false;
  std::string failure = LoadWalkSave("a", "b", must_load, &saved);
  if (failure.empty() && saved) failure = LoadWalkSave("b", "c", true, &saved);
  if (failure.empty() && saved) {
    const auto b = FilesOf("b");
    const auto c = FilesOf("c");
    std::string difference = Difference(b, c);
    if (!difference.empty()) {
      bool replaced = false;
      for (const auto& [name, bytes] : b) replaced |= bytes.find("&#xFFFD;") != std::string::npos;
      if (replaced) failure = LoadWalkSave("c", "d", true, &saved);
      if (replaced && failure.empty() && saved) difference = Difference(c, FilesOf("d"));
    }
    if (failure.empty() && !difference.empty()) {
      failure = "a saved store changed when saved again: " + difference;
    }
  }
  SetErrorInfo(0, nullptr);
  if (failure.empty() && zelxml::ModuleLockCount() != 0) failure = "objects of the module leaked";
  return failure;
}

// The class name, id and base class name that a class file claims, so that
// the index can name the class the file is for; Valve when the file does
// not say.
struct ClaimedClass {
  std::u16string name = u"Valve";
  GUID id = kValveId;
  std::u16string base;
};

// Whether name can be the name of a class file here: also within the file
// system's length limit, so that the input can be written under it.
bool Writable(const std::u16string& name) {
  return zelxml::IsClassFileName(name) && comrt::Utf16ToUtf8(name).size() + 4 <= NAME_MAX;
}

ClaimedClass ClaimOf(std::string_view bytes) {
  ClaimedClass claim;
  std::unique_ptr<zelxml::XmlDocument> document;
  HRESULT hr = zelxml::XmlDocument::Parse(bytes, "class.xml", &document);
  SetErrorInfo(0, nullptr);
  if (FAILED(hr)) return claim;
  zelxml::XmlElement element = document->Root().FindChild(u"CLASS");
  std::u16string text = element.FindChild(u"NAME").Text();
  if (Writable(text)) claim.name = text;
  text = element.FindChild(u"BASE").Text();
  if (Writable(text) && text != claim.name) claim.base = text;
  if (element.GetAttribute(u"id", &text) == S_OK) {
    claim.id = zelGuidFromString(comrt::Utf16ToUtf8(text).c_str());
  }
  return claim;
}

void AppendItem(zelxml::XmlOutput* out, std::u16string_view name, const GUID& id,
                std::u16string_view base) {
  out->Line("  <item>");
  out->Line("   <name>", zelxml::DataText(name), "</name>");
  out->Line("   <id>", id, "</id>");
  out->Line("   <base>", zelxml::DataText(base), "</base>");
  out->Line("  </item>");
}

// An index naming the claimed class (and its base class, whose file is
// missing, so that it reads as an empty class).
std::string IndexFor(const ClaimedClass& claim) {
  zelxml::XmlOutput out;
  out.Line("<?xml version='1.0'?>");
  out.Line("<index version='1' id='", kStorageId, "'>");
  out.Line(" <generator>");
  for (const char* tag : {"header", "source", "constants", "library", "prefix"}) {
    out.Line("  <", tag, "></", tag, ">");
  }
  out.Line(" </generator>");
  out.Line(" <paths>");
  out.Line(" </paths>");
  out.Line(" <enumerations>");
  out.Line(" </enumerations>");
  out.Line(" <items>");
  AppendItem(&out, claim.name, claim.id, claim.base);
  if (!claim.base.empty()) {
    GUID base_id = claim.id;
    base_id.Data1 ^= 0xFFFFFFFFu;  // any id other than the class's
    AppendItem(&out, claim.base, base_id, u"");
  }
  out.Line(" </items>");
  out.Line("</index>");
  return out.bytes();
}

}  // namespace

std::string RunClassFile(std::string_view bytes) {
  ClearSandbox();
  const ClaimedClass claim = ClaimOf(bytes);
  std::filesystem::create_directory(SandboxFile("a"));
  if (!WriteSandboxFile("a/index.xml", IndexFor(claim)) ||
      !WriteSandboxFile("a/" + comrt::Utf16ToUtf8(claim.name) + ".xml", bytes)) {
    return "the input could not be written";
  }
  return RoundTrip(true);
}

std::string RunIndexFile(std::string_view bytes) {
  ClearSandbox();
  std::filesystem::create_directory(SandboxFile("a"));
  // The same bytes wait as "base.xml" too, for paths that name it: a base
  // storage that lists itself again must be refused, not followed.
  if (!WriteSandboxFile("a/index.xml", bytes) || !WriteSandboxFile("a/base.xml", bytes)) {
    return "the input could not be written";
  }
  return RoundTrip(false);
}

}  // namespace zelfuzz
