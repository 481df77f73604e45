/*
 * Reads through a storage and throws the results away, apart from counts of the ids it met.
 * Storage feeds in the classes and objects that the storage lists; Class and Values put further
 * objects, classes among them, on one queue, and Drain works it off until nothing new turns up.
 * Sets of ids already seen end cycles of references and base classes, and a set of storage
 * pointers does the same for base storages. Texts are freed where they are read, and interface
 * pointers are held by ComPtr, so the walk keeps no reference once it ends.
 */
#include "fuzz/store_walk.h"

#include <deque>
#include <set>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/runtime.h"
#include "model/dce_guid_less.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

// Base chains and base-storage nesting are followed this deep at most.
constexpr int kMaxDepth = 64;

// Good for one walk: the seen sets are not cleared, so a second call of Storage would skip
// whatever the first reached. Base storages share the sets, which is why a class id met again in a
// base is not walked twice.
class Walker {
 public:
  explicit Walker(ULONG max_items_read) : max_items_read_(max_items_read) {}
  void Storage(IzelStorage* storage, int depth);
  WalkCounts Counts() const { return {seen_classes_.size(), seen_objects_.size()}; }

 private:
  void Class(IzelClass* clazz);
  void MetaAttribute(IzelMetaAttribute* meta);
  void Object(IzelObject* object);
  void Values(IzelObject* object, ULONG aid);
  void Enumeration(IzelEnumerationEx* enumeration);
  void Drain();

  // Keyed by id, not by pointer: of two objects that report the same id only the first one met is
  // walked.
  std::set<GUID, zelxml::DceGuidLess> seen_objects_;
  std::set<GUID, zelxml::DceGuidLess> seen_classes_;
  std::set<IzelStorage*> seen_storages_;
  // Each entry holds a reference, so an object stays alive here after the value or array that
  // named it has been let go.
  std::deque<ComPtr<IzelObject>> pending_;
  const ULONG max_items_read_;
};

// The caller owns the texts that getters hand out. A null text is fine, since CoTaskMemFree
// ignores it.
void FreeText(LPOLESTR text) { CoTaskMemFree(text); }

