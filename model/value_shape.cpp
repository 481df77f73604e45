/*
 * Grows and frees the trees of shapes behind value lists. Child is the one place where a field is
 * added, and it looks for an existing child before it makes one. WithoutField and Renumbered climb
 * to the ancestor in front of the changed field and replay the later fields through Child, so
 * equal field sequences in one tree end in one shape. Counts run from child to parent, and Destroy
 * follows them upwards.
 */
#include "model/value_shape.h"

#include <algorithm>
#include <memory>
#include <new>

namespace zelxml {
namespace {

// The alignment must be a power of two for the mask to work: 12 aligned to 8 gives (12 + 7) & ~7 =
// 16.
constexpr std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

constinit const ValueShape ValueShape::kUnrooted(nullptr, 0, kPayloadHeaderSize);

ShapeRef ValueShape::NewRoot() {
  void* block = ::operator new(sizeof(ValueShape), std::nothrow);
  if (!block) return ShapeRef();
  return ShapeRef(new (block) ValueShape(nullptr, 0, kPayloadHeaderSize), ShapeRef::Adopt{});
}

void ValueShape::Destroy() const {
  const ValueShape* shape = this;
  // The first pass frees this shape, whose count is already zero; each later pass drops the
  // reference that the freed child held and goes on only if it was the last.
  for (bool unused = true; unused; unused = shape && --shape->refs_ == 0) {
    ValueShape* dying = const_cast<ValueShape*>(shape);
    // The parent is released by the loop, after the shape has left its
    // list, instead of by the shape's destructor, which would recurse.
    const ValueShape* parent = std::exchange(dying->parent_.shape_, nullptr);
    if (parent) {
      auto& siblings = parent->children_;
      auto found = std::find_if(siblings.begin(), siblings.end(),
                                [dying](const Transition& entry) { return entry.child == dying; });
      // The last entry fills the gap, so the order of children changes; FindChild matches on id
      // and type and does not depend on it.
      if (found != siblings.end()) {
        *found = siblings.back();
        siblings.pop_back();
      }
    }
    dying->~ValueShape();
    ::operator delete(dying);
    shape = parent;
  }
}

ShapeRef ValueShape::Child(ULONG aid, zelAttributeType type) const {
  if (IsUnrooted()) return ShapeRef();
  if (!IsKnownType(type)) type = zelUnspecifiedType;
  if (const ValueShape* found = FindChild(aid, type)) return ShapeRef(found);
  // After a lone u32 at offset 8, end_ is 12, so an f64 goes to offset 16 and ends at 24.
  const std::uint32_t offset = AlignUp(end_, ValueAlignOf(type));
  const std::uint64_t end = std::uint64_t{offset} + ValueSizeOf(type);
  if (end > ValueField::kMaxOffset || size_ == UINT32_MAX) return ShapeRef();
  // Room in the list is made first, so that a failure here or at the block below leaves no count
  // or entry to undo.
  try {
    children_.reserve(children_.size() + 1);  // the insertion below cannot fail
  } catch (const std::bad_alloc&) {
    return ShapeRef();
  }
  void* block = ::operator new(sizeof(ValueShape) + (std::size_t{size_} + 1) * sizeof(ValueField),
                               std::nothrow);
  if (!block) return ShapeRef();
  AddRef();  // the child's reference to its parent
  auto* child = new (block) ValueShape(this, size_ + 1, static_cast<std::uint32_t>(end));
  auto* fields = reinterpret_cast<ValueField*>(child + 1);
  std::uninitialized_copy_n(Fields(), size_, fields);
  new (&fields[size_]) ValueField(aid, type, offset);
  children_.push_back(Transition{aid, type, child});
  return ShapeRef(child, ShapeRef::Adopt{});
}

const ValueShape* ValueShape::AncestorWith(std::size_t count) const {
  const ValueShape* shape = this;
  while (shape->size_ > count) shape = shape->Parent();
  return shape;
}

ShapeRef ValueShape::Rewalk(const ValueShape& shape, std::size_t from, std::size_t renumbered,
                            ULONG aid) const {
  ShapeRef at(this);
  for (std::size_t i = from; i < shape.size() && at; ++i) {
    const ValueField& field = shape[i];
    // The assignment drops the reference to the previous shape, which lives on because its new
    // child counts it.
    at = at->Child(i == renumbered ? aid : field.AttributeId(), field.Type());
  }
  return at;
}

ShapeRef ValueShape::WithoutField(std::size_t position) const {
  const ValueShape* before = AncestorWith(position);
  // size_ as the renumbered index matches no field, so the ids stay. Removing position 1 from ids
  // 5, 6, 7 starts at the shape of 5 and adds 7, whose offset is computed afresh.
  return before->Rewalk(*this, position + 1, size_, 0);
}

ShapeRef ValueShape::Renumbered(std::size_t position, ULONG aid) const {
  const ValueShape* before = AncestorWith(position);
  return before->Rewalk(*this, position, position, aid);
}

}  // namespace zelxml
