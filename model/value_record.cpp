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
  constexpr std::size_t kMaxUnits = kAsciiStringBlock - 1;
  if (text.size() > kMaxUnits) return nullptr;
  auto* block = static_cast<StringBlock*>(
      ::operator new(sizeof(StringBlock) + (text.size() + 1) * sizeof(Unit), std::nothrow));
  if (!block) return nullptr;
  constexpr StringBlock kForm = sizeof(Unit) == 1 ? kAsciiStringBlock : 0;
  *block = static_cast<StringBlock>(text.size()) | kForm;
  auto* units = reinterpret_cast<Unit*>(block + 1);
  if constexpr (std::is_same_v<Unit, Source>) {
    if (!text.empty()) std::memcpy(units, text.data(), text.size() * sizeof(Unit));
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) units[i] = static_cast<Unit>(text[i]);
  }
  units[text.size()] = Unit{0};
  return block;
}

void FreeStringBlock(StringBlock* block) { ::operator delete(block); }

}  // namespace

ValueRecord::ValueRecord() noexcept : ValueRecord(0, zelUnspecifiedType) {}

ValueRecord::ValueRecord(ULONG attribute_id, zelAttributeType type) noexcept
    : attribute_id_(attribute_id),
      type_(static_cast<std::uint8_t>(IsKnownType(type) ? type : zelUnspecifiedType)),
      holds_references_(0) {
  ResetPlace();
}

ValueRecord::ValueRecord(ValueRecord&& other) noexcept
    : attribute_id_(other.attribute_id_),
      type_(other.type_),
      holds_references_(other.holds_references_),
      value_(other.value_) {
  other.type_ = zelUnspecifiedType;
  other.holds_references_ = 0;
  other.ResetPlace();
}

ValueRecord& ValueRecord::operator=(ValueRecord&& other) noexcept {
  if (this == &other) return *this;
  ValueRecord taken(std::move(other));
  std::swap(attribute_id_, taken.attribute_id_);
  std::swap(type_, taken.type_);
  std::swap(holds_references_, taken.holds_references_);
  std::swap(value_, taken.value_);
  return *this;  // taken, holding the old value, is destroyed here
}

ValueRecord::~ValueRecord() { Clear(); }

void ValueRecord::ResetPlace() noexcept {
  switch (Type()) {
    case zelI32Type:
      value_.i32 = 0;
      break;
    case zelU32Type:
      value_.u32 = 0;
      break;
    case zelF64Type:
      value_.f64 = 0.0;
      break;
    case zelGuidType:
    case zelUnspecifiedType:
    case zelBlobType:
      value_.guid = GUID_NULL;
      break;
    case zelStringType:
      value_.string = nullptr;
      break;
    case zelReferenceType:
      value_.reference = {nullptr, 0};
      break;
    case zelI32ArrayType:
      value_.i32s = nullptr;
      break;
    case zelU32ArrayType:
      value_.u32s = nullptr;
      break;
    case zelF64ArrayType:
      value_.f64s = nullptr;
      break;
    case zelStringArrayType:
      value_.strings = nullptr;
      break;
    case zelReferenceArrayType:
      value_.references = {nullptr, 0};
      break;
    case zelGuidArrayType:
      value_.guids = nullptr;
      break;
  }
}

void ValueRecord::Clear() noexcept {
  if (holds_references_) {
    for (const ReferenceCell& cell : Cells()) ReleaseCellReference(cell);
  }
  switch (Type()) {
    case zelStringType:
      FreeStringBlock(value_.string);
      break;
    case zelReferenceType:
      delete value_.reference.cell;
      break;
    case zelI32ArrayType:
      delete value_.i32s;
      break;
    case zelU32ArrayType:
      delete value_.u32s;
      break;
    case zelF64ArrayType:
      delete value_.f64s;
      break;
    case zelStringArrayType:
      delete value_.strings;
      break;
    case zelReferenceArrayType:
      delete value_.references.cells;
      break;
    case zelGuidArrayType:
      delete value_.guids;
      break;
    default:
      break;
  }
  ResetPlace();
}

