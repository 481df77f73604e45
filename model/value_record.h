// RecordView and ValueRecord: one attribute value of a class, an object or a
// temporary object, in a list or standalone; and ReferenceCell, the element
// of a reference value.
//
// A record has an attribute id, a type fixed when it is made, and the value
// of that type only. In a list the id and the type are the list's shape's
// (model/value_shape.h) and the value lies in the list's payload block at
// the shape's offset: scalars, the GUID and a reference's cell in place;
// strings and sequences are allocated separately and owned by the record
// (null until first stored, which reads as empty). A string is one
// block: its length and form, its units and a terminator; a text that is
// ASCII throughout takes a byte a unit, any other UTF-16
// (model/stored_text.h). No value is ever converted between types: every
// typed operation answers ZEL_E_TYPEMISMATCH unless the record's type is
// exactly the operation's.
//
// Owner class: the record does not link to the class that resolves its
// reference cells. The operations that need it (ResolveReferences,
// ReadReferenceCell, ReadArray of cells, CopyValue) take it from the caller
// as a ReferenceOwner; null means "no owner class", and the cells are then
// left as they are.
//
// Counted references held by cells: a cell's object pointer is a cache that
// holds no reference, because the owned-object table of the home class keeps
// the object alive. A holder that has no home class yet (an object made and
// not yet adopted, or the copy CopyValue makes without a new owner) has no
// such table, so its records keep the objects they name alive themselves.
// The mode belongs to the whole payload block (a list, or a standalone
// record): TakeCellReferences switches every record of it into that mode,
// and DropCellReferences hands the references back once the objects are held
// elsewhere (the holder's adoption). Invariant: while HoldsCellReferences()
// is true, every cell of the block's records with a non-null object owns
// exactly one counted reference to it; writes and resolution keep this true,
// and destruction releases them. Objects released by a write or by
// destruction are released after the record has taken its new state, so a
// re-entrant holder sees a whole value.
//
// Records are owned by exactly one holder's list (or are standalone) and
// share its single-thread rule. A record is movable, not copyable: a deep
// copy is CopyValue. The value semantics of the IzelObject setters and
// getters on a record are in model/value_operations.h.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/stored_text.h"
#include "model/value_shape.h"
#include "zelxml/interfaces.h"
#include "zelxml/types.h"

namespace zelxml {

// A reference value: the referenced object's id (the null GUID for none),
// which is what files keep, and the object once known. As handed in and out
// by the record operations the object pointer never carries a reference.
struct ReferenceCell {
  GUID object_id = GUID_NULL;
  IzelObject* object = nullptr;
};

// What the owner class of a record offers to its values: resolving object ids
// through its owned-object table, and taking a copied object into that table.
// ZelXmlClass implements it.
class ReferenceOwner {
 public:
  // The object that the owned-object table holds under id, without adding a
  // reference; a failure (E_FAIL) when there is none. *object is null on
  // failure.
  virtual HRESULT FindOwnedObject(REFGUID id, IzelObject** object) = 0;
  // Enters object into the owned-object table (the table takes its own
  // reference) and, recursively, the objects it names.
  virtual HRESULT AdoptObject(IzelObject* object) = 0;

 protected:
  ~ReferenceOwner() = default;
};

// The objects whose deep copy is under way on the current chain of CopyValue
// calls. CopyValue enters each object before it asks the copier to copy it
// and leaves it afterwards, so a chain of references that comes back to an
// object already being copied (a cycle, possible only from a file) or that
// runs deeper than kMaxDepth ends with E_FAIL instead of recursing without
// end. The copier never enters or leaves; it only passes the path on to the
// CopyValue calls it makes for the copied object's records.
class CopyPath {
 public:
  static constexpr std::size_t kMaxDepth = 1024;

  // E_FAIL when object is already on the path or the path is full;
  // E_OUTOFMEMORY when the path cannot grow.
  HRESULT Enter(const IzelObject* object);
  // Removes the object entered last.
  void Leave();
  std::size_t Depth() const { return objects_.size(); }

 private:
  std::vector<const IzelObject*> objects_;
};

// Deep copy of one referenced object, implemented by the object code
// (CopyObject): a new object of the same class with a new object id and
// copies of all its value records, each made with CopyValue(record, context
// with source_owner = the object's home class, new_owner = null, the same
// copier and path). *copy receives one reference for the caller; the copy is
// in no table.
class ObjectCopier {
 public:
  virtual HRESULT CopyObject(IzelObject* object, CopyPath* path,
                             comrt::ComPtr<IzelObject>* copy) = 0;

