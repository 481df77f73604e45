// How a class gets its content from its class file and writes it back: the
// file's path, the lazy load, the reconciliation of definitions and values
// after a load, the discarding of a rejected file's content, IPersist and
// IPersistFile, Commit, Revert, GetAccess and the load report.
//
// What a load leaves behind:
//   - a base class that cannot be found or loaded, at any depth of the
//     chain (gone, or its own chain broken): the file is not read, the class
//     stays a shell and remembers the status (LoadFailure), and every
//     loading operation fails with it until a load finds the chain whole;
//     so the class is never written from memory, and a Save that moves the
//     store copies its file as it is;
//   - no file (never saved yet): the class stays loaded and empty;
//   - a file that cannot be opened or parsed: the class stays loaded and
//     empty, and remembers the status (LoadFailure) so that Save and Commit
//     refuse to write until a load succeeds: an empty class never replaces
//     a file that may be full of objects;
//   - a file whose objects stop parsing part of the way through (they are
//     parsed a run at a time): the objects read before are discarded
//     (ResetContent), and the rest is as for a file that does not parse;
//   - a file that is not this class's file or whose definitions cannot be
//     read (rejected): ResetContent takes the class back to a shell, the
//     status is remembered as well, and the next loading operation reads
//     the file again;
//   - a file read with skipped elements: the class holds what could be
//     read; IzelLoadReport lists what was skipped.
//
// A class without storage (made through "Zel.Class") has no file: its first
// load finds nothing to read and leaves it empty and usable in memory.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comrt/platform.h"
#include "model/class.h"
#include "model/meta_attribute.h"
#include "persist/class_file.h"
#include "persist/file_replacement.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"
#include "persist/xml_primitives.h"
#include "server/string_out.h"
#include "server/xml_document.h"
#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

// A class defined but never saved has no file yet; that is no failure.
bool IsMissingFile(HRESULT status) {
  return status == HRESULT_FILE_NOT_FOUND || status == HRESULT_PATH_NOT_FOUND;
}

// Whether reading failed on a run of objects that could not be read or does
// not parse: the file cannot be read after all, though the objects before
// the run were made. The readers themselves fail with E_FAIL (the file is
// rejected) or E_OUTOFMEMORY only; every other status is the document's.
bool IsUnreadableRun(HRESULT status) { return status != E_FAIL && status != E_OUTOFMEMORY; }

// The access test of GetAccess: the file may be written, or does not exist.
bool MayWrite(std::u16string_view path) {
  const std::string narrow = comrt::Utf16ToUtf8(path);
  return access(narrow.c_str(), W_OK) == 0 || errno == ENOENT;
}

}  // namespace

// The classes to load are collected up the chain first, up to the first
// class loaded (or being loaded), the end of the chain or a base name that
// finds nothing, each flagged loaded at once so that the lookups made while
// the files are read start no second load of it; then they are loaded from
// the top down, so that each one's base is loaded before its own file is
// read. Nothing here recurses per base class, and each class's base link is
// resolved against a chain whose links are all kept, which CheckBaseChain
// crosses in one step.
HRESULT ZelXmlClass::EnsureLoaded() {
  if (loaded_) return S_OK;
  std::vector<comrt::ComPtr<ZelXmlClass>> pending;  // this class first
  try {
    for (ZelXmlClass* current = this; current && !current->loaded_;) {
      pending.emplace_back(current);
      current->loaded_ = true;
      ZelXmlClass* next = current->base_class_.Get();
      if (!next && !current->fields_.base_class_name.empty() &&
          FAILED(current->LookUpBaseByName(&next))) {
        next = nullptr;  // LoadBaseChain meets the failure again, and reports it
      }
      current = next;
    }
  } catch (const std::bad_alloc&) {
    for (const auto& clazz : pending) clazz->MarkShell();
    return E_OUTOFMEMORY;
  }
  std::size_t at = pending.size();
  HRESULT hr = S_OK;
  while (at > 0 && SUCCEEDED(hr)) hr = pending[--at]->LoadThisClass();
  if (SUCCEEDED(hr)) return S_OK;
  // pending[at] is a shell again; every class below it loses its base chain
  // with it.
  for (const ZelXmlClass* broken = pending[at].Get(); at > 0; broken = pending[at].Get()) {
    ZelXmlClass* below = pending[--at].Get();
    if (hr != E_OUTOFMEMORY) below->NoteBaseChainFailure(hr, broken);
    below->MarkShell();
  }
  return hr;
}

