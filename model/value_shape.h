// ValueShape: the layout of a value list's records, kept once and shared by
// every list whose records were made with the same ids and types in the
// same order (the objects of a class, as a rule).
//
// A shape lists its fields in list order, each the attribute id, the type
// and the offset of the value in the list's payload block, and the end of
// the last value. The payload block starts with its header
// (kPayloadHeaderSize bytes, model/value_list.h); offsets count from the
// block's start. Values take by type: unspecified and blob nothing; i32 and
// u32 4 bytes (aligned 4); f64, a string's block pointer and the sequence
// pointer of an array other than references 8; a GUID and a reference array
// (sequence pointer and verified generation) 16; a reference (its cell in
// place, and the verified generation) 32; all but the 4-byte values
// aligned 8.
//
// Shared shapes are immutable and form trees: a root without fields per
// holder family (NewRoot), and below each shape its children, each with one
// field more, up to kMaxSharedFields fields. Child, WithoutField and
// Renumbered hand out the one shape of the tree for the resulting fields,
// made on first need. A child holds a counted reference to its parent; a
// parent lists its children without holding them, and a shape that goes
// takes itself out of its parent's list. So shapes live exactly as long as a
// list (or a child) uses them, and may outlive the holder whose root they
// grew from.
//
// Each shared shape keeps all its fields, so a chain of n costs n²/2 fields:
// beyond kMaxSharedFields a list's shape is private. A private shape is in no
// tree (it holds its family's root, has no parent and no children), belongs
// to one list, which changes it in place (AppendPrivate, RenumberPrivate,
// PopPrivate), and keeps room for more fields, doubled as it fills, and an
// index of its fields by id (model/field_index.h). So a list of n records costs O(n) in its shape
// and its lookups, whatever the order of its ids; lists longer than kMaxSharedFields share nothing.
//
// The counts are not atomic: a tree is used on one thread, its holders'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zelxml/types.h"

namespace zelxml {

// The payload block's header takes the first bytes of every block.
inline constexpr std::uint32_t kPayloadHeaderSize = 8;

// One field of a shape: 8 bytes.
class ValueField {
 public:
  constexpr ValueField() = default;
  constexpr ValueField(ULONG aid, zelAttributeType type, std::uint32_t offset)
      : aid_(aid), packed_(static_cast<std::uint32_t>(type) | (offset << 8)) {}

  ULONG AttributeId() const { return aid_; }
  zelAttributeType Type() const { return static_cast<zelAttributeType>(packed_ & 0xFF); }
  // From the start of the payload block.
  std::uint32_t Offset() const { return packed_ >> 8; }

  // The largest offset a field can keep.
  static constexpr std::uint32_t kMaxOffset = 0x00FFFFFFu;

 private:
  ULONG aid_ = 0;
  std::uint32_t packed_ = 0;  // type in the low byte, offset above it
};

static_assert(sizeof(ValueField) == 8);

// True for the fourteen codes of zelAttributeType.
constexpr bool IsKnownType(zelAttributeType type) {
  return type >= zelUnspecifiedType && type <= zelGuidArrayType;
}

// The bytes a value of type takes in a payload, and its alignment (1 for the
// types that take nothing).
constexpr std::uint32_t ValueSizeOf(zelAttributeType type) {
  switch (type) {
    case zelI32Type:
    case zelU32Type:
      return 4;
    case zelF64Type:
    case zelStringType:
    case zelI32ArrayType:
    case zelU32ArrayType:
    case zelF64ArrayType:
    case zelStringArrayType:
    case zelGuidArrayType:
      return 8;
    case zelGuidType:
    case zelReferenceArrayType:
      return 16;
    case zelReferenceType:
      return 32;
    default:
      return 0;
  }
}

constexpr std::uint32_t ValueAlignOf(zelAttributeType type) {
  const std::uint32_t size = ValueSizeOf(type);
  return size == 0 ? 1 : size == 4 ? 4 : 8;
}

class FieldIndex;
class ValueShape;

// A counted reference to a shape (null allowed).
class ShapeRef {
 public:
  constexpr ShapeRef() = default;
  // Takes a reference of its own.
  explicit ShapeRef(const ValueShape* shape);
  ShapeRef(const ShapeRef& other) : ShapeRef(other.shape_) {}
  ShapeRef(ShapeRef&& other) noexcept : shape_(std::exchange(other.shape_, nullptr)) {}
  ShapeRef& operator=(ShapeRef other) noexcept {
    std::swap(shape_, other.shape_);
    return *this;
  }
  ~ShapeRef();

