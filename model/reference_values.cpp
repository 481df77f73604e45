#include "model/reference_values.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/class.h"
#include "model/object.h"

namespace zelxml::reference_ops {
namespace {

using Objects = std::vector<comrt::ComPtr<ZelXmlObject>>;
using ObjectSet = std::unordered_set<const ZelXmlObject*>;

// What the table holds under id, as a cell keeps it.
IzelObject* TableObject(ZelXmlClass* table, REFGUID id, const ZelXmlObject* excluded,
                        const ObjectSet* staying) {
  if (!table || IsNullGuid(id)) return nullptr;
  ZelXmlObject* found = table->LookupOwned(id);
  if (found == excluded || (staying && staying->count(found))) return nullptr;
  return found;
}

// A record of a holder that keeps what it names. The mode belongs to the
// holder's whole list, which the holding object switches (HoldWhatItNames);
// a holder without a table is always an object.
HRESULT PrepareHeld(RecordView& record, const ReferenceHolder& holder) {
  if (record.HoldsCellReferences()) return S_OK;
  if (!holder.self) return E_UNEXPECTED;
  return holder.self->HoldWhatItNames();
}

// E_FAIL when object may not be kept by holder: it has a home class, or
// following held references from it comes back to holder (a cycle of
// counted references). *cleared holds the objects from which no walk leads
// back to holder; it is shared by the checks of one array, so that each
// object is walked once however many elements reach it. May throw
// std::bad_alloc.
HRESULT CheckHoldable(ZelXmlObject* object, const ZelXmlObject* holder, ObjectSet* cleared) {
  if (object->HomeClass()) return E_FAIL;
  if (!holder) return S_OK;
  std::vector<ZelXmlObject*> pending{object};
  while (!pending.empty()) {
    ZelXmlObject* next = pending.back();
    pending.pop_back();
    if (next == holder) return E_FAIL;
    if (!cleared->insert(next).second) continue;
    for (const auto& record : next->MutableValues()) {
      if (!record->HoldsCellReferences()) continue;
      ForEachCell(*record, [&](const ReferenceCell& cell) {
        if (cell.object) pending.push_back(CellObject(cell.object));
      });
    }
  }
  return S_OK;
}

// The module objects behind the elements, null elements kept as null, and
// the set of them (*distinct). E_INVALIDARG for a foreign object, E_FAIL for
// an object given twice.
HRESULT QueryElements(ULONG count, IzelObject* const* elements, Objects* objects,
                      ObjectSet* distinct) {
  objects->resize(count);
  distinct->reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    if (!elements[i]) continue;
    HRESULT hr = QueryModuleObject(elements[i], &(*objects)[i]);
    if (FAILED(hr)) return hr;
    if (!distinct->insert((*objects)[i].Get()).second) return E_FAIL;
  }
  return S_OK;
}

ReferenceCell CellFor(ZelXmlObject* object) {
  if (!object) return ReferenceCell();
  return {object->ObjectId(), object};
}

HRESULT SetInTable(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* fresh) {
  HRESULT hr = Refresh(record, holder.table);
  if (FAILED(hr)) return hr;
  ReferenceCell old;
  record.ReadReferenceCell(nullptr, &old);
  ZelXmlObject* old_object = CellObject(old.object);
  if (fresh && fresh == old_object) return S_OK;
  if (fresh) {
    hr = holder.table->AdoptObject(fresh);
    if (FAILED(hr)) return hr;
  }
  hr = record.WriteReferenceCell(CellFor(fresh));
  if (FAILED(hr)) {
    if (fresh) holder.table->ReleaseOwnedObject(fresh->ObjectId(), holder.self);
    return hr;
  }
  if (old_object) holder.table->ReleaseOwnedObject(old.object_id, holder.self);
  return S_OK;
}

HRESULT SetHeld(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* fresh) {
  HRESULT hr = PrepareHeld(record, holder);
  if (FAILED(hr)) return hr;
  if (fresh) {
    ObjectSet cleared;
    hr = CheckHoldable(fresh, holder.self, &cleared);
    if (FAILED(hr)) return hr;
  }
  return record.WriteReferenceCell(CellFor(fresh));
}

// The old objects that the new value no longer names are released in the
// order of their cells, the new ones adopted in the order given; both are
// told apart through sets, so a set costs time in proportion to the two
// lengths.
HRESULT SetArrayInTable(RecordView& record, const ReferenceHolder& holder, const Objects& fresh,
                        const ObjectSet& fresh_set) {
  HRESULT hr = Refresh(record, holder.table);
  if (FAILED(hr)) return hr;
  std::vector<GUID> released;
  std::vector<ZelXmlObject*> adopted;
  std::vector<ReferenceCell> cells;
  cells.reserve(fresh.size());
  for (const auto& object : fresh) cells.push_back(CellFor(object.Get()));
  ObjectSet old_set;
  ForEachCell(record, [&](const ReferenceCell& cell) {
    if (!cell.object) return;
    old_set.insert(CellObject(cell.object));
    if (!fresh_set.count(CellObject(cell.object))) released.push_back(cell.object_id);
  });
  for (const auto& object : fresh) {
    if (object && !old_set.count(object.Get())) adopted.push_back(object.Get());
  }
  hr = holder.table->AdoptObjects(adopted);
  if (FAILED(hr)) return hr;
  hr = record.WriteArray(std::move(cells));
  if (FAILED(hr)) {
    for (ZelXmlObject* object : adopted) {
      holder.table->ReleaseOwnedObject(object->ObjectId(), holder.self);
    }
    return hr;
  }
  for (const GUID& id : released) holder.table->ReleaseOwnedObject(id, holder.self);
  return S_OK;
}

HRESULT SetArrayHeld(RecordView& record, const ReferenceHolder& holder, const Objects& fresh) {
  HRESULT hr = PrepareHeld(record, holder);
  if (FAILED(hr)) return hr;
  std::vector<ReferenceCell> cells;
  cells.reserve(fresh.size());
  ObjectSet cleared;
  for (const auto& object : fresh) {
    if (object) {
      hr = CheckHoldable(object.Get(), holder.self, &cleared);
      if (FAILED(hr)) return hr;
    }
    cells.push_back(CellFor(object.Get()));
  }
  return record.WriteArray(std::move(cells));
}

// An append adopts the object on its own: the old cells are neither read
// nor resolved, since the table decides ownership (an object that this
// array names already is in the table, so its adoption fails). The cells
// are resolved by the next read that needs their objects, as after any
// change of the table.
HRESULT AppendInTable(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* fresh) {
  if (fresh) {
    HRESULT hr = holder.table->AdoptObject(fresh);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = record.AppendElement(CellFor(fresh));
  if (FAILED(hr) && fresh) holder.table->ReleaseOwnedObject(fresh->ObjectId(), holder.self);
  return hr;
}

// A held record's cells name their objects exactly, so an object given a
// second time is found among them; that look costs a pass over the array,
// the one part of an append to a holder without a home class that is not
// constant.
HRESULT AppendHeld(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* fresh) {
  HRESULT hr = PrepareHeld(record, holder);
  if (FAILED(hr)) return hr;
  if (fresh) {
    std::span<const ReferenceCell> cells;
    record.ViewArray(&cells);
    const IzelObject* given = fresh;
    if (std::any_of(cells.begin(), cells.end(),
                    [given](const ReferenceCell& cell) { return cell.object == given; })) {
      return E_FAIL;
    }
    ObjectSet cleared;
    hr = CheckHoldable(fresh, holder.self, &cleared);
    if (FAILED(hr)) return hr;
  }
  return record.AppendElement(CellFor(fresh));
}

// The cells name objects of the table by id; an object that the table does
// not hold is named by none of them as they read. The object is released,
// after its cell has gone, unless a later cell of the array still names it.
HRESULT RemoveInTable(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* object) {
  if (object && holder.table->LookupOwned(object->ObjectId()) != object) {
    return ZEL_E_OBJECTNOTFOUND;
  }
  const GUID id = object ? object->ObjectId() : GUID_NULL;
  auto names = [&id](const ReferenceCell& cell) { return cell.object_id == id; };
  std::span<const ReferenceCell> cells;
  record.ViewArray(&cells);
  const auto found = std::find_if(cells.begin(), cells.end(), names);
  if (found == cells.end()) return ZEL_E_OBJECTNOTFOUND;
  const bool named_again = object && std::any_of(found + 1, cells.end(), names);
  HRESULT hr = record.EraseElement<ReferenceCell>(static_cast<std::size_t>(found - cells.begin()));
  if (FAILED(hr)) return hr;
  if (object && !named_again) holder.table->ReleaseOwnedObject(id, holder.self);
  return S_OK;
}

// A held cell names its object exactly; the erase gives back its reference.
HRESULT RemoveHeld(RecordView& record, const ReferenceHolder& holder, ZelXmlObject* object) {
  HRESULT hr = PrepareHeld(record, holder);
  if (FAILED(hr)) return hr;
  const IzelObject* given = object;
  std::span<const ReferenceCell> cells;
  record.ViewArray(&cells);
  const auto found = std::find_if(cells.begin(), cells.end(), [given](const ReferenceCell& cell) {
    return given ? cell.object == given : IsNullGuid(cell.object_id);
  });
  if (found == cells.end()) return ZEL_E_OBJECTNOTFOUND;
  return record.EraseElement<ReferenceCell>(static_cast<std::size_t>(found - cells.begin()));
}

// What Append and Remove share: the type test, the module object behind
// object (null for null; E_INVALIDARG for a foreign one), then edit on it.
template <class Edit>
HRESULT EditOneElement(RecordView& record, IzelObject* object, Edit edit) {
  if (record.Type() != zelReferenceArrayType) return ZEL_E_TYPEMISMATCH;
  comrt::ComPtr<ZelXmlObject> module_object;
  if (object) {
    HRESULT hr = QueryModuleObject(object, &module_object);
    if (FAILED(hr)) return hr;
  }
  try {
    return edit(module_object.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The cells of record set to what table holds (Refresh, without the check
// of the generation).
HRESULT RefreshCells(RecordView& record, ZelXmlClass* table, bool* resolved,
                     const ZelXmlObject* excluded, const ObjectSet* staying) {
  bool learnt = false;
  if (record.Type() == zelReferenceType) {
    ReferenceCell cell;
    HRESULT hr = record.ReadReferenceCell(nullptr, &cell);
    if (FAILED(hr)) return hr;
    IzelObject* truth = TableObject(table, cell.object_id, excluded, staying);
    if (truth == cell.object) return S_OK;
    learnt = !cell.object;
    hr = record.WriteReferenceCell({cell.object_id, truth});
    if (FAILED(hr)) return hr;
  } else if (record.Type() == zelReferenceArrayType) {
    std::span<const ReferenceCell> view;
    record.ViewArray(&view);
    bool stale = std::any_of(
        view.begin(), view.end(), [table, excluded, staying](const ReferenceCell& cell) {
          return TableObject(table, cell.object_id, excluded, staying) != cell.object;
        });
    if (!stale) return S_OK;
    std::vector<ReferenceCell> cells;
    try {
      cells.assign(view.begin(), view.end());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    for (ReferenceCell& cell : cells) {
      IzelObject* truth = TableObject(table, cell.object_id, excluded, staying);
      learnt = learnt || (!cell.object && truth);
      cell.object = truth;
    }
    HRESULT hr = record.WriteArray(std::move(cells));
    if (FAILED(hr)) return hr;
  }
  if (resolved && learnt) *resolved = true;
  return S_OK;
}

// Whether a refresh against table would leave record as it is: the record
// keeps what it names itself, or nothing has entered or left the table since
// its cells were checked against it, so every cell still holds the table's
// object.
bool KnownCurrent(const RecordView& record, const ZelXmlClass& table) {
  return record.HoldsCellReferences() || record.VerifiedGeneration() == table.OwnedGeneration();
}

// Whether the record's cells may be read as they are, as most reads through
// a table find them: PrepareForReading would change nothing.
bool ReadableAsIs(const RecordView& record, const ReferenceHolder& holder) {
  return holder.table && KnownCurrent(record, *holder.table);
}

// Brings the record's cells up to date before they are read: from the table,
// or, for a holder that keeps what it names, dropping untrusted caches.
HRESULT PrepareForReading(RecordView& record, const ReferenceHolder& holder, bool* resolved) {
  return holder.table ? Refresh(record, holder.table, resolved) : PrepareHeld(record, holder);
}

}  // namespace

HRESULT Refresh(RecordView& record, ZelXmlClass* table, bool* resolved,
                const ZelXmlObject* excluded, const ObjectSet* staying) {
  if (record.HoldsCellReferences()) return S_OK;
  const bool plain = table && !excluded && (!staying || staying->empty());
  if (plain && KnownCurrent(record, *table)) return S_OK;
  HRESULT hr = RefreshCells(record, table, resolved, excluded, staying);
  if (FAILED(hr)) return hr;
  if (plain) record.SetVerifiedGeneration(table->OwnedGeneration());
  return S_OK;
}

HRESULT Set(RecordView& record, const ReferenceHolder& holder, IzelObject* object) {
  if (record.Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  comrt::ComPtr<ZelXmlObject> fresh;
  if (object) {
    HRESULT hr = QueryModuleObject(object, &fresh);
    if (FAILED(hr)) return hr;
  }
  try {
    return holder.table ? SetInTable(record, holder, fresh.Get())
                        : SetHeld(record, holder, fresh.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SetArray(RecordView& record, const ReferenceHolder& holder, ULONG count,
                 IzelObject* const* objects) {
  if (record.Type() != zelReferenceArrayType) return ZEL_E_TYPEMISMATCH;
  if (count != 0 && !objects) return E_INVALIDARG;
  try {
    Objects fresh;
    ObjectSet fresh_set;
    HRESULT hr = QueryElements(count, objects, &fresh, &fresh_set);
    if (FAILED(hr)) return hr;
    return holder.table ? SetArrayInTable(record, holder, fresh, fresh_set)
                        : SetArrayHeld(record, holder, fresh);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT Append(RecordView& record, const ReferenceHolder& holder, IzelObject* object) {
  return EditOneElement(record, object, [&](ZelXmlObject* fresh) {
    return holder.table ? AppendInTable(record, holder, fresh) : AppendHeld(record, holder, fresh);
  });
}

HRESULT Remove(RecordView& record, const ReferenceHolder& holder, IzelObject* object) {
  return EditOneElement(record, object, [&](ZelXmlObject* named) {
    return holder.table ? RemoveInTable(record, holder, named) : RemoveHeld(record, holder, named);
  });
}

HRESULT Get(RecordView& record, const ReferenceHolder& holder, IzelObject** object,
            bool* resolved) {
  *object = nullptr;
  if (record.Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  if (!ReadableAsIs(record, holder)) {
    HRESULT hr = PrepareForReading(record, holder, resolved);
    if (FAILED(hr)) return hr;
  }
  const ReferenceCell cell = record.StoredCell();
  if (IsNullGuid(cell.object_id)) return S_OK;
  if (!cell.object) return E_FAIL;
  CellObject(cell.object)->AddRef();  // a ZelXmlObject: a direct call
  *object = cell.object;
  return S_OK;
}

HRESULT GetArray(RecordView& record, const ReferenceHolder& holder, ULONG count,
                 IzelObject** objects, ULONG* fetched, bool* resolved) {
  std::span<const ReferenceCell> cells;
  HRESULT hr = record.ViewArray(&cells);
  if (FAILED(hr)) return hr;
  if (count != 0 && !objects) return E_POINTER;
  *fetched = static_cast<ULONG>(cells.size());
  if (count == 0) return S_OK;
  if (!ReadableAsIs(record, holder)) {
    hr = PrepareForReading(record, holder, resolved);
    if (FAILED(hr)) return hr;
    record.ViewArray(&cells);
  }
  const std::size_t filled = std::min<std::size_t>(count, cells.size());
  for (std::size_t i = 0; i < filled; ++i) {
    objects[i] = cells[i].object;
    if (objects[i]) objects[i]->AddRef();
  }
  return S_OK;
}

void Clear(RecordView& record, const ReferenceHolder& holder) {
  if (record.Type() == zelReferenceType) {
    Set(record, holder, nullptr);
  } else if (record.Type() == zelReferenceArrayType) {
    SetArray(record, holder, 0, nullptr);
  }
}

}  // namespace zelxml::reference_ops