 protected:
  ~ObjectCopier() = default;
};

// The element types of the six array types.
template <class T>
concept ArrayElement = std::same_as<T, LONG> || std::same_as<T, ULONG> || std::same_as<T, double> ||
    std::same_as<T, std::u16string> || std::same_as<T, ReferenceCell> || std::same_as<T, GUID>;

// The element types other than ReferenceCell, whose arrays read without an
// owner class.
template <class T>
concept ValueArrayElement = ArrayElement<T> && !std::same_as<T, ReferenceCell>;

// The array type code that an element type selects.
template <ArrayElement T>
constexpr zelAttributeType ArrayTypeOf() {
  if constexpr (std::same_as<T, LONG>) return zelI32ArrayType;
  if constexpr (std::same_as<T, ULONG>) return zelU32ArrayType;
  if constexpr (std::same_as<T, double>) return zelF64ArrayType;
  if constexpr (std::same_as<T, std::u16string>) return zelStringArrayType;
  if constexpr (std::same_as<T, ReferenceCell>) return zelReferenceArrayType;
  if constexpr (std::same_as<T, GUID>) return zelGuidArrayType;
}

// The head of a string value's block: its length in units, with
// kAsciiStringBlock set when the units are ASCII, one byte each.
using StringBlock = std::uint32_t;
inline constexpr StringBlock kAsciiStringBlock = 0x80000000u;

// The header at the start of every payload block (kPayloadHeaderSize bytes):
// the block's size, whether its records hold cell references, and whether
// the block is an area of the holder's own allocation (never freed by the
// list).
struct PayloadHeader {
  std::uint32_t capacity;
  std::uint8_t holds_references;
  std::uint8_t in_area;
  std::uint16_t unused;
};
static_assert(sizeof(PayloadHeader) == kPayloadHeaderSize);

// A record in place: its field (attribute id, type, offset) and the payload
// block that holds its value. A small value type, read like a pointer to the
// record (record->AttributeId(), *record); a default view names no record
// and tests false. A view is valid until its list next grows or loses a
// record; its operations are the one implementation of every record
// operation, for the records of lists and for standalone ValueRecords alike.
class RecordView {
 public:
  RecordView() = default;
  RecordView(const ValueField* field, std::byte* payload) noexcept
      : field_(field), payload_(payload) {}

  explicit operator bool() const { return field_ != nullptr; }
  // Pointer-style access: the view is its own pointee.
  RecordView* operator->() const { return const_cast<RecordView*>(this); }
  RecordView& operator*() const { return *const_cast<RecordView*>(this); }
  // The same record of the same block.
  bool operator==(const RecordView& other) const {
    return field_ == other.field_ && payload_ == other.payload_;
  }

  ULONG AttributeId() const { return field_->AttributeId(); }
  zelAttributeType Type() const { return field_->Type(); }
  // Where the value lies: it moves when the list's block does.
  const void* Place() const { return payload_ + field_->Offset(); }

  // Store scalar. ZEL_E_TYPEMISMATCH unless the record's type is the
  // operation's. StoreString copies text up to its terminator (E_POINTER for
  // null text, E_OUTOFMEMORY when the copy cannot be made, value unchanged),
  // in the ASCII form when it is ASCII throughout; a StoredText is copied
  // in its own form.
  HRESULT StoreI32(LONG value);
  HRESULT StoreU32(ULONG value);
  HRESULT StoreF64(double value);
  HRESULT StoreGuid(REFGUID value);
  HRESULT StoreString(LPCOLESTR text);
  HRESULT StoreString(std::u16string_view text);
  HRESULT StoreString(const StoredText& text);

  // Read scalar. ZEL_E_TYPEMISMATCH unless the record's type is the
  // operation's; out is then not written. ReadString gives a view of the
  // stored text in its form (empty when none), valid until the record next
  // changes; a terminator always follows the view's units. The
  // task-allocator copy of GetString is value_ops::GetString. The scalar
  // operations and ReadString are inline (below the class): they are the
  // whole work of the value getters and setters.
  HRESULT ReadI32(LONG* value) const;
  HRESULT ReadU32(ULONG* value) const;
  HRESULT ReadF64(double* value) const;
  HRESULT ReadGuid(GUID* value) const;
  HRESULT ReadString(StoredText* text) const;
  // Whether a string record has received a string (an empty one included);
  // one that has not reads as the empty string too. False for other types.
  bool HasString() const { return Type() == zelStringType && Slot<StringBlock*>() != nullptr; }