  // Refers to shape instead (one reference of its own).
  void Reset(const ValueShape* shape);

  const ValueShape* get() const { return shape_; }
  const ValueShape* operator->() const { return shape_; }
  const ValueShape& operator*() const { return *shape_; }
  explicit operator bool() const { return shape_ != nullptr; }

 private:
  friend class ValueShape;
  // Adopts a reference already counted.
  struct Adopt {};
  constexpr ShapeRef(const ValueShape* shape, Adopt) : shape_(shape) {}

  const ValueShape* shape_ = nullptr;
};

class ValueShape {
 public:
  // The most fields of a shared shape; longer lists have private shapes.
  // The objects of a class, with a few to about fifty values, share theirs.
  static constexpr std::uint32_t kMaxSharedFields = 64;

  // A new root without fields; null when it cannot be allocated.
  static ShapeRef NewRoot();
  // The shared shape of lists that have no root yet: no fields, never
  // counted, and without children (a list makes a root of its own before it
  // adds a field). Any thread.
  static const ValueShape* Unrooted() { return &kUnrooted; }

  ValueShape(const ValueShape&) = delete;
  ValueShape& operator=(const ValueShape&) = delete;

  std::uint32_t size() const { return size_; }
  const ValueField* Fields() const { return reinterpret_cast<const ValueField*>(this + 1); }
  const ValueField& operator[](std::size_t position) const { return Fields()[position]; }
  // The end of the last value in the payload block (kPayloadHeaderSize for
  // a shape without values).
  std::uint32_t End() const { return end_; }
  // The shape with one field less, null for a root and a private shape.
  const ValueShape* Parent() const { return IsPrivate() ? nullptr : parent_.get(); }
  // The root of the shape's tree (the shape itself for a root and for the
  // unrooted shape).
  const ValueShape* Root() const;
  bool IsUnrooted() const { return this == &kUnrooted; }
  bool IsPrivate() const { return capacity_ != 0; }

  // The child for {aid, type} when it exists now, without a reference;
  // null otherwise. Inline: a list that grows as the ones before it did
  // finds its next shape here.
  const ValueShape* FindChild(ULONG aid, zelAttributeType type) const {
    for (const Transition& transition : children_) {
      if (transition.aid == aid && transition.type == type) return transition.child;
    }
    return nullptr;
  }

  // The end of the payload with a value of type after these fields, which
  // may be beyond what offsets can keep. A type that is not a known code is
  // zelUnspecifiedType, here and below.
  std::uint64_t EndWith(zelAttributeType type) const;

  // The shape of these fields followed by {aid, type}: the tree's, or a new
  // private shape beyond kMaxSharedFields fields or after a private shape.
  // Null when it cannot be allocated, when the payload would outgrow what
  // offsets can keep, and for the unrooted shape.
  ShapeRef Child(ULONG aid, zelAttributeType type) const;
  // The shape of these fields without the one at position (< size()): the
  // tree's, or a new private shape for a private one. Null when it cannot be
  // allocated.
  ShapeRef WithoutField(std::size_t position) const;
  // The shape of these fields with the one at position (< size()) taking
  // aid, as WithoutField. Null when it cannot be allocated.
  ShapeRef Renumbered(std::size_t position, ULONG aid) const;