// Copies the ids out before the first is used, so that calls made for one id cannot disturb the
// enumeration of the rest. A null enumerator gives an empty list, so callers need not test for
// one.
std::vector<GUID> AllIds(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID id;
  while (ids && ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<ULONG> AllIds(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id;
  while (ids && ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

// Reads an array with the getter: first its size, then at most max_items of
// its items.
template <class T, class Getter>
void ReadArray(ULONG max_items, Getter get) {
  ULONG fetched = 0;
  // A getter that refuses the attribute, for instance because of its type, ends here before
  // anything is allocated.
  if (FAILED(get(0, nullptr, &fetched))) return;
  // The claimed size is not trusted with an allocation: a claim of 10000 items under a limit of
  // 4096 allocates and asks for 4096.
  ULONG count = fetched < max_items ? fetched : max_items;
  std::vector<T> items(count);
  get(count, items.data(), &fetched);
}

// The scalars read here are dropped. Only results that carry ownership matter: texts are freed,
// and referenced objects go to the queue.
void Walker::Values(IzelObject* object, ULONG aid) {
  LONG i32;
  object->GetI32(aid, &i32);
  ULONG u32;
  object->GetU32(aid, &u32);
  double f64;
  object->GetF64(aid, &f64);
  GUID guid;
  object->GetGuid(aid, &guid);
  LPOLESTR text = nullptr;
  if (SUCCEEDED(object->GetString(aid, &text))) FreeText(text);
  ComPtr<IzelBlob> blob;
  object->GetBlob(aid, blob.Out());
  ComPtr<IzelObject> target;
  if (object->GetReference(aid, target.Out()) == S_OK && target) pending_.push_back(target);

  ReadArray<LONG>(max_items_read_,
                  [&](ULONG n, LONG* v, ULONG* f) { return object->GetI32Array(aid, n, v, f); });
  ReadArray<ULONG>(max_items_read_,
                   [&](ULONG n, ULONG* v, ULONG* f) { return object->GetU32Array(aid, n, v, f); });
  ReadArray<double>(max_items_read_, [&](ULONG n, double* v, ULONG* f) {
    return object->GetF64Array(aid, n, v, f);
  });
  ReadArray<GUID>(max_items_read_,
                  [&](ULONG n, GUID* v, ULONG* f) { return object->GetGuidArray(aid, n, v, f); });
  ReadArray<LPOLESTR>(max_items_read_, [&](ULONG n, LPOLESTR* v, ULONG* f) {
    HRESULT hr = object->GetStringArray(aid, n, v, f);
    // The size call passes a null buffer and has nothing to free. In the second call both bounds
    // count: *f leaves out slots that were not filled, and n keeps the loop inside the buffer
    // should *f be larger.
    if (SUCCEEDED(hr) && v) {
      for (ULONG i = 0; i < n && i < *f; ++i) FreeText(v[i]);
    }
    return hr;
  });
  ReadArray<IzelObject*>(max_items_read_, [&](ULONG n, IzelObject** v, ULONG* f) {
    // Cleared first, so that the loop below may attach each slot whatever the status was; unfilled
    // slots stay null. Attach takes over the reference the getter gave and adds none. In the size
    // call n is 0, and the null buffer is not touched.
    for (ULONG i = 0; i < n; ++i) v[i] = nullptr;
    HRESULT hr = object->GetReferenceArray(aid, n, v, f);
    for (ULONG i = 0; i < n; ++i) {
      ComPtr<IzelObject> held;
      held.Attach(v[i]);
      if (held) pending_.push_back(std::move(held));
    }
    return hr;
  });
}

void Walker::Object(IzelObject* object) {
  GUID id;
  if (FAILED(object->GetID(&id))) return;
  // Tests and marks in one step, before the values are read. An object that refers back to itself
  // is queued once more and then ends here.
  if (!seen_objects_.insert(id).second) return;
  ComPtr<IzelClass> clazz;
  // A direct call, yet no deep recursion: Class queues its base and itself instead of walking
  // them.
  if (SUCCEEDED(object->GetClass(clazz.Out())) && clazz) Class(clazz.Get());
  ULONG access;
  object->GetAccess(&access);
  ComPtr<IzelEnumAttributeID> ids;
  if (FAILED(object->EnumAttributes(ids.Out()))) return;
  for (ULONG aid : AllIds(ids.Get())) Values(object, aid);
}

void Walker::MetaAttribute(IzelMetaAttribute* meta) {
  ULONG id;
  meta->GetID(&id);
  LPOLESTR text = nullptr;
  if (SUCCEEDED(meta->GetName(&text))) FreeText(text);
  zelAttributeType type;
  meta->GetType(&type);
  zelAttributeStorage storage;
  meta->GetStorage(&storage);
  ComPtr<IzelMetaAttributeEx> ex;
  if (FAILED(meta->QueryInterface(IID_IzelMetaAttributeEx, ex.OutVoid()))) return;
  GUID guid;
  ex->GetReferenceType(&guid);
  ex->GetEnumerationType(&guid);
  // Still holds the name freed above. Without the reset, a getter that succeeded without writing
  // would have that name freed a second time.
  text = nullptr;
  if (SUCCEEDED(ex->GetDescription(&text))) FreeText(text);
  ex->IsIndexed();
  ULONG aid;
  ex->GetPossibilities(&aid);
  ex->GetDefault(&aid);
  LONG version;
  ex->GetVersionAdded(&version);
  ex->GetVersionRemoved(&version);
  ReadArray<zelClient>(max_items_read_,
                       [&](ULONG n, zelClient* v, ULONG* f) { return ex->GetClients(n, v, f); });
}

void Walker::Class(IzelClass* clazz) {
  GUID id;
  // Uses a set apart from seen_objects_, so that having been here does not stop the later walk of
  // the same class as an object.
  if (FAILED(clazz->GetID(&id)) || !seen_classes_.insert(id).second) return;
  LPOLESTR text = nullptr;
  if (SUCCEEDED(clazz->GetName(&text))) FreeText(text);
  // The base chain, which the class's own walk reaches one step at a time.
  ComPtr<IzelClass> base;
  if (clazz->GetBaseClass(base.Out()) == S_OK && base) {
    // Queued as an object; Drain asks it for IzelClass and so comes back to Class for the next
    // base.
    pending_.push_back(ComPtr<IzelObject>(base.Get()));
  }
  ComPtr<IzelEnumAttributeID> metas;
  if (SUCCEEDED(clazz->EnumMetaAttributes(metas.Out()))) {
    for (ULONG aid : AllIds(metas.Get())) {
      ComPtr<IzelMetaAttribute> meta;
      if (SUCCEEDED(clazz->GetMetaAttribute(aid, meta.Out())) && meta) MetaAttribute(meta.Get());
    }
  }
  ComPtr<IzelClassEx> ex;
  if (SUCCEEDED(clazz->QueryInterface(IID_IzelClassEx, ex.OutVoid()))) {
    text = nullptr;
    if (SUCCEEDED(ex->GetDescription(&text))) FreeText(text);
    LONG number;
    ex->GetNeoID(&number);
    ex->GetVersionAdded(&number);
    ex->GetVersionRemoved(&number);
    zelLocality locality;
    ex->GetLocality(&locality);
  }
  // A class is an object too: its values and, through them, its objects.
  pending_.push_back(ComPtr<IzelObject>(clazz));
}

// Keeps no set of seen ids, since nothing read here leads on to further objects.
void Walker::Enumeration(IzelEnumerationEx* enumeration) {
  GUID id;
  enumeration->GetID(&id);
  LPOLESTR text = nullptr;
  if (SUCCEEDED(enumeration->GetName(&text))) FreeText(text);
  zelLocality locality;
  enumeration->GetLocality(&locality);
  ComPtr<IEnumString> names;
  if (FAILED(enumeration->EnumNames(names.Out())) || !names) return;
  LPOLESTR name = nullptr;
  while (names->Next(1, &name, nullptr) == S_OK) {
    LONG value;
    enumeration->GetMemberValue(name, &value);
    // Freed only now, because the lookup above needs the name.
    FreeText(name);
    name = nullptr;
  }
}

void Walker::Drain() {
  // Objects are walked from a queue, not by recursion, so that long chains
  // of references cannot exhaust the stack.
  while (!pending_.empty()) {
    // Taken out before the walk, which appends to the same queue.
    ComPtr<IzelObject> next = std::move(pending_.front());
    pending_.pop_front();
    ComPtr<IzelClass> as_class;
    // Classes and plain objects share the queue; a plain object fails this query and goes straight
    // to Object.
    if (SUCCEEDED(next->QueryInterface(IID_IzelClass, as_class.OutVoid()))) {
      Class(as_class.Get());  // once per class id
    }
    Object(next.Get());
  }
}

void Walker::Storage(IzelStorage* storage, int depth) {
  // Marked before its bases are visited, so storages that name each other as bases come to an end.
  // The depth limit also stops a chain in which each pointer is new: with the first storage at
  // depth 0, levels 0 to 64 are walked.
  if (depth > kMaxDepth || !seen_storages_.insert(storage).second) return;
  ComPtr<IzelEnumID> classes;
  if (SUCCEEDED(storage->EnumClasses(nullptr, classes.Out()))) {
    for (const GUID& id : AllIds(classes.Get())) {
      ComPtr<IzelClass> clazz;
      if (SUCCEEDED(storage->GetClass(id, clazz.Out())) && clazz) Class(clazz.Get());
      // Emptied after each class, so the queue holds no more than what one class leads to.
      Drain();
    }
  }
  ComPtr<IzelEnumID> objects;
  if (SUCCEEDED(storage->EnumObjects(nullptr, objects.Out()))) {
    for (const GUID& id : AllIds(objects.Get())) {
      ComPtr<IzelObject> object;
      if (SUCCEEDED(storage->GetObject(id, object.Out())) && object) pending_.push_back(object);
      Drain();
    }
  }
  LPOLESTR text = nullptr;
  if (SUCCEEDED(storage->GetURL(&text))) FreeText(text);

  ComPtr<IzelGeneratorInfo> generator;
  if (SUCCEEDED(storage->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid()))) {
    using Getter = HRESULT (IzelGeneratorInfo::*)(LPOLESTR*);
    const Getter getters[] = {
        &IzelGeneratorInfo::GetSourceFilename, &IzelGeneratorInfo::GetHeaderFilename,
        &IzelGeneratorInfo::GetConstantsFilename, &IzelGeneratorInfo::GetLibraryFilename,
        &IzelGeneratorInfo::GetPrefix};
    for (auto getter : getters) {
      text = nullptr;
      if (SUCCEEDED((generator.Get()->*getter)(&text))) FreeText(text);
    }
  }
  ComPtr<IzelStorageEx> ex;
  // Version, enumerations and base storages exist only behind this interface; a storage without it
  // is done here.
  if (FAILED(storage->QueryInterface(IID_IzelStorageEx, ex.OutVoid()))) return;
  LONG version;
  ex->GetVersion(&version);
  GUID id;
  ex->GetID(&id);
  ComPtr<IzelEnumID> enumerations;
  if (SUCCEEDED(ex->EnumEnumerations(enumerations.Out()))) {
    for (const GUID& eid : AllIds(enumerations.Get())) {
      ComPtr<IzelEnumerationEx> enumeration;
      if (SUCCEEDED(ex->GetEnumeration(eid, enumeration.Out())) && enumeration) {
        Enumeration(enumeration.Get());
      }
    }
  }
  ComPtr<IzelEnumStorageEx> bases;
  if (SUCCEEDED(ex->EnumBaseStorageEx(bases.Out())) && bases) {
    IzelStorageEx* base = nullptr;
    while (bases->Next(1, &base, nullptr) == S_OK) {
      ComPtr<IzelStorageEx> held;
      // Next hands over a reference, which Attach takes without adding one. Bases are walked by
      // recursion, unlike objects, because kMaxDepth bounds the nesting.
      held.Attach(base);
      Storage(held.Get(), depth + 1);
    }
  }
}

}  // namespace

// The storage must not be null. Each call starts with empty sets, so the counts cover this storage
// and its bases alone.
WalkCounts WalkStorage(IzelStorage* storage, ULONG max_items_read) {
  Walker walker(max_items_read);
  walker.Storage(storage, 0);
  return walker.Counts();
}

}  // namespace zelfuzz
