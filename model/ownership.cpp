// The owned-object table of a class: making objects, adopting them with
// everything they name, and releasing them.
//
// An object is owned either by a table (its home class) or, before it has a
// home, by the holder whose reference value names it; an object without a
// home keeps what it names alive through its own records. Adoption moves a
// whole subtree from the second state into the table, all or nothing, and
// release moves a subtree back out: the released object keeps the objects
// its references own. Both walk the subtree iteratively and never visit an
// object twice, so references that form a cycle end the walk instead of
// recursing without end. An object that the class's file names from two
// references stays in the table, with what it names, while the class's
// values or an owned object that stays still lead to it (StayingWith).
#include <atomic>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "comrt/runtime.h"
#include "model/class.h"
#include "model/object.h"
#include "model/object_table.h"
#include "model/reference_values.h"

namespace zelxml {
namespace {

// The objects that object's records keep alive, pushed onto pending.
void PushHeldObjects(ZelXmlObject* object, std::vector<ZelXmlObject*>* pending) {
  for (const auto& record : object->MutableValues()) {
    if (!record->HoldsCellReferences()) continue;
    reference_ops::ForEachCell(*record, [pending](const ReferenceCell& cell) {
      if (cell.object) pending->push_back(CellObject(cell.object));
    });
  }
}

// Whether object may name another object through the references its list
// holds.
bool HoldsObjects(ZelXmlObject* object) {
  const ValueList& values = object->Values();
  return values.HoldsCellReferences() && !values.empty();
}

// Whether object may enter a class of storage: it has no home and names no
// other storage. Its id must not be held by the class's table either, which
// the table's Insert refuses.
bool IsFreeFor(const ZelXmlObject* object, const StorageLink* storage) {
  if (object->HomeClass()) return false;
  return !object->Storage() || object->Storage() == storage;
}

// Enters object into owned, makes home its home class and puts it into
// storage; *entered_storage tells whether the storage took it only now. On
// failure nothing has changed.
HRESULT Enter(ZelXmlObject* object, ZelXmlClass* home, ObjectTable* owned, StorageLink* storage,
              bool* entered_storage) {
  HRESULT hr = owned->Insert(object);
  if (hr != S_OK) return hr == S_FALSE ? E_FAIL : hr;  // S_FALSE: the id is held already
  hr = object->SetHomeClass(home);
  if (SUCCEEDED(hr)) {
    const bool had_storage = object->Storage() != nullptr;
    hr = storage->AddObject(object);
    if (SUCCEEDED(hr)) {
      *entered_storage = !had_storage;
      return S_OK;
    }
    object->SetHomeClass(nullptr);
  }
  owned->Take(object->ObjectId());
  return hr;
}

}  // namespace

std::uint64_t ZelXmlClass::NewOwnedGeneration() {
  // Classes of different storages may live on different threads.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

HRESULT ZelXmlClass::MakeObject(REFGUID id, bool copy_values, comrt::ComPtr<ZelXmlObject>* object) {
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  GUID object_id = id;
  if (IsNullGuid(object_id)) {
    hr = UuidCreate(&object_id);
    if (FAILED(hr)) return hr;
  }
  comrt::ComPtr<ZelXmlObject> made;
  // The area takes what the object is expected to hold: the class's values
  // for a copy of them, else what the last object read held.
  const std::uint32_t area =
      copy_values || object_area_ == 0 ? values_.PayloadBytes() : object_area_;
  hr = ZelXmlObject::Make(ObjectRoot(), area, &made);
  if (FAILED(hr)) return hr;
  hr = made->InitObject(this, object_id, copy_values ? &values_ : nullptr, this);
  if (FAILED(hr)) return hr;
  *object = std::move(made);
  return S_OK;
}

ZelXmlObject* ZelXmlClass::LookupOwned(REFGUID id) const { return owned_.Find(id); }

HRESULT ZelXmlClass::FindOwnedObject(REFGUID id, IzelObject** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  HRESULT hr = EnsureLoaded();
  if (FAILED(hr)) return hr;
  *object = LookupOwned(id);
  return *object ? S_OK : E_FAIL;
}

HRESULT ZelXmlClass::AdoptObject(IzelObject* object) {
  comrt::ComPtr<ZelXmlObject> found;
  if (!object || FAILED(QueryModuleObject(object, &found))) return E_FAIL;
  return AdoptObject(found.Get());
}

HRESULT ZelXmlClass::AdoptObject(ZelXmlObject* object) {
  if (!object) return E_FAIL;
  ZelXmlObject* const roots[] = {object};
  return AdoptObjects(roots);
}

HRESULT ZelXmlClass::AdoptObjects(std::span<ZelXmlObject* const> roots) {
  if (roots.empty()) return S_OK;
  StorageLink* storage = Storage();
  if (!storage) return E_FAIL;

  // A lone object that names no other (every object a load reads: its values
  // come after it is adopted) is its whole subtree and needs no walk.
  // Enter refuses an id the table holds and changes nothing when it fails.
  if (roots.size() == 1 && roots[0] && !HoldsObjects(roots[0])) {
    if (!IsFreeFor(roots[0], storage)) return E_FAIL;
    bool entered_storage = false;
    HRESULT hr = Enter(roots[0], this, &owned_, storage, &entered_storage);
    if (FAILED(hr)) return hr;
    OwnedTableChanged();
    changed_ = true;
    return S_OK;
  }

  // First every object of the subtrees is checked; nothing changes yet.
  std::vector<ZelXmlObject*> adoptees;
  try {
    std::vector<ZelXmlObject*> pending(roots.rbegin(), roots.rend());
    std::unordered_set<const ZelXmlObject*> seen;
    while (!pending.empty()) {
      ZelXmlObject* next = pending.back();
      pending.pop_back();
      if (!next || !seen.insert(next).second) return E_FAIL;
      if (!IsFreeFor(next, storage) || owned_.Find(next->ObjectId())) return E_FAIL;
      adoptees.push_back(next);
      PushHeldObjects(next, &pending);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  // Then each enters the table and the storage; a refusal undoes them all.
  struct Entered {
    ZelXmlObject* object;
    bool entered_storage;  // AddObject put it into the storage's table
  };
  std::vector<Entered> entered;
  OwnedTableChanged();
  auto undo = [&] {
    for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
      if (it->entered_storage) storage->DropObject(it->object);
      it->object->SetHomeClass(nullptr);
      owned_.Take(it->object->ObjectId());
    }
  };
  HRESULT hr = S_OK;
  try {
    entered.reserve(adoptees.size());
    for (ZelXmlObject* object : adoptees) {
      // Two objects of the subtree that share one id fail here.
      bool entered_storage = false;
      hr = Enter(object, this, &owned_, storage, &entered_storage);
      if (FAILED(hr)) break;
      entered.push_back({object, entered_storage});
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    undo();
    return hr;
  }
  changed_ = true;
  // The table holds every object now; the lists give their references back.
  for (ZelXmlObject* object : adoptees) object->MutableValues().DropCellReferences();
  return S_OK;
}

namespace {

// Pushes the table's objects that the reference values of values name.
void PushNamedObjects(ValueList& values, const ZelXmlClass& table,
                      std::vector<ZelXmlObject*>* pending) {
  for (RecordView record : values) {
    reference_ops::ForEachCell(record, [&](const ReferenceCell& cell) {
      if (ZelXmlObject* named = table.LookupOwned(cell.object_id)) pending->push_back(named);
    });
  }
}

}  // namespace

// The objects that would leave with root are those its references reach
// through the table (reached). Of them, those that the class's values, or an
// owned object outside reached, still lead to stay, and so does every object
// they name. Only a file that names an object twice can make one stay. May
// throw std::bad_alloc.
ZelXmlClass::ObjectSet ZelXmlClass::StayingWith(ZelXmlObject* root, const ZelXmlObject* stays) {
  ObjectSet reached;
  bool named_twice = false;
  std::vector<ZelXmlObject*> pending{root};
  while (!pending.empty()) {
    ZelXmlObject* next = pending.back();
    pending.pop_back();
    if (next == stays || !reached.insert(next).second) continue;
    named_twice = named_twice || naming_.NamedTwice(next->ObjectId());
    PushNamedObjects(next->MutableValues(), *this, &pending);
  }
  ObjectSet staying;
  if (!named_twice) return staying;
  PushNamedObjects(values_, *this, &pending);
  for (const auto& [id, object] : owned_) {
    if (!reached.count(object.Get())) PushNamedObjects(object->MutableValues(), *this, &pending);
  }
  while (!pending.empty()) {
    ZelXmlObject* next = pending.back();
    pending.pop_back();
    if (!reached.count(next) || !staying.insert(next).second) continue;
    PushNamedObjects(next->MutableValues(), *this, &pending);
  }
  return staying;
}

HRESULT ZelXmlClass::ReleaseOwnedObject(REFGUID id, const ZelXmlObject* stays) {
  ZelXmlObject* root = IsNullGuid(id) ? nullptr : LookupOwned(id);
  if (!root || root == stays) return S_FALSE;
  ObjectSet staying;
  if (naming_.AnyNamedTwice()) {
    try {
      staying = StayingWith(root, stays);
    } catch (const std::bad_alloc&) {
      return S_FALSE;  // nothing leaves that might still be named
    }
    if (staying.count(root)) return S_FALSE;
  }
  StorageLink* storage = Storage();
  // Released objects stay alive until the whole subtree is out, so that none
  // goes while another still names it.
  std::vector<comrt::ComPtr<ZelXmlObject>> released;
  std::vector<ZelXmlObject*> pending;
  try {
    pending.push_back(root);
    while (!pending.empty()) {
      ZelXmlObject* next = pending.back();
      pending.pop_back();
      if (owned_.Find(next->ObjectId()) != next || next == stays || staying.count(next)) {
        continue;
      }
      released.emplace_back();  // the room first: taking the entry cannot fail
      released.back() = owned_.Take(next->ObjectId());
      OwnedTableChanged();
      next->SetHomeClass(nullptr);
      changed_ = true;
      if (storage) storage->DropObject(next);
      // The object keeps what its references own; an object that left
      // already (a cycle), the holder that stays, and an object that the
      // file still names (StayingWith) are not kept: their cells keep the id
      // only. A record whose cells
      // cannot be brought up to date forgets its cached objects, which then
      // stay in the table, instead of keeping objects it cannot vouch for.
      ValueList& values = next->MutableValues();
      for (RecordView record : values) {
        if (FAILED(reference_ops::Refresh(record, this, nullptr, stays, &staying))) {
          record.ForgetCachedObjects();
        }
      }
      if (FAILED(values.TakeCellReferences())) {
        for (RecordView record : values) record.ForgetCachedObjects();
      }
      PushHeldObjects(next, &pending);
    }
  } catch (const std::bad_alloc&) {
    // What has left so far keeps what it holds; the rest stays in the table.
  }
  return S_OK;
}

HRESULT ZelXmlClass::CopyValuesOf(ZelXmlClass* base) {
  if (!base || base == this) return E_INVALIDARG;
  for (const auto& record : base->values_) {
    HRESULT hr = reference_ops::Refresh(*record, base);
    if (FAILED(hr)) return hr;
    CopyContext context;
    context.new_owner = this;
    context.copier = DeepObjectCopier();
    ValueRecord copy;
    hr = CopyValue(*record, context, &copy);
    if (FAILED(hr)) return hr;
    hr = AddValue(std::move(copy));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void ZelXmlClass::ReleaseAllOwned() {
  while (!owned_.empty()) {
    const GUID id = (*owned_.begin()).first;
    if (ReleaseOwnedObject(id) != S_OK) {
      owned_.Take(id);
      OwnedTableChanged();
    }
  }
}

}  // namespace zelxml