  // The changes of a private shape in place, by the one list that holds it
  // in *shape (which may come to hold the shape at another address).
  // AppendPrivate adds {aid, type} after the fields; false, *shape
  // unchanged, when it cannot be allocated or the payload would outgrow
  // what offsets keep.
  static bool AppendPrivate(ShapeRef* shape, ULONG aid, zelAttributeType type);
  // The field at position (< size()) takes aid.
  static void RenumberPrivate(ShapeRef* shape, std::size_t position, ULONG aid);
  // The last field goes (size() > 0).
  static void PopPrivate(ShapeRef* shape);

  // The index of a private shape's fields by id; null for a shared shape
  // and when it could not be allocated (the fields are then scanned).
  const FieldIndex* Index() const { return index_.get(); }

  // The number of shapes below this one that exist now (for tests).
  std::size_t ChildCount() const { return children_.size(); }

 private:
  friend class ShapeRef;
  // An entry of the transition list: the last field of a child, and the
  // child (not counted).
  struct Transition {
    ULONG aid;
    zelAttributeType type;
    ValueShape* child;
  };

  // parent: a reference already counted, taken over (null for a root; the
  // root for a private shape, which has room for capacity fields).
  constexpr ValueShape(const ValueShape* parent, std::uint32_t size, std::uint32_t end,
                       std::uint32_t capacity = 0)
      : capacity_(capacity), size_(size), end_(end), parent_(parent, ShapeRef::Adopt{}) {}
  ~ValueShape();

  void AddRef() const { ++refs_; }
  void Release() const {
    if (--refs_ == 0) Destroy();
  }
  // Frees the shape, whose last reference went, and then each ancestor that
  // this leaves unused, one after the other (not recursively: chains are as
  // long as lists).
  void Destroy() const;
  // A private shape of root's family without fields, with room for capacity
  // (> 0) fields; null when it cannot be allocated.
  static ValueShape* NewPrivate(const ValueShape* root, std::size_t capacity);
  // A private copy of these fields, with room for capacity (>= the fields
  // kept), without the field at skipped (when below size()) and with the
  // one at renumbered (when below size()) taking aid. Null when it cannot be
  // allocated.
  ValueShape* PrivateCopy(std::size_t capacity, std::size_t skipped, std::size_t renumbered,
                          ULONG aid) const;
  // Places {aid, type} after the fields of a private shape with room for it
  // and a payload end that offsets can keep.
  void PushField(ULONG aid, zelAttributeType type);
  // The ancestor with count fields (count <= size()).
  const ValueShape* AncestorWith(std::size_t count) const;
  // From this shape, the children for fields [from, size()) of shape, with
  // the field at renumbered (when below size()) taking aid.
  ShapeRef Rewalk(const ValueShape& shape, std::size_t from, std::size_t renumbered,
                  ULONG aid) const;

  mutable std::uint32_t refs_ = 1;
  std::uint32_t capacity_;  // private shapes: the fields that fit; 0 for shared shapes
  std::uint32_t size_;
  std::uint32_t end_;
  ShapeRef parent_;  // the root for a private shape
  mutable std::vector<Transition> children_;
  // Deletes an index where FieldIndex is a complete type.
  struct IndexDeleter {
    void operator()(FieldIndex* index) const;
  };
  mutable std::unique_ptr<FieldIndex, IndexDeleter> index_;  // private shapes
  // size_ ValueFields follow the object (capacity_ of room in a private shape).

  static const ValueShape kUnrooted;
};

static_assert(sizeof(ValueShape) % alignof(ValueField) == 0);

inline ShapeRef::ShapeRef(const ValueShape* shape) : shape_(shape) {
  if (shape_ && !shape_->IsUnrooted()) shape_->AddRef();
}

inline ShapeRef::~ShapeRef() {
  if (shape_ && !shape_->IsUnrooted()) shape_->Release();
}

inline void ShapeRef::Reset(const ValueShape* shape) {
  if (shape && !shape->IsUnrooted()) shape->AddRef();
  const ValueShape* old = std::exchange(shape_, shape);
  if (old && !old->IsUnrooted()) old->Release();
}

}  // namespace zelxml
