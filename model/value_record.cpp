/*
 * Keeps one typed attribute value in a small slot: strings and arrays live in heap blocks the slot
 * owns, a single reference cell lies in the slot itself. RecordView works on a field and payload
 * it reaches through pointers; ValueRecord points them at its own members and can be moved. Store,
 * write and read operations test the type before they touch the slot, since the type alone says
 * what the slot contains. An object pointer in a reference cell is found from its id through an
 * owner, and is counted only while holds_references is set. Operations that change cells must
 * therefore keep the counts in step and drop the verification mark.
 */
#include "model/value_record.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zelxml {
namespace {

// The counted reference a cell owns while its record holds cell references.
// Callers release an old cell's object only after the record has taken its
// new state.
void AddCellReference(const ReferenceCell& cell) {
  if (cell.object) cell.object->AddRef();
}

void ReleaseCellReference(const ReferenceCell& cell) {
  if (cell.object) cell.object->Release();
}

// A string block: the head (the length and form), then the units and a
// terminator, in one allocation (null when it cannot be had); FreeStringBlock
// gives it back. The head takes four bytes and an ASCII text a byte a unit,
// so that short blocks stay in the allocator's small sizes (a 16-unit ASCII
// string: 21 bytes; in UTF-16 it would take 38). Each unit of text is
// stored as a Unit, so a UTF-16 text that is ASCII throughout is narrowed.
template <class Unit, class Source>
StringBlock* NewStringBlock(std::basic_string_view<Source> text) {
  // The form flag shares the head with the length, so the length must stay below the flag for the
  // two to be told apart.
  constexpr std::size_t kMaxUnits = kAsciiStringBlock - 1;
  if (text.size() > kMaxUnits) return nullptr;
  auto* block = static_cast<StringBlock*>(
      ::operator new(sizeof(StringBlock) + (text.size() + 1) * sizeof(Unit), std::nothrow));
  if (!block) return nullptr;
  constexpr StringBlock kForm = sizeof(Unit) == 1 ? kAsciiStringBlock : 0;
  *block = static_cast<StringBlock>(text.size()) | kForm;
  auto* units = reinterpret_cast<Unit*>(block + 1);
  if constexpr (std::is_same_v<Unit, Source>) {
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(units, text.data(), text.size() * sizeof(Unit));
  } else {
    // The cast keeps only the low byte of a UTF-16 unit, so the caller must first have found the
    // text to be ASCII throughout.
    for (std::size_t i = 0; i < text.size(); ++i) units[i] = static_cast<Unit>(text[i]);
  }
  units[text.size()] = Unit{0};
  return block;
}

void FreeStringBlock(StringBlock* block) { ::operator delete(block); }

}  // namespace

// --- RecordView: the state of the place ------------------------------------

void RecordView::Destroy() noexcept {
  // References go first, because Cells() reads the very vector that the switch deletes. The slot
  // keeps its old pointer afterwards, so the place must be reset before it is used again.
  if (HoldsCellReferences()) {
    for (const ReferenceCell& cell : Cells()) ReleaseCellReference(cell);
  }
  switch (Type()) {
    case zelStringType:
      FreeStringBlock(Slot<StringBlock*>());
      break;
    case zelI32ArrayType:
      delete Sequence<LONG>();
      break;
    case zelU32ArrayType:
      delete Sequence<ULONG>();
      break;
    case zelF64ArrayType:
      delete Sequence<double>();
      break;
    case zelStringArrayType:
      delete Sequence<std::u16string>();
      break;
    case zelReferenceArrayType:
      delete Slot<ReferencesSlot>().cells;
      break;
    case zelGuidArrayType:
      delete Sequence<GUID>();
      break;
    // The remaining types own no heap block; the object of a single reference cell was already
    // released above.
    default:
      break;
  }
}

// Reference arrays keep their vector pointer beside a verification mark, so the generic slot
// layout does not fit them. The specialization must stand before the first use that would
// instantiate the generic form.
template <>
std::vector<ReferenceCell>*& RecordView::Sequence<ReferenceCell>() const noexcept {
  return Slot<ReferencesSlot>().cells;
}