HRESULT ZelXmlClass::LoadThisClass() {
  HRESULT hr = LoadBaseChain();
  if (FAILED(hr)) {
    MarkShell();  // a shell, which the next loading operation tries again
    return hr;
  }
  std::u16string path;
  hr = ClassFilePath(&path);
  if (SUCCEEDED(hr)) {
    // The storage may refuse the read (another writer saved the store since
    // it read the index, or the check could not be made): nothing was read,
    // and the class stays as for a file that cannot be read, empty and not
    // to be saved (LoadFailure). A store changed by another writer also
    // fails the operation that needed the class.
    bool read = false;
    hr = Storage()->ReadClassFile(this, path, &read);
    if (!read) {
      if (hr == E_OUTOFMEMORY) {
        MarkShell();
        return hr;
      }
      load_failure_ = hr;
      return hr == ZEL_E_STORECHANGED ? hr : S_OK;
    }
  }
  if (SUCCEEDED(hr)) hr = ReconcileValues(&load_report_);
  if (hr == E_OUTOFMEMORY) {
    // Memory running out says nothing about the file: the class goes back
    // to a shell, which the next loading operation reads again, and the
    // operation that needed it fails.
    ResetContent();
    return hr;
  }
  if (SUCCEEDED(hr)) changed_ = false;  // the storage's flag, which reconciling may set, stays
  return S_OK;
}

// A class that names its base by name and is read from a file was written
// against the class of that name at the time; one that DefineClass has made
// since under that name holds none of its definitions, and reading against
// it would drop every value of them. The base is loaded already when
// EnsureLoaded calls this (it loads from the top down).
HRESULT ZelXmlClass::LoadBaseChain() {
  ZelXmlClass* base = nullptr;
  HRESULT hr = ResolveBaseClass(&base);
  if (SUCCEEDED(hr) && base) hr = base->EnsureLoaded();
  if (SUCCEEDED(hr) && base && base->IsMadeInMemory() && !made_in_memory_) hr = E_FAIL;
  if (SUCCEEDED(hr) || hr == E_OUTOFMEMORY) return hr;
  NoteBaseChainFailure(hr, base);
  return hr;
}

void ZelXmlClass::NoteBaseChainFailure(HRESULT status, const ZelXmlClass* base) {
  load_failure_ = status;
  std::u16string path;
  if (FAILED(ClassFilePath(&path))) path.clear();
  SkipLog log(path);
  if (base && base->IsMadeInMemory()) {
    log.NoteFile(u"not read, as its base class ", fields_.base_class_name,
                 u" was defined anew since the file was written; the class stays empty");
  } else {
    log.NoteFile(u"not read, as its base class ", fields_.base_class_name, u" cannot be loaded (",
                 StatusPiece{status}, u"); the class stays empty");
  }
  load_report_ = log.TakeLines();
}

HRESULT StorageLink::ReadClassFile(ZelXmlClass* clazz, const std::u16string& path, bool* read) {
  *read = true;
  return clazz->Load(path.c_str(), 0);
}

// A definition that repeats one of the base chain's is hidden by it (every
// lookup finds the chain's first), so it is dropped. Its class-level value
// stays when it has the type of the chain's definition and is dropped
// otherwise; the load report says which.
void ZelXmlClass::DropRepeatedDefinitions(
    const std::unordered_map<ULONG, InheritedDefinition>& inherited_from,
    std::vector<std::u16string>* report) {
  std::vector<std::pair<ULONG, InheritedDefinition>> repeated;
  std::unordered_set<ULONG> seen;
  for (const auto& definition : definitions_) {
    const auto found = inherited_from.find(definition->Fields().id);
    if (found != inherited_from.end() && seen.insert(found->first).second) {
      repeated.emplace_back(found->first, found->second);
    }
  }
  if (repeated.empty()) return;
  std::u16string path;
  if (report && FAILED(ClassFilePath(&path))) path.clear();
  SkipLog log(path);
  for (const auto& [aid, chain] : repeated) {
    const ZelXmlMetaAttribute* own = FindOwnDefinition(aid);
    const zelAttributeType own_type = own->Fields().type;
    const std::u16string own_name = own->Fields().name;
    const zelAttributeType chain_type = chain.type;
    const auto value = value_index_.find(aid);
    const bool value_dropped =
        value != value_index_.end() && values_[value->second].Type() != chain_type;
    if (value_dropped) RemoveValue(aid);
    while (FindOwnDefinition(aid)) RemoveMetaAttribute(aid);  // a file may repeat it, too
    if (!report) continue;
    log.NoteItem(u"metaattribute " + std::u16string(own_name), u"attribute ", aid,
                 u" repeats the id of an attribute of its base class ", chain.holder->fields_.name,
                 own_type == chain_type ? u"" : u" with another type",
                 u", whose definition holds; this one is dropped",
                 value_dropped ? u", with its class-level value" : u"");
  }
  if (!report) return;
  for (std::u16string& line : log.TakeLines()) report->push_back(std::move(line));
}