template <>
std::vector<LONG>*& ValueRecord::Sequence<LONG>() noexcept {
  return value_.i32s;
}
template <>
std::vector<ULONG>*& ValueRecord::Sequence<ULONG>() noexcept {
  return value_.u32s;
}
template <>
std::vector<double>*& ValueRecord::Sequence<double>() noexcept {
  return value_.f64s;
}
template <>
std::vector<std::u16string>*& ValueRecord::Sequence<std::u16string>() noexcept {
  return value_.strings;
}
template <>
std::vector<ReferenceCell>*& ValueRecord::Sequence<ReferenceCell>() noexcept {
  return value_.references.cells;
}
template <>
std::vector<GUID>*& ValueRecord::Sequence<GUID>() noexcept {
  return value_.guids;
}

template <ArrayElement T>
const std::vector<T>* ValueRecord::Sequence() const noexcept {
  return const_cast<ValueRecord*>(this)->Sequence<T>();
}

std::span<ReferenceCell> ValueRecord::Cells() noexcept {
  if (Type() == zelReferenceType && value_.reference.cell) return {value_.reference.cell, 1};
  if (Type() == zelReferenceArrayType && value_.references.cells) return *value_.references.cells;
  return {};
}

void ValueRecord::ForgetVerification() noexcept { SetVerifiedGeneration(0); }

void ValueRecord::SetVerifiedGeneration(std::uint64_t generation) {
  if (Type() == zelReferenceType) value_.reference.verified = generation;
  if (Type() == zelReferenceArrayType) value_.references.verified = generation;
}

HRESULT ValueRecord::Fill(ULONG attribute_id, zelAttributeType type) {
  if (Type() != zelUnspecifiedType) return E_UNEXPECTED;
  if (!IsKnownType(type)) return E_INVALIDARG;
  attribute_id_ = attribute_id;
  type_ = static_cast<std::uint8_t>(type);
  ResetPlace();
  return S_OK;
}

HRESULT ValueRecord::StoreString(LPCOLESTR text) {
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  if (!text) return E_POINTER;
  return StoreString(std::u16string_view(text));
}

HRESULT ValueRecord::StoreString(std::u16string_view text) {
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  StringBlock* fresh =
      IsAsciiText(text) ? NewStringBlock<char>(text) : NewStringBlock<char16_t>(text);
  if (!fresh) return E_OUTOFMEMORY;
  FreeStringBlock(std::exchange(value_.string, fresh));
  return S_OK;
}

HRESULT ValueRecord::StoreString(const StoredText& text) {
  if (!text.IsAscii()) return StoreString(text.WideUnits());
  if (Type() != zelStringType) return ZEL_E_TYPEMISMATCH;
  StringBlock* fresh = NewStringBlock<char>(text.AsciiUnits());
  if (!fresh) return E_OUTOFMEMORY;
  FreeStringBlock(std::exchange(value_.string, fresh));
  return S_OK;
}