// Returns the pointer by reference, so that a writer can install a vector where there was none;
// null counts as an empty sequence.
template <ArrayElement T>
std::vector<T>*& RecordView::Sequence() const noexcept {
  return Slot<std::vector<T>*>();
}

// Types without cells give an empty span, so callers can loop without a type test. The span points
// into the record and ends with the next change of the sequence.
std::span<ReferenceCell> RecordView::Cells() const noexcept {
  if (Type() == zelReferenceType) return std::span<ReferenceCell>(&Slot<ReferenceSlot>().cell, 1);
  if (Type() == zelReferenceArrayType) {
    std::vector<ReferenceCell>* cells = Slot<ReferencesSlot>().cells;
    return cells ? std::span<ReferenceCell>(*cells) : std::span<ReferenceCell>();
  }
  return {};
}

void RecordView::SetVerifiedGeneration(std::uint64_t generation) {
  if (Type() == zelReferenceType) Slot<ReferenceSlot>().verified = generation;
  if (Type() == zelReferenceArrayType) Slot<ReferencesSlot>().verified = generation;
}

void RecordView::HoldCellReferences() noexcept {
  ForgetVerification();
  for (const ReferenceCell& cell : Cells()) AddCellReference(cell);
}

// Ids stay in the cells, so a later ResolveReferences can find the objects again. Each pointer is
// cleared before its Release, which may destroy the object and run other code.
void RecordView::ReleaseCellReferences() noexcept {
  ForgetVerification();
  for (ReferenceCell& cell : Cells()) {
    IzelObject* object = std::exchange(cell.object, nullptr);
    if (object) object->Release();
  }
}

void RecordView::ForgetCachedObjects() {
  // Clearing counted pointers here would lose their references without a Release.
  if (HoldsCellReferences()) return;
  ForgetVerification();
  for (ReferenceCell& cell : Cells()) cell.object = nullptr;
}

// --- ValueRecord: a record of its own ----------------------------------------

ValueRecord::ValueRecord() noexcept : ValueRecord(0, zelUnspecifiedType) {}

ValueRecord::ValueRecord(ULONG attribute_id, zelAttributeType type) noexcept
    : own_field_(attribute_id, IsKnownType(type) ? type : zelUnspecifiedType, kPayloadHeaderSize),
      block_{PayloadHeader{sizeof(Block), 0, 0, 0}, {}} {
  // The base's pointers must refer to this object's own field and block before the place is reset.
  Bind();
  ResetPlace();
}

ValueRecord::ValueRecord(ValueRecord&& other) noexcept : ValueRecord() { TakeFrom(other); }

ValueRecord& ValueRecord::operator=(ValueRecord&& other) noexcept {
  // Without this test a self-assignment would move the value into old and lose it.
  if (this == &other) return *this;
  ValueRecord old(std::move(*this));
  TakeFrom(other);
  return *this;  // old, holding the old value, is destroyed here
}

// These pointers lead into the object itself, which is why TakeFrom copies the contents and leaves
// the pointers alone.
void ValueRecord::Bind() noexcept {
  field_ = &own_field_;
  payload_ = reinterpret_cast<std::byte*>(&block_);
}

// Ownership passes by plain copy of field and block, so this record must own nothing beforehand.
// The source keeps its attribute id but becomes unspecified, and its Destroy then frees nothing.
void ValueRecord::TakeFrom(ValueRecord& other) noexcept {
  own_field_ = other.own_field_;
  block_ = other.block_;
  other.own_field_ = ValueField(other.AttributeId(), zelUnspecifiedType, kPayloadHeaderSize);
  other.block_.header.holds_references = 0;
}

HRESULT ValueRecord::Fill(ULONG attribute_id, zelAttributeType type) {
  // Only an untyped record may be filled; resetting the place of a typed one would drop blocks it
  // owns.
  if (Type() != zelUnspecifiedType) return E_UNEXPECTED;
  if (!IsKnownType(type)) return E_INVALIDARG;
  own_field_ = ValueField(attribute_id, type, kPayloadHeaderSize);
  ResetPlace();
  return S_OK;
}

// The flag makes a repeated call harmless: the objects are counted once, however often this is
// called.
void ValueRecord::TakeCellReferences() {
  if (HoldsCellReferences()) return;
  block_.header.holds_references = 1;
  HoldCellReferences();
}