// One walk up the chain gathers what the three steps need: the definitions
// of the base chain, nearest first, each id once (the one a lookup would
// find). So the cost is that of the chain's definitions, not of a search of
// the chain for each of them.
HRESULT ZelXmlClass::ReconcileValues(std::vector<std::u16string>* report) {
  try {
    // The chain's definitions, nearest first, and for each id the class
    // whose definition a lookup finds.
    std::vector<std::pair<ULONG, zelAttributeType>> inherited;
    std::unordered_map<ULONG, InheritedDefinition> inherited_from;
    // A class of the chain that cannot be loaded: the ids past it are not
    // known, so no value is taken for undefined.
    HRESULT walk = S_OK;
    ZelXmlClass* beyond = nullptr;  // where the walk stopped on a failure
    auto gather = [&](const ZelXmlClass& clazz) {
      for (const auto& definition : clazz.definitions_) {
        const MetaAttributeFields& fields = definition->Fields();
        if (inherited_from.emplace(fields.id, InheritedDefinition{&clazz, fields.type}).second) {
          inherited.emplace_back(fields.id, fields.type);
        }
      }
    };
    ZelXmlClass* base = nullptr;
    if (ResolveBaseClass(&base) == S_OK) {
      for (ZelXmlClass* current = base; current; current = current->NextToSearch()) {
        walk = current->EnsureLoaded();
        if (FAILED(walk)) {
          beyond = current;
          break;
        }
        gather(*current);
      }
    }
    DropRepeatedDefinitions(inherited_from, report);
    // Values whose attribute is defined nowhere in the chain are dropped.
    std::unordered_set<ULONG> own_ids;
    for (const auto& definition : definitions_) own_ids.insert(definition->Fields().id);
    std::vector<ULONG> undefined;
    for (const auto& record : values_) {
      const ULONG aid = record->AttributeId();
      if (SUCCEEDED(walk) && own_ids.count(aid) == 0 && inherited_from.count(aid) == 0) {
        undefined.push_back(aid);
      }
    }
    for (ULONG aid : undefined) RemoveValue(aid);
    // Every attribute of the chain gets its class-level value; past a class
    // that cannot be loaded, those of the classes that are.
    for (ZelXmlClass* current = beyond; current;) {
      gather(*current);
      ZelXmlClass* next = nullptr;
      if (current->ResolveBaseClass(&next) != S_OK) break;
      current = next;
    }
    std::vector<std::pair<ULONG, zelAttributeType>> attributes;
    for (const auto& definition : definitions_) {
      attributes.emplace_back(definition->Fields().id, definition->Fields().type);
    }
    attributes.insert(attributes.end(), inherited.begin(), inherited.end());
    for (const auto& [aid, type] : attributes) {
      if (value_index_.count(aid) != 0) continue;
      if (SUCCEEDED(AddValue(ValueRecord(aid, type)))) MarkDirty(true);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The objects of the table came from the file too (a load that ran out of
// memory may have read some), so they leave with the values.
HRESULT ZelXmlClass::ResetContent() {
  fields_.neo_id = 0;
  ClearValues();
  ReleaseAllOwned();
  for (const auto& definition : definitions_) definition->SetOwner(nullptr);
  definitions_.clear();
  ForgetDefinitionIndex();
  fields_.description.clear();
  changed_ = false;
  MarkShell();
  return S_OK;
}

HRESULT ZelXmlClass::ClassFilePath(std::u16string* path) const {
  StorageLink* storage = Storage();
  if (!storage || storage->FileName().empty() || !IsClassFileName(fields_.name)) return E_FAIL;
  try {
    *path = DirectoryOfPath(storage->FileName()) + u"/" + fields_.name + u".xml";
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- IzelObject --------------------------------------------------------------------

HRESULT ZelXmlClass::Commit(IzelError**) {
  std::u16string path;
  HRESULT hr = ClassFilePath(&path);
  if (FAILED(hr)) return hr;
  return Save(path.c_str(), TRUE);
}

HRESULT ZelXmlClass::Revert() { return EnsureLoaded(); }

// A class without storage, or of a storage without a file yet, is written
// nowhere so far: it keeps its recorded access.
HRESULT ZelXmlClass::GetAccess(ULONG* access) {
  if (!access) return E_POINTER;
  *access = kZelAccessRead;
  if (fields_.locality != zelInternal || fields_.access != kZelAccessReadWrite) return S_OK;
  StorageLink* storage = Storage();
  if (!storage || storage->FileName().empty()) {
    *access = fields_.access;
    return S_OK;
  }
  std::u16string path;
  if (FAILED(ClassFilePath(&path))) return S_OK;
  try {
    if (MayWrite(path) && MayWrite(storage->FileName())) *access = kZelAccessReadWrite;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// --- IPersist, IPersistFile ------------------------------------------------------------

HRESULT ZelXmlClass::GetClassID(CLSID* clsid) { return clsid ? E_NOTIMPL : E_POINTER; }

HRESULT ZelXmlClass::IsDirty() { return changed_ ? S_OK : S_FALSE; }

HRESULT ZelXmlClass::Load(LPCOLESTR file_name, DWORD) {
  if (!file_name) return E_POINTER;
  // Without the definitions of its base chain the file's values could not
  // all be read.
  HRESULT hr = LoadBaseChain();
  if (FAILED(hr)) return hr;
  SkipLog log(file_name);
  // The objects are parsed a run at a time, so that the tree of a large
  // file never exists whole.
  std::unique_ptr<XmlSplitDocument> document;
  hr = XmlSplitDocument::Open(file_name, "OBJECTS", XmlSplitDocument::kRunBytes, &document);
  if (FAILED(hr)) {
    if (!IsMissingFile(hr)) {
      load_failure_ = hr;
      log.NoteFile(u"cannot be read (", StatusPiece{hr}, u"); the class stays empty");
    }
    load_report_ = log.TakeLines();
    return hr;
  }
  // The lookups made while reading must not start another load of this
  // class, so the class counts as loaded from here on.
  const bool was_loaded = loaded_;
  loaded_ = true;
  hr = ReadClassDocument(this, document.get(), &log);
  if (FAILED(hr) && document->ReadAgain()) {
    // The runs did not follow the file, which is now parsed whole: what
    // they gave is read again from it.
    ResetContent();
    loaded_ = true;
    log = SkipLog(file_name);
    hr = ReadClassDocument(this, document.get(), &log);
  }
  owned_.ShrinkToFit();  // the file's objects are all in: the table's growth room goes
  if (FAILED(hr)) {
    ResetContent();
    if (IsUnreadableRun(hr)) {
      // As for a file that does not parse at all: the class stays as loaded
      // as it was, empty.
      loaded_ = was_loaded;  // ResetContent has noted the shell
      log.NoteFile(u"cannot be read (", StatusPiece{hr}, u"); the class stays empty");
    } else {
      log.NoteFile(u"rejected (", StatusPiece{hr}, u"); the class stays empty");
    }
  }
  load_failure_ = SUCCEEDED(hr) ? S_OK : hr;
  load_report_ = log.TakeLines();
  return hr;
}

HRESULT ZelXmlClass::Save(LPCOLESTR file_name, BOOL) {
  if (!file_name) return E_POINTER;
  return WriteFile(file_name, nullptr);
}

HRESULT ZelXmlClass::WriteFile(LPCOLESTR file_name, std::unique_ptr<FileReplacement>* sealed) {
  if (FAILED(load_failure_)) return load_failure_;
  if (!loaded_ || !changed_) return E_FAIL;
  // The file is streamed: its blocks go to the temporary file as they fill.
  XmlOutput out;
  HRESULT hr = S_OK;
  try {
    hr = out.OpenFile(comrt::Utf16ToUtf8(file_name));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  hr = WriteClassDocument(*this, &out);
  if (FAILED(hr)) return hr;
  hr = sealed ? out.Seal(sealed) : out.Commit();
  if (FAILED(hr)) return hr;  // the class stays changed
  changed_ = false;
  return S_OK;
}

HRESULT ZelXmlClass::SaveCompleted(LPCOLESTR file_name) {
  return file_name ? E_NOTIMPL : E_POINTER;
}

HRESULT ZelXmlClass::GetCurFile(LPOLESTR* file_name) {
  if (!file_name) return E_POINTER;
  std::u16string path;
  HRESULT hr = ClassFilePath(&path);
  if (FAILED(hr)) return hr;
  return CopyStringOut(path, file_name);
}

// --- IzelLoadReport ---------------------------------------------------------------------

HRESULT ZelXmlClass::GetSkippedElements(ULONG count, LPOLESTR* lines, ULONG* fetched) {
  return CopyLinesOut(load_report_, count, lines, fetched);
}

}  // namespace zelxml
