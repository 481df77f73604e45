// The reference setters and getters of classes and objects, on one record:
// SetReference, SetReferenceArray, GetReference and GetReferenceArray, and
// the one-element edits of IzelReferenceArrayEdit, after the holder has
// found the record; and the clearing of a record's references when it goes.
//
// A holder reaches the objects its values name in one of two ways:
//   - through a table: the class itself for its class-level values, the home
//     class for an owned object. The table owns the objects; a cell's cached
//     object is used only when the table still holds that object under the
//     cell's id (Refresh), so a cache left behind by an object that left the
//     table is never followed. Setting adopts the new objects into the table
//     first, all or none, and releases the old ones only after the record
//     holds its new value; an object both old and new stays where it is.
//   - by holding them: an object without a home class. Its records keep one
//     counted reference per object named; an object with a home class, or
//     one whose held references lead back to the holder, is refused (E_FAIL).
//
// Every object handed in must be a ZelXmlObject of this module
// (E_INVALIDARG otherwise); a null element of an array is a null cell. The
// holder makes the checks that precede its lookup, and does its own marking
// after a success. Used on the holder's thread.
#pragma once

#include <span>
#include <unordered_set>

#include "model/value_record.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlClass;
class ZelXmlObject;

struct ReferenceHolder {
  ZelXmlClass* table = nullptr;  // null: the holder keeps what it names itself
  ZelXmlObject* self = nullptr;  // the holding object; null for a class
};

namespace reference_ops {

HRESULT Set(RecordView& record, const ReferenceHolder& holder, IzelObject* object);
HRESULT SetArray(RecordView& record, const ReferenceHolder& holder, ULONG count,
                 IzelObject* const* objects);
// Append: the array as SetArray of its cells followed by object would make
// it (a null object: an empty cell), adopting or holding only the new
// object; amortized constant time through a table, a pass over the cells
// for a holder that keeps what it names (to refuse an object given twice).
// Remove: the first cell that names object (null: the first cell with the
// null id) leaves, and the object is released as SetArray without it would
// release it; ZEL_E_OBJECTNOTFOUND when no cell names it. Both:
// ZEL_E_TYPEMISMATCH unless the record is a reference array, E_INVALIDARG
// for a foreign object, E_OUTOFMEMORY; Append also E_FAIL as SetArray.
HRESULT Append(RecordView& record, const ReferenceHolder& holder, IzelObject* object);
HRESULT Remove(RecordView& record, const ReferenceHolder& holder, IzelObject* object);
// *object gets one reference, or null for a null id; E_FAIL (and null) when
// the object named cannot be found. *resolved turns true when a cell learnt
// its object from the table.
HRESULT Get(RecordView& record, const ReferenceHolder& holder, IzelObject** object, bool* resolved);
// *fetched = the number of cells; with count 0 nothing else is written.
// objects[i] for i below min(count, n): one reference, or null for a cell
// whose object cannot be found. E_POINTER for null objects with a count.
HRESULT GetArray(RecordView& record, const ReferenceHolder& holder, ULONG count,
                 IzelObject** objects, ULONG* fetched, bool* resolved);
// Empties a reference value and releases what it owned; nothing for other
// types.
void Clear(RecordView& record, const ReferenceHolder& holder);

// For a record that holds no references: every cell's object becomes what
// table holds under the cell's id (null without table, and null for
// excluded and for the objects of staying, which a record of an object that
// leaves the table may not keep). *resolved as above. A record that holds references is left as
// it is. A refresh against a table without excluded records the table's
// generation in the record; while the table keeps that generation the
// record's cells are known to be current and are not looked up again.
// E_OUTOFMEMORY.
HRESULT Refresh(RecordView& record, ZelXmlClass* table, bool* resolved = nullptr,
                const ZelXmlObject* excluded = nullptr,
                const std::unordered_set<const ZelXmlObject*>* staying = nullptr);

// Calls visit(const ReferenceCell&) for each cell of a reference value, as
// stored (not resolved); nothing for other types.
template <class Visit>
void ForEachCell(RecordView& record, Visit visit) {
  if (record.Type() == zelReferenceType) {
    ReferenceCell cell;
    if (SUCCEEDED(record.ReadReferenceCell(nullptr, &cell))) visit(cell);
    return;
  }
  std::span<const ReferenceCell> cells;
  if (FAILED(record.ViewArray(&cells))) return;
  for (const ReferenceCell& cell : cells) visit(cell);
}

}  // namespace reference_ops
}  // namespace zelxml