void ValueRecord::DropCellReferences() {
  if (!HoldsCellReferences()) return;
  // Cleared before the releases, so that code run by a Release sees a record that no longer holds
  // references.
  block_.header.holds_references = 0;
  ReleaseCellReferences();
}

// --- RecordView: the operations ----------------------------------------------

HRESULT RecordView::StoreString(LPCOLESTR text) {
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  if (!text) return E_POINTER;
  return StoreString(std::u16string_view(text));
}

HRESULT RecordView::StoreString(std::u16string_view text) {
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  StringBlock* fresh =
      IsAsciiText(text) ? NewStringBlock<char>(text) : NewStringBlock<char16_t>(text);
  if (!fresh) return E_OUTOFMEMORY;
  // The old block is freed only once the new one is complete, so a failed allocation keeps the old
  // string, and text may even view the block being replaced.
  FreeStringBlock(std::exchange(Slot<StringBlock*>(), fresh));
  return S_OK;
}

HRESULT RecordView::StoreString(const StoredText& text) {
  // Text already stored as ASCII is copied byte for byte below, without widening or a second scan.
  if (!text.IsAscii()) return StoreString(text.WideUnits());
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  StringBlock* fresh = NewStringBlock<char>(text.AsciiUnits());
  if (!fresh) return E_OUTOFMEMORY;
  FreeStringBlock(std::exchange(Slot<StringBlock*>(), fresh));
  return S_OK;
}