  // The record's cell becomes cell as given (ZEL_E_TYPEMISMATCH unless
  // zelReferenceType); the cell is in place, so this allocates nothing. No
  // reference is taken unless the record holds cell references.
  HRESULT WriteReferenceCell(const ReferenceCell& cell);
  // The cell of a zelReferenceType record as stored, not resolved: the null
  // cell when none was stored, and for records of other types.
  ReferenceCell StoredCell() const {
    if (Type() != zelReferenceType) return ReferenceCell();
    return Slot<ReferenceSlot>().cell;
  }
  // ResolveReferences(owner), then *cell = the record's cell (the null cell
  // when none was stored), no reference added. ZEL_E_TYPEMISMATCH unless
  // zelReferenceType.
  HRESULT ReadReferenceCell(ReferenceOwner* owner, ReferenceCell* cell);
  // Fills the object of every cell that has a non-null object id and no
  // object, when owner can supply it; a null owner or a failed lookup leaves
  // the cell as it is. Never changes an object id; nothing for other types.
  void ResolveReferences(ReferenceOwner* owner);
  // Forgets the cached object of every cell (the ids stay), without
  // allocating; for a record that holds no cell references only (else
  // nothing is done).
  void ForgetCachedObjects();

  // The record's sequence becomes elements (taken over, so the caller's
  // sequence is the copy). ZEL_E_TYPEMISMATCH unless the record's type is
  // ArrayTypeOf<T>(); E_OUTOFMEMORY. No conversion ever: a zelU32ArrayType
  // record is not writable or readable as LONG. For cells, no reference is
  // taken unless the record holds cell references.
  template <ArrayElement T>
  HRESULT WriteArray(std::vector<T> elements);
  // Appends element after the record's last one. ZEL_E_TYPEMISMATCH unless
  // the record's type is ArrayTypeOf<T>(); E_OUTOFMEMORY, value unchanged.
  // The sequence grows geometrically, so appends take amortized constant
  // time and may leave up to as much unused room as the sequence holds;
  // WriteArray, which replaces the whole sequence, gives that room back.
  // For cells, a reference is taken when the record holds cell references.
  template <ArrayElement T>
  HRESULT AppendElement(T element);
  // Removes element index; the later ones move up by one. ZEL_E_TYPEMISMATCH
  // as above; E_INVALIDARG for an index past the end. Allocates nothing. A
  // cell's reference, when the record holds cell references, is released
  // after the element has left.
  template <ArrayElement T>
  HRESULT EraseElement(std::size_t index);
  // *elements becomes a copy of the record's sequence (empty when none).
  // ZEL_E_TYPEMISMATCH as above; E_OUTOFMEMORY, out then unchanged.
  template <ValueArrayElement T>
  HRESULT ReadArray(std::vector<T>* elements) const;
  // ReadArray of a reference array: ResolveReferences(owner) first.
  HRESULT ReadArray(ReferenceOwner* owner, std::vector<ReferenceCell>* cells);
  // A view of the record's sequence without copying (empty when none), valid
  // until the record next changes; cells are not resolved.
  // ZEL_E_TYPEMISMATCH as above; the view is then not written.
  template <ArrayElement T>
  HRESULT ViewArray(std::span<const T>* elements) const;

  // Counted references held by cells (see the file comment): a property of
  // the whole list (or standalone record) that the record belongs to; its
  // holder switches it with TakeCellReferences and DropCellReferences.
  bool HoldsCellReferences() const { return Header().holds_references != 0; }

  // The owner table's generation (see ZelXmlClass::OwnedGeneration) at which
  // every cached object of a reference or reference-array record was last
  // found to be what the table holds; 0 when not since the cells last
  // changed. Only the table's refresh sets it; every change of the cells
  // (writes, resolution, Take, Drop) clears it, and records of other types
  // always read 0.
  std::uint64_t VerifiedGeneration() const {
    if (Type() == zelReferenceType) return Slot<ReferenceSlot>().verified;
    if (Type() == zelReferenceArrayType) return Slot<ReferencesSlot>().verified;
    return 0;
  }
  void SetVerifiedGeneration(std::uint64_t generation);

 private:
  friend class ValueList;
  friend class ValueRecord;

  // The values of the two reference types: a reference keeps its cell in
  // place (32 bytes), an array its sequence (16).
  struct ReferenceSlot {
    ReferenceCell cell;
    std::uint64_t verified;  // VerifiedGeneration()
  };
  struct ReferencesSlot {
    std::vector<ReferenceCell>* cells;
    std::uint64_t verified;  // VerifiedGeneration()
  };