HRESULT ValueRecord::WriteReferenceCell(const ReferenceCell& cell) {
  if (Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  ReferenceCell*& stored = value_.reference.cell;
  if (!stored) {
    if (IsNullGuid(cell.object_id) && !cell.object) return S_OK;  // already the null cell
    stored = new (std::nothrow) ReferenceCell();
    if (!stored) return E_OUTOFMEMORY;
  }
  ForgetVerification();
  const ReferenceCell old = std::exchange(*stored, cell);
  if (holds_references_) {
    AddCellReference(cell);
    ReleaseCellReference(old);
  }
  return S_OK;
}

HRESULT ValueRecord::ReadReferenceCell(ReferenceOwner* owner, ReferenceCell* cell) {
  if (Type() != zelReferenceType) return ZEL_E_TYPEMISMATCH;
  if (!cell) return E_POINTER;
  ResolveReferences(owner);
  *cell = value_.reference.cell ? *value_.reference.cell : ReferenceCell();
  return S_OK;
}

void ValueRecord::ResolveReferences(ReferenceOwner* owner) {
  if (!owner) return;
  for (ReferenceCell& cell : Cells()) {
    if (IsNullGuid(cell.object_id) || cell.object) continue;
    IzelObject* found = nullptr;
    if (FAILED(owner->FindOwnedObject(cell.object_id, &found)) || !found) continue;
    ForgetVerification();
    cell.object = found;
    if (holds_references_) AddCellReference(cell);
  }
}

template <ArrayElement T>
HRESULT ValueRecord::WriteArray(std::vector<T> elements) {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  std::vector<T>*& sequence = Sequence<T>();
  if (!sequence) {
    sequence = new (std::nothrow) std::vector<T>();
    if (!sequence) return E_OUTOFMEMORY;
  }
  if constexpr (std::same_as<T, ReferenceCell>) {
    if (holds_references_) {
      for (const ReferenceCell& cell : elements) AddCellReference(cell);
    }
  }
  if constexpr (std::same_as<T, ReferenceCell>) ForgetVerification();
  sequence->swap(elements);  // elements now holds the old sequence
  if constexpr (std::same_as<T, ReferenceCell>) {
    if (holds_references_) {
      for (const ReferenceCell& cell : elements) ReleaseCellReference(cell);
    }
  }
  return S_OK;
}

template <ValueArrayElement T>
HRESULT ValueRecord::ReadArray(std::vector<T>* elements) const {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  if (!elements) return E_POINTER;
  const std::vector<T>* sequence = Sequence<T>();
  try {
    std::vector<T> copy = sequence ? *sequence : std::vector<T>();
    elements->swap(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ValueRecord::ReadArray(ReferenceOwner* owner, std::vector<ReferenceCell>* cells) {
  if (Type() != zelReferenceArrayType) return ZEL_E_TYPEMISMATCH;
  if (!cells) return E_POINTER;
  ResolveReferences(owner);
  try {
    const std::vector<ReferenceCell>* stored = value_.references.cells;
    std::vector<ReferenceCell> copy = stored ? *stored : std::vector<ReferenceCell>();
    cells->swap(copy);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

template <ArrayElement T>
HRESULT ValueRecord::ViewArray(std::span<const T>* elements) const {
  if (Type() != ArrayTypeOf<T>()) return ZEL_E_TYPEMISMATCH;
  if (!elements) return E_POINTER;
  const std::vector<T>* sequence = Sequence<T>();
  *elements = sequence ? std::span<const T>(*sequence) : std::span<const T>();
  return S_OK;
}

void ValueRecord::TakeCellReferences() {
  if (holds_references_) return;
  holds_references_ = 1;
  ForgetVerification();
  for (const ReferenceCell& cell : Cells()) AddCellReference(cell);
}

void ValueRecord::DropCellReferences() {
  if (!holds_references_) return;
  holds_references_ = 0;
  ForgetVerification();
  for (ReferenceCell& cell : Cells()) {
    IzelObject* object = std::exchange(cell.object, nullptr);
    if (object) object->Release();
  }
}

#define ZEL_VALUE_RECORD_ARRAY_OPERATIONS(T)                   \
  template HRESULT ValueRecord::WriteArray<T>(std::vector<T>); \
  template HRESULT ValueRecord::ViewArray<T>(std::span<const T>*) const;
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(LONG)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(ULONG)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(double)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(std::u16string)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(ReferenceCell)
ZEL_VALUE_RECORD_ARRAY_OPERATIONS(GUID)
#undef ZEL_VALUE_RECORD_ARRAY_OPERATIONS

template HRESULT ValueRecord::ReadArray<LONG>(std::vector<LONG>*) const;
template HRESULT ValueRecord::ReadArray<ULONG>(std::vector<ULONG>*) const;
template HRESULT ValueRecord::ReadArray<double>(std::vector<double>*) const;
template HRESULT ValueRecord::ReadArray<std::u16string>(std::vector<std::u16string>*) const;
template HRESULT ValueRecord::ReadArray<GUID>(std::vector<GUID>*) const;

}  // namespace zelxml