HRESULT RecordView::WriteReferenceCell(const ReferenceCell& cell) {
  if (Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  ForgetVerification();
  const ReferenceCell old = std::exchange(Slot<ReferenceSlot>().cell, cell);
  if (HoldsCellReferences()) {
    // The new object is counted before the old one is released; if both are the same object, its
    // count cannot fall to zero in between.
    AddCellReference(cell);
    ReleaseCellReference(old);
  }
  return S_OK;
}

HRESULT RecordView::ReadReferenceCell(ReferenceOwner* owner, ReferenceCell* cell) {
  if (Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  if (!cell) return E_POINTER;
  // Resolving first lets the copy carry the object when the owner knows it. No reference is added
  // for the caller.
  ResolveReferences(owner);
  *cell = StoredCell();
  return S_OK;
}

void RecordView::ResolveReferences(ReferenceOwner* owner) {
  if (!owner) return;
  for (ReferenceCell& cell : Cells()) {
    // Null ids name no object, and cells already resolved are not looked up again. A failed lookup
    // leaves the pointer null, so the next read tries once more.
    if (IsNullGuid(cell.object_id) || cell.object) continue;
    IzelObject* found = nullptr;
    if (FAILED(owner->FindOwnedObject(cell.object_id, &found)) || !found) continue;
    ForgetVerification();
    cell.object = found;
    if (HoldsCellReferences()) AddCellReference(cell);
  }
}

template <ArrayElement T>
HRESULT RecordView::WriteArray(std::vector<T> elements) {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  // A sequence read element by element comes with its growth's room, which
  // is not kept; when the exact block cannot be had it stays as it is.
  if (elements.capacity() > elements.size()) {
    try {
      elements.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  std::vector<T>*& sequence = Sequence<T>();
  if (!sequence) {
    // Made before any reference is counted, so that this failure has nothing to undo.
    sequence = new (std::nothrow) std::vector<T>();
    if (!sequence) return E_OUTOFMEMORY;
  }
  if constexpr (std::same_as<T, ReferenceCell>) {
    if (HoldsCellReferences()) {
      // New cells are counted before the swap and old ones released after it, so an object present
      // in both sequences stays alive throughout.
      for (const ReferenceCell& cell : elements) AddCellReference(cell);
    }
  }
  if constexpr (std::same_as<T, ReferenceCell>) ForgetVerification();
  sequence->swap(elements);  // elements now holds the old sequence
  if constexpr (std::same_as<T, ReferenceCell>) {
    if (HoldsCellReferences()) {
      for (const ReferenceCell& cell : elements) ReleaseCellReference(cell);
    }
  }
  return S_OK;
}

template <ArrayElement T>
HRESULT RecordView::AppendElement(T element) {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  std::vector<T>*& sequence = Sequence<T>();
  if (!sequence) {
    sequence = new (std::nothrow) std::vector<T>();
    if (!sequence) return E_OUTOFMEMORY;
  }
  try {
    sequence->push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    // The elements are unchanged here; at most a new empty vector remains, which reads the same as
    // none.
    return E_OUTOFMEMORY;
  }
  if constexpr (std::same_as<T, ReferenceCell>) {
    ForgetVerification();  // the new cell's object was not checked
    // Counted only after push_back has succeeded, so a failed append leaves no stray reference.
    if (HoldsCellReferences()) AddCellReference(sequence->back());
  }
  return S_OK;
}

template <ArrayElement T>
HRESULT RecordView::EraseElement(std::size_t index) {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  std::vector<T>* sequence = Sequence<T>();
  // With three elements, index 2 is the last accepted; 3 gives E_INVALIDARG, as does any index
  // when there is no sequence.
  if (!sequence || index >= sequence->size()) return E_INVALIDARG;
  // Kept aside so that its object is released only after the sequence has closed the gap.
  T erased = std::move((*sequence)[index]);
  sequence->erase(sequence->begin() + static_cast<std::ptrdiff_t>(index));
  if constexpr (std::same_as<T, ReferenceCell>) {
    ForgetVerification();
    if (HoldsCellReferences()) ReleaseCellReference(erased);
  }
  return S_OK;
}

template <ValueArrayElement T>
HRESULT RecordView::ReadArray(std::vector<T>* elements) const {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  if (!elements) return E_POINTER;
  const std::vector<T>* sequence = Sequence<T>();
  try {
    // The copy is finished before the swap, so running out of memory leaves the caller's vector as
    // it was.
    std::vector<T> copy = sequence ? *sequence : std::vector<T>();
    elements->swap(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT RecordView::ReadArray(ReferenceOwner* owner, std::vector<ReferenceCell>* cells) {
  if (Type() != zelReferenceArrayType) return ZEL_E_TYPEMISMATCH;
  if (!cells) return E_POINTER;
  // Objects found here are also kept in the record's own cells, so later reads need not look them
  // up.
  ResolveReferences(owner);
  try {
    const std::vector<ReferenceCell>* stored = Slot<ReferencesSlot>().cells;
    std::vector<ReferenceCell> copy = stored ? *stored : std::vector<ReferenceCell>();
    cells->swap(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Gives a view without copying, valid until the sequence is next changed or destroyed. Reference
// cells are shown as stored, without resolving, so their objects may be null.
template <ArrayElement T>
HRESULT RecordView::ViewArray(std::span<const T>* elements) const {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  if (!elements) return E_POINTER;
  const std::vector<T>* sequence = Sequence<T>();
  *elements = sequence ? std::span<const T>(*sequence) : std::span<const T>();
  return S_OK;
}

#define ZEL_VALUE_RECORD_ARRAY_OPERATIONS(T)                  \
  template HRESULT RecordView::WriteArray<T>(std::vector<T>); \
  template HRESULT RecordView::AppendElement<T>(T);           \
  template HRESULT RecordView::EraseElement<T>(std::size_t);  \
  template HRESULT RecordView::ViewArray<T>(std::span<const T>*) const;
// The template bodies are visible only in this source, so each element type used elsewhere needs
// its instantiation here. ReadArray is listed apart because reference cells have their own
// overload, which takes an owner.
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(LONG)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(ULONG)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(double)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(std::u16string)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(ReferenceCell)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(GUID)
#undef ZEL_VALUE_RECORD_ARRAY_OPERATIONS

template HRESULT RecordView::ReadArray<LONG>(std::vector<LONG>*) const;
template HRESULT RecordView::ReadArray<ULONG>(std::vector<ULONG>*) const;
template HRESULT RecordView::ReadArray<double>(std::vector<double>*) const;
template HRESULT RecordView::ReadArray<std::u16string>(std::vector<std::u16string>*) const;
template HRESULT RecordView::ReadArray<GUID>(std::vector<GUID>*) const;

}  // namespace zelxml