  PayloadHeader& Header() const { return *reinterpret_cast<PayloadHeader*>(payload_); }
  // The value of the record as a T, the representation of its type
  // (model/value_shape.h gives each type its size).
  template <class T>
  T& Slot() const {
    return *reinterpret_cast<T*>(payload_ + field_->Offset());
  }

  // The text of a string block: its units follow the head.
  static StoredText TextOfBlock(const StringBlock* block) {
    const std::size_t size = *block & ~kAsciiStringBlock;
    if (*block & kAsciiStringBlock) {
      return StoredText::Ascii({reinterpret_cast<const char*>(block + 1), size});
    }
    return StoredText::Wide({reinterpret_cast<const char16_t*>(block + 1), size});
  }

  // The initial value of the type in the record's place (which holds
  // nothing yet, or nothing that needs freeing). Every initial value (0,
  // 0.0, the null GUID, no block or sequence, generation 0) is all zero
  // bytes.
  void ResetPlace() noexcept {
    static constexpr std::byte kZeros[32] = {};
    CopyValueBytes(payload_ + field_->Offset(), kZeros, ValueSizeOf(Type()));
  }
  // Copies a value of size bytes (0, 4, 8, 16 or 32; values are plain
  // bytes and pointers to what they own) in moves of fixed size.
  static void CopyValueBytes(std::byte* to, const std::byte* from, std::uint32_t size) noexcept {
    switch (size) {
      case 4:
        std::memcpy(to, from, 4);
        break;
      case 8:
        std::memcpy(to, from, 8);
        break;
      case 16:
        std::memcpy(to, from, 16);
        break;
      case 32:
        std::memcpy(to, from, 32);
        break;
      default:
        break;
    }
  }
  // Whether a record of type owns what Destroy must give back: a string
  // block, a sequence, or the reference its cell may hold.
  static constexpr bool OwnsAllocation(zelAttributeType type) {
    return type == zelStringType || type == zelReferenceType || type >= zelI32ArrayType;
  }
  // Releases the references the cells hold (when the block holds them) and
  // frees the string or sequence; the place is then left undefined.
  void Destroy() noexcept;
  // The block's mode switches, for this record: Hold adds one reference per
  // cell with an object, Release gives them back and forgets the objects.
  // Both clear VerifiedGeneration(); neither reads or sets the header flag.
  void HoldCellReferences() noexcept;
  void ReleaseCellReferences() noexcept;
  // The sequence pointer of element type T; only for a record of that type.
  template <ArrayElement T>
  std::vector<T>*& Sequence() const noexcept;
  // The cells of a reference or reference-array record (empty otherwise).
  std::span<ReferenceCell> Cells() const noexcept;
  // Clears VerifiedGeneration(): the cells are about to change.
  void ForgetVerification() noexcept { SetVerifiedGeneration(0); }

  const ValueField* field_ = nullptr;
  std::byte* payload_ = nullptr;  // the block, from its header
};

// A record of its own, outside any list: the output of CopyValue, the
// temporary reader's blank record, and records handed to a list's Append.
// It keeps its field and a payload block of one value inside itself, so
// that it is a RecordView of itself with every record operation; it owns
// its value as a list does, cell references included (it holds them while
// HoldsCellReferences(), switched with Take and Drop below). Movable, not
// copyable: a deep copy is CopyValue. Used on the thread of its holder.
class ValueRecord : public RecordView {
 public:
  // Create blank: attribute id 0, zelUnspecifiedType, no value. Only the
  // temporary storage reader makes blank records; it fills them with Fill.
  ValueRecord() noexcept;
  // Create: the initial value of the type (0, 0.0, the null GUID; strings,
  // sequences and the reference cell absent, reading as empty and null).
  // Allocates nothing. A type that is not a known code makes a record of
  // zelUnspecifiedType; holders validate types before they get here.
  ValueRecord(ULONG attribute_id, zelAttributeType type) noexcept;

  // The moved-from record is of zelUnspecifiedType and holds nothing.
  ValueRecord(ValueRecord&& other) noexcept;
  ValueRecord& operator=(ValueRecord&& other) noexcept;
  ValueRecord(const ValueRecord&) = delete;
  ValueRecord& operator=(const ValueRecord&) = delete;
  // Destroy: frees the string or sequence and releases the references that
  // its cells hold (HoldsCellReferences); objects named without a reference
  // are not touched.
  ~ValueRecord() {
    if (OwnsAllocation(Type())) Destroy();
  }

  // Gives a record of zelUnspecifiedType (which holds nothing) its attribute
  // id and type, with the type's initial value; the value is then stored with
  // the operations of RecordView. E_UNEXPECTED unless the record is of
  // zelUnspecifiedType; E_INVALIDARG for an unknown type code.
  HRESULT Fill(ULONG attribute_id, zelAttributeType type);

