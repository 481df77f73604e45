/*
 * Wraps the store interfaces in the steps that the benchmarks time, turning failed calls into
 * exceptions through Check. Opening reads the index, and loading goes on to ask each enumerated
 * class for its meta-attributes. Marking and saving work on a store that is already open.
 * Following references starts at the folder classes and recurses through the generated trees, so
 * it needs the shape the store was built with.
 */
#include "bench/store_operations.h"

#include <vector>

#include "bench/module_client.h"

namespace zelbench {
namespace {

// Collects all ids before returning, so no enumerator is open while callers load or change
// classes. A batch is appended before the end test, because the last one may be partly filled: 130
// ids arrive as 64, 64 and 2.
std::vector<GUID> ClassIds(IzelStorage* storage) {
  comrt::ComPtr<IzelEnumID> classes;
  Check(storage->EnumClasses(nullptr, classes.Out()), "EnumClasses");
  std::vector<GUID> ids;
  GUID batch[64];
  for (;;) {
    ULONG fetched = 0;
    HRESULT hr = classes->Next(64, batch, &fetched);
    Check(hr, "IzelEnumID::Next");
    ids.insert(ids.end(), batch, batch + fetched);
    if (hr == S_FALSE || fetched == 0) return ids;
  }
}

comrt::ComPtr<IzelClassEx> ClassExOf(IzelStorage* storage, const GUID& id) {
  comrt::ComPtr<IzelClass> clazz;
  Check(storage->GetClass(id, clazz.Out()), "GetClass");
  comrt::ComPtr<IzelClassEx> edit;
  Check(clazz.As(&edit), "QueryInterface(IzelClassEx)");
  return edit;
}

// The objects of a reference array, each with one reference.
std::vector<comrt::ComPtr<IzelObject>> ReferenceArray(IzelObject* holder, ULONG aid) {
  // The first call asks for the count alone, the second fills a buffer of that size. An empty
  // array returns without the second call.
  ULONG count = 0;
  Check(holder->GetReferenceArray(aid, 0, nullptr, &count), "GetReferenceArray");
  std::vector<IzelObject*> raw(count);
  std::vector<comrt::ComPtr<IzelObject>> objects(count);
  if (count == 0) return objects;
  ULONG fetched = 0;
  Check(holder->GetReferenceArray(aid, count, raw.data(), &fetched), "GetReferenceArray");
  // Attach takes over the reference that came with each pointer, without adding one. Slots the
  // call left unfilled are still null from the vector's initialization.
  for (ULONG i = 0; i < count; ++i) objects[i].Attach(raw[i]);
  return objects;
}

// Depth-first, with a count for null references too, since reading them is part of the work. There
// is no check for cycles: the recursion ends because the generated links form trees, and its depth
// is at most tree_depth.
std::size_t FollowFrom(IzelObject* object, const StoreShape& shape) {
  std::size_t followed = 0;
  for (int r = 0; r < shape.references; ++r) {
    comrt::ComPtr<IzelObject> next;
    Check(object->GetReference(ReferenceAttributeId(shape, r), next.Out()), "GetReference");
    ++followed;
    if (next) followed += FollowFrom(next.Get(), shape);
  }
  if (shape.reference_array_length > 0) {
    for (const auto& child : ReferenceArray(object, ReferenceArrayAttributeId(shape))) {
      ++followed;
      if (child) followed += FollowFrom(child.Get(), shape);
    }
  }
  return followed;
}

}  // namespace

comrt::ComPtr<IzelStorageEx> OpenStore(const std::string& index_path) {
  comrt::ComPtr<IzelStorageEx> storage = NewPersistentStorage();
  Check(PersistFileOf(storage.Get())->Load(Wide(index_path).c_str(), 0), "Load of the index");
  return storage;
}

comrt::ComPtr<IzelStorageEx> LoadWholeStore(const std::string& index_path) {
  comrt::ComPtr<IzelStorageEx> storage = OpenStore(index_path);
  for (const GUID& id : ClassIds(storage.Get())) {
    comrt::ComPtr<IzelClass> clazz;
    Check(storage->GetClass(id, clazz.Out()), "GetClass");
    comrt::ComPtr<IzelEnumAttributeID> metas;
    Check(clazz->EnumMetaAttributes(metas.Out()), "EnumMetaAttributes");
  }
  return storage;
}

void MarkEveryClassChanged(IzelStorageEx* storage, int round) {
  // Rounds of different parity give different texts, so a caller should pass consecutive rounds;
  // two even ones in a row would set the same text again.
  const char16_t* text =
      round % 2 ? u"changed for the benchmark (b)" : u"changed for the benchmark (a)";
  for (const GUID& id : ClassIds(storage)) {
    Check(ClassExOf(storage, id)->SetDescription(text), "SetDescription");
  }
}

void SaveStore(IzelStorageEx* storage, const std::string& index_path) {
  Check(PersistFileOf(storage)->Save(Wide(index_path).c_str(), TRUE), "Save");
}

comrt::ComPtr<IzelStorage> LoadTemporaryStore(const std::string& path) {
  comrt::ComPtr<IzelStorage> storage = NewTemporaryStorage();
  Check(PersistFileOf(storage.Get())->Load(Wide(path).c_str(), 0), "Load of the temporary store");
  return storage;
}

void SaveTemporaryStore(IzelStorage* storage, const std::string& path) {
  Check(PersistFileOf(storage)->Save(Wide(path).c_str(), FALSE), "Save of the temporary store");
}

// Also counts the folder's own entries. In a chain of four, the root entry plus four GetReference
// calls, the last one null, make 5; the reference shape has 62,500 such chains, hence 312,500.
std::size_t FollowEveryReference(IzelStorageEx* storage, const StoreShape& shape) {
  std::size_t followed = 0;
  for (int index = 0; index < shape.classes; ++index) {
    comrt::ComPtr<IzelClass> folder;
    Check(storage->GetClass(FolderClassId(index), folder.Out()), "GetClass");
    for (const auto& root : ReferenceArray(folder.Get(), kFolderItemsId)) {
      ++followed;
      if (root) followed += FollowFrom(root.Get(), shape);
    }
  }
  return followed;
}

LONG NextNeoId(IzelStorageEx* storage) {
  comrt::ComPtr<IzelIdAllocator> allocator;
  Check(storage->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()),
        "QueryInterface(IzelIdAllocator)");
  LONG neo_id = 0;
  Check(allocator->GetNextNeoID(0, 0, &neo_id), "GetNextNeoID");
  return neo_id;
}

ULONG NextAttributeId(IzelStorageEx* storage, int index) {
  comrt::ComPtr<IzelIdAllocator> allocator;
  Check(storage->QueryInterface(IID_IzelIdAllocator, allocator.OutVoid()),
        "QueryInterface(IzelIdAllocator)");
  ULONG aid = 0;
  // The class is named by its neo id here, not its GUID: index 2 asks for neo id 24.
  Check(allocator->GetNextAttributeID(0, ItemNeoId(index), &aid), "GetNextAttributeID");
  return aid;
}

}  // namespace zelbench
