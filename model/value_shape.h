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
// Shapes are immutable and form trees: a root without fields per holder
// family (NewRoot), and below each shape its children, each with one field
// more. Child, WithoutField and Renumbered hand out the one shape of the
// tree for the resulting fields, made on first need. A child holds a counted
// reference to its parent; a parent lists its children without holding them,
// and a shape that goes takes itself out of its parent's list. So shapes
// live exactly as long as a list (or a child) uses them, and may outlive the
// holder whose root they grew from.
//
// The counts are not atomic: a tree is used on one thread, its holders'.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // The shape with one field less, null for a root.
  const ValueShape* Parent() const { return parent_.get(); }
  bool IsUnrooted() const { return this == &kUnrooted; }

  // The child for {aid, type} when it exists now, without a reference;
  // null otherwise. Inline: a list that grows as the ones before it did
  // finds its next shape here.
  const ValueShape* FindChild(ULONG aid, zelAttributeType type) const {
    for (const Transition& transition : children_) {
      if (transition.aid == aid && transition.type == type) return transition.child;
    }
    return nullptr;
  }

  // The shape of these fields followed by {aid, type}. Null when it cannot
  // be allocated, when the payload would outgrow what offsets can keep, and
  // for the unrooted shape. A type that is not a known code is
  // zelUnspecifiedType.
  ShapeRef Child(ULONG aid, zelAttributeType type) const;
  // The shape of these fields without the one at position (< size()). Null
  // when it cannot be allocated.
  ShapeRef WithoutField(std::size_t position) const;
  // The shape of these fields with the one at position (< size()) taking
  // aid. Null when it cannot be allocated.
  ShapeRef Renumbered(std::size_t position, ULONG aid) const;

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

  // parent: a reference already counted, taken over (null for a root).
  constexpr ValueShape(const ValueShape* parent, std::uint32_t size, std::uint32_t end)
      : size_(size), end_(end), parent_(parent, ShapeRef::Adopt{}) {}
  ~ValueShape() = default;

  void AddRef() const { ++refs_; }
  void Release() const {
    if (--refs_ == 0) Destroy();
  }
  // Frees the shape, whose last reference went, and then each ancestor that
  // this leaves unused, one after the other (not recursively: chains are as
  // long as lists).
  void Destroy() const;
  // The ancestor with count fields (count <= size()).
  const ValueShape* AncestorWith(std::size_t count) const;
  // From this shape, the children for fields [from, size()) of shape, with
  // the field at renumbered (when below size()) taking aid.
  ShapeRef Rewalk(const ValueShape& shape, std::size_t from, std::size_t renumbered,
                  ULONG aid) const;

  mutable std::uint32_t refs_ = 1;
  std::uint32_t size_;
  std::uint32_t end_;
  ShapeRef parent_;
  mutable std::vector<Transition> children_;
  // size_ ValueFields follow the object.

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
