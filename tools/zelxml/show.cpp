// `zelxml show INDEX`: the store at a glance from its index file alone. It
// asks only for what a class answers without reading its class file (id,
// name, base class, locality): the neo id and everything else would load
// every class, which is what `dump` is for.
#include <algorithm>
#include <set>

#include "commands.h"
#include "dump.h"
#include "module_client.h"
#include "store_reader.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

// Appends the base storages of storage, one level deeper per level. A
// storage met again on the way down is named but not descended into.
void AppendBaseTree(IzelStorageEx* storage, int depth, std::set<GUID, GuidLess>* path,
                    std::string* out) {
  ComPtr<IzelEnumStorageEx> bases;
  if (FAILED(storage->EnumBaseStorageEx(bases.Out()))) return;
  for (;;) {
    ComPtr<IzelStorageEx> base;
    ULONG fetched = 0;
    if (bases->Next(1, base.Out(), &fetched) != S_OK || fetched == 0 || !base) break;
    GUID id = GUID_NULL;
    base->GetID(&id);
    *out += std::string(2 * depth, ' ') + GuidText(id) + " " + StorageFile(base.Get());
    if (!path->insert(id).second) {
      *out += " (again; not followed)\n";
      continue;
    }
    *out += "\n";
    AppendBaseTree(base.Get(), depth + 1, path, out);
    path->erase(id);
  }
}

// The number of characters of UTF-8 text (code points, not bytes).
size_t Characters(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string Padded(const std::string& text, size_t width) {
  const size_t length = Characters(text);
  return length >= width ? text + " " : text + std::string(width - length, ' ');
}

}  // namespace

int RunShow(const std::string& index) {
  ComPtr<IzelStorageEx> storage;
  Failure failure;
  bool base_failed = false;
  // A store whose base storage cannot be loaded is still shown, with what
  // its index gave.
  if (FAILED(OpenStore(index, &storage, &failure, &base_failed)) && !base_failed) {
    return ReportFailure(failure);
  }
  const int status = base_failed ? ReportFailure(failure) : 0;
  StoreModel store;
  std::vector<ClassEntry> classes;
  if (FAILED(ReadStoreHeader(storage.Get(), &store, &failure)) ||
      FAILED(ListVisibleClasses(storage.Get(), &classes, &failure))) {
    return ReportFailure(failure);
  }

  const GeneratorModel& g = store.generator;
  std::string out = "storage    " + GuidText(store.id) + "\n";
  out += "version    " + std::to_string(store.version) + "\n";
  out += "file       " + (store.file.empty() ? index : store.file) + "\n";
  out += "generator  header " + Quoted(g.header) + ", source " + Quoted(g.source) + ", constants " +
         Quoted(g.constants) + ", library " + Quoted(g.library) + ", prefix " + Quoted(g.prefix) +
         "\n";
  out += "base storages\n";
  std::set<GUID, GuidLess> path = {store.id};
  std::string tree;
  AppendBaseTree(storage.Get(), 1, &path, &tree);
  out += tree.empty() ? "  (none)\n" : tree;

  out += "enumerations (" + std::to_string(store.enumerations.size()) + ")\n";
  for (const EnumerationModel& enumeration : store.enumerations) {
    out += "  " + enumeration.name + " " + GuidText(enumeration.id) + ":";
    for (const auto& [name, value] : enumeration.members) {
      out += " " + name + "=" + std::to_string(value);
    }
    out += "\n";
  }

  struct Row {
    std::string name, id, base, locality;
  };
  std::vector<Row> rows = {{"name", "id", "base", "locality"}};
  size_t name_width = 0, base_width = 0;
  size_t own = 0;
  for (const ClassEntry& entry : classes) {
    Row row;
    GetText([&](LPOLESTR* out_name) { return entry.clazz->GetName(out_name); }, &row.name);
    row.id = GuidText(entry.id);
    HRESULT hr = BaseClassName(entry.clazz.Get(), &row.base);
    if (hr == S_FALSE) row.base = "-";
    if (FAILED(hr)) row.base = "(not found: " + StatusText(hr) + ")";
    zelLocality locality = zelInternal;
    entry.clazz->GetLocality(&locality);
    row.locality = locality == zelInternal ? "internal" : "external";
    own += locality == zelInternal ? 1 : 0;
    rows.push_back(std::move(row));
  }
  for (const Row& row : rows) {
    name_width = std::max(name_width, Characters(row.name));
    base_width = std::max(base_width, Characters(row.base));
  }
  // The store's own classes are counted, as check and dump count them.
  out += "classes (" + std::to_string(own);
  if (own < classes.size())
    out += ", and " + std::to_string(classes.size() - own) + " of base storages";
  out += ")\n";
  for (const Row& row : rows) {
    out += "  " + Padded(row.name, name_width + 2) + Padded(row.id, 38) +
           Padded(row.base, base_width + 2) + row.locality + "\n";
  }
  out +=
      "Neo ids, meta-attributes, values and objects live in the class files, which show does "
      "not read; `zelxml dump` reads them.\n";
  return WriteOut(out) ? status : kExitUsageOrIo;
}

}  // namespace zelxml_tool
