/*
 * Lays out the fields of value lists and shares equal layouts. Shared shapes form a tree: Child
 * appends one field and returns the existing child when there is one, so the same sequence of ids
 * and types from one root leads to the same shape. Each child counts a reference to its parent,
 * while the parent lists its children without counting them. Past kMaxSharedFields a shape becomes
 * private: it hangs directly on the root, is listed nowhere, and is edited in place by its holder.
 * Allocation failure yields an empty ShapeRef, null or false.
 */
#include "model/value_shape.h"

#include <algorithm>
#include <memory>
#include <new>

#include "model/field_index.h"

namespace zelxml {
namespace {

// Works only for an alignment that is a power of two: 13 aligned to 8 is 20 with the low three
// bits cleared, 16.
constexpr std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

constinit const ValueShape ValueShape::kUnrooted(nullptr, 0, kPayloadHeaderSize);

ValueShape::~ValueShape() = default;

void ValueShape::IndexDeleter::operator()(FieldIndex* index) const { delete index; }

ShapeRef ValueShape::NewRoot() {
  void* block = ::operator new(sizeof(ValueShape), std::nothrow);
  if (!block) return ShapeRef();
  return ShapeRef(new (block) ValueShape(nullptr, 0, kPayloadHeaderSize), ShapeRef::Adopt{});
}

// Runs once the count has reached zero, so the first pass decrements nothing. Each later pass
// gives back the reference that the freed child held on its parent, and stops at a parent still in
// use. A long chain is thus freed without recursion.
void ValueShape::Destroy() const {
  const ValueShape* shape = this;
  for (bool unused = true; unused; unused = shape && --shape->refs_ == 0) {
    ValueShape* dying = const_cast<ValueShape*>(shape);
    // The parent is released by the loop, after the shape has left its
    // list, instead of by the shape's destructor, which would recurse.
    const ValueShape* parent = std::exchange(dying->parent_.shape_, nullptr);
    // A private shape was never entered in its root's children, so there is nothing to remove.
    if (parent && !dying->IsPrivate()) {
      auto& siblings = parent->children_;
      auto found = std::find_if(siblings.begin(), siblings.end(),
                                [dying](const Transition& entry) { return entry.child == dying; });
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

const ValueShape* ValueShape::Root() const {
  if (IsPrivate()) return parent_.get();
  const ValueShape* root = this;
  while (root->Parent()) root = root->Parent();
  return root;
}

// The sum is 64 bits wide so that callers can test it against kMaxOffset before narrowing it. With
// end_ at 12, an 8-byte value aligned to 8 starts at 16 and the result is 24.
std::uint64_t ValueShape::EndWith(zelAttributeType type) const {
  if (!IsKnownType(type)) type = zelUnspecifiedType;
  return std::uint64_t{AlignUp(end_, ValueAlignOf(type))} + ValueSizeOf(type);
}

// The fields follow the shape in the same block and stay raw memory until PushField constructs
// them. The caller receives the new shape's one reference.
ValueShape* ValueShape::NewPrivate(const ValueShape* root, std::size_t capacity) {
  if (capacity > UINT32_MAX) return nullptr;
  void* block = ::operator new(sizeof(ValueShape) + capacity * sizeof(ValueField), std::nothrow);
  if (!block) return nullptr;
  root->AddRef();  // the private shape's reference to its root
  return new (block) ValueShape(root, 0, kPayloadHeaderSize, static_cast<std::uint32_t>(capacity));
}

// SIZE_MAX for skipped or renumbered matches no position, which means none. Offsets are computed
// afresh, so fields after a skipped one may move. The capacity must cover every field copied.
ValueShape* ValueShape::PrivateCopy(std::size_t capacity, std::size_t skipped,
                                    std::size_t renumbered, ULONG aid) const {
  ValueShape* copy = NewPrivate(Root(), capacity);
  if (!copy) return nullptr;
  for (std::size_t i = 0; i < size_; ++i) {
    if (i == skipped) continue;
    const ValueField& field = Fields()[i];
    copy->PushField(i == renumbered ? aid : field.AttributeId(), field.Type());
  }
  copy->index_.reset(FieldIndex::Build(copy->Fields(), copy->size_).release());
  return copy;
}

// Checks neither room nor the offset limit; the caller must have done both.
void ValueShape::PushField(ULONG aid, zelAttributeType type) {
  if (!IsKnownType(type)) type = zelUnspecifiedType;
  const std::uint32_t offset = AlignUp(end_, ValueAlignOf(type));
  new (reinterpret_cast<ValueField*>(this + 1) + size_) ValueField(aid, type, offset);
  ++size_;
  end_ = offset + ValueSizeOf(type);
}

// Changes the shape in place, so no other holder may be relying on it. On false the shape is as it
// was.
bool ValueShape::AppendPrivate(ShapeRef* shape, ULONG aid, zelAttributeType type) {
  auto* self = const_cast<ValueShape*>(shape->get());
  if (self->EndWith(type) > ValueField::kMaxOffset || self->size_ == UINT32_MAX) return false;
  if (self->size_ == self->capacity_) {
    ValueShape* grown = self->PrivateCopy(std::size_t{self->capacity_} * 2, SIZE_MAX, SIZE_MAX, 0);
    if (!grown) return false;
    // The old shape may be freed here, leaving self dangling until it is set below. The root
    // survives because the copy counts its own reference to it.
    shape->Reset(nullptr);
    shape->shape_ = grown;  // adopts the copy's reference
    self = grown;
  }
  self->PushField(aid, type);
  // An index that cannot take the new field is dropped, since a stale one would miss it.
  if (self->index_ && !self->index_->Add(self->Fields(), self->size_ - 1)) self->index_.reset();
  return true;
}

// Type and offset stay, so the values in a payload block need not move.
void ValueShape::RenumberPrivate(ShapeRef* shape, std::size_t position, ULONG aid) {
  auto* self = const_cast<ValueShape*>(shape->get());
  auto* field = reinterpret_cast<ValueField*>(self + 1) + position;
  *field = ValueField(aid, field->Type(), field->Offset());
  // The first field of both ids may have changed.
  self->index_.reset(FieldIndex::Build(self->Fields(), self->size_).release());
}

// Needs at least one field. The end is taken from the new last field, which also gives back
// alignment padding: popping an 8-byte field at 16 that follows a 4-byte one at 8 moves end_ from
// 24 to 12.
void ValueShape::PopPrivate(ShapeRef* shape) {
  auto* self = const_cast<ValueShape*>(shape->get());
  if (self->index_) self->index_->RemoveLast(self->Fields());
  const std::uint32_t size = --self->size_;
  self->end_ = kPayloadHeaderSize;
  if (size > 0) {
    const ValueField& last = self->Fields()[size - 1];
    self->end_ = last.Offset() + ValueSizeOf(last.Type());
  }
}

ShapeRef ValueShape::Child(ULONG aid, zelAttributeType type) const {
  if (IsUnrooted()) return ShapeRef();
  if (!IsKnownType(type)) type = zelUnspecifiedType;
  if (const ValueShape* found = FindChild(aid, type)) return ShapeRef(found);
  const std::uint64_t end = EndWith(type);
  if (end > ValueField::kMaxOffset || size_ == UINT32_MAX) return ShapeRef();
  if (IsPrivate() || size_ == kMaxSharedFields) {
    // At least 2, so that an empty private shape still gets room for the new field and later
    // doubling never starts from zero.
    ValueShape* copy =
        PrivateCopy(std::max<std::size_t>(std::size_t{size_} * 2, 2), SIZE_MAX, SIZE_MAX, 0);
    if (!copy) return ShapeRef();
    copy->PushField(aid, type);
    return ShapeRef(copy, ShapeRef::Adopt{});
  }
  const std::uint32_t offset = AlignUp(end_, ValueAlignOf(type));
  try {
    // Reserving first means no exception can strike once the child exists and holds its reference
    // to this shape.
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

// For shared shapes only, where each parent has exactly one field less.
const ValueShape* ValueShape::AncestorWith(std::size_t count) const {
  const ValueShape* shape = this;
  while (shape->size_ > count) shape = shape->Parent();
  return shape;
}

// Appends the fields of shape from position from onwards to this one, stopping with an empty
// result at the first Child that fails.
ShapeRef ValueShape::Rewalk(const ValueShape& shape, std::size_t from, std::size_t renumbered,
                            ULONG aid) const {
  ShapeRef at(this);
  for (std::size_t i = from; i < shape.size() && at; ++i) {
    const ValueField& field = shape[i];
    at = at->Child(i == renumbered ? aid : field.AttributeId(), field.Type());
  }
  return at;
}

// Removing position 1 from A, B, C, D goes back to the ancestor holding A, then appends C and D.
// Passing size_ as the renumbered position matches no field.
ShapeRef ValueShape::WithoutField(std::size_t position) const {
  if (IsPrivate()) {
    return ShapeRef(PrivateCopy(capacity_, position, SIZE_MAX, 0), ShapeRef::Adopt{});
  }
  const ValueShape* before = AncestorWith(position);
  return before->Rewalk(*this, position + 1, size_, 0);
}

// Offsets depend only on the order of types, so the result lays out values exactly as this shape
// does.
ShapeRef ValueShape::Renumbered(std::size_t position, ULONG aid) const {
  if (IsPrivate()) {
    return ShapeRef(PrivateCopy(capacity_, SIZE_MAX, position, aid), ShapeRef::Adopt{});
  }
  const ValueShape* before = AncestorWith(position);
  return before->Rewalk(*this, position, position, aid);
}

}  // namespace zelxml