  // Counted references held by cells (see the file comment). Take adds one
  // reference per cell with an object and keeps adding for later writes and
  // resolutions. Drop releases them and forgets the cached objects (the ids
  // stay), since the record can no longer vouch for their lives; resolution
  // through the owner class finds them again once they are in its table. So
  // a holder drops only after its objects have been adopted. Both do nothing
  // when already in the requested mode; records of other types only remember
  // the mode.
  void TakeCellReferences();
  void DropCellReferences();

 private:
  friend class ValueList;

  // A payload block of one value: the header, then the value at
  // kPayloadHeaderSize.
  struct alignas(8) Block {
    PayloadHeader header;
    alignas(8) std::byte value[32];
  };
  static_assert(offsetof(Block, value) == kPayloadHeaderSize);

  // Points the view at the record's own field and block.
  void Bind() noexcept;
  // Takes other's field and value bytes; other becomes blank.
  void TakeFrom(ValueRecord& other) noexcept;

  ValueField own_field_;
  Block block_;
};

inline HRESULT RecordView::StoreI32(LONG value) {
  if (Type() != zelI32Type) return ZEL_E_TYPEMISMATCH;
  Slot<LONG>() = value;
  return S_OK;
}

inline HRESULT RecordView::StoreU32(ULONG value) {
  if (Type() != zelU32Type) return ZEL_E_TYPEMISMATCH;
  Slot<ULONG>() = value;
  return S_OK;
}

inline HRESULT RecordView::StoreF64(double value) {
  if (Type() != zelF64Type) return ZEL_E_TYPEMISMATCH;
  Slot<double>() = value;
  return S_OK;
}

inline HRESULT RecordView::StoreGuid(REFGUID value) {
  if (Type() != zelGuidType) return ZEL_E_TYPEMISMATCH;
  Slot<GUID>() = value;
  return S_OK;
}

inline HRESULT RecordView::ReadI32(LONG* value) const {
  if (Type() != zelI32Type) return ZEL_E_TYPEMISMATCH;
  if (!value) return E_POINTER;
  *value = Slot<LONG>();
  return S_OK;
}

inline HRESULT RecordView::ReadU32(ULONG* value) const {
  if (Type() != zelU32Type) return ZEL_E_TYPEMISMATCH;
  if (!value) return E_POINTER;
  *value = Slot<ULONG>();
  return S_OK;
}

inline HRESULT RecordView::ReadF64(double* value) const {
  if (Type() != zelF64Type) return ZEL_E_TYPEMISMATCH;
  if (!value) return E_POINTER;
  *value = Slot<double>();
  return S_OK;
}

inline HRESULT RecordView::ReadGuid(GUID* value) const {
  if (Type() != zelGuidType) return ZEL_E_TYPEMISMATCH;
  if (!value) return E_POINTER;
  *value = Slot<GUID>();
  return S_OK;
}

inline HRESULT RecordView::ReadString(StoredText* text) const {
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  if (!text) return E_POINTER;
  const StringBlock* block = Slot<StringBlock*>();
  *text = block ? TextOfBlock(block) : StoredText();
  return S_OK;
}

// How CopyValue treats the references of the value it copies.
struct CopyContext {
  // Resolves the source record's cells; null: the source has no owner class.
  ReferenceOwner* source_owner = nullptr;
  // Adopts every copied object into its owned-object table; null: no new
  // owner, and the copy's cells hold counted references to the copies.
  ReferenceOwner* new_owner = nullptr;
  // Copies referenced objects; needed only when a reference value names an
  // object (E_POINTER otherwise).
  ObjectCopier* copier = nullptr;
  // The chain of objects being copied; null at the top of a copy.
  CopyPath* path = nullptr;
};

// *copy becomes a deep copy of record: same attribute id and type; scalars,
// strings and sequences copied; blob and unspecified records copy nothing.
// Reference values: the source is resolved first; a cell without object
// becomes the null id (an unresolvable reference is not carried over); a cell
// with an object gets a deep copy of it (the copier's CopyObject, with its new
// id), adopted by context.new_owner when one is given, otherwise kept alive by
// the copy's cells. On failure (E_OUTOFMEMORY, the copier's or the adoption's
// status, E_FAIL for a reference cycle) *copy is unchanged and every copy
// made on the way is released unless an adoption already took it.
HRESULT CopyValue(RecordView record, const CopyContext& context, ValueRecord* copy);

}  // namespace zelxml
