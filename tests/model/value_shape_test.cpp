#include "model/value_shape.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/field_index.h"

namespace {

using zelxml::ShapeRef;
using zelxml::ValueShape;

struct FieldSpec {
  ULONG aid;
  zelAttributeType type;
};

// The shape that fields make, grown from root one child at a time.
ShapeRef Grow(const ShapeRef& root, const std::vector<FieldSpec>& fields) {
  ShapeRef at = root;
  for (const FieldSpec& field : fields) {
    at = at->Child(field.aid, field.type);
    if (!at) return at;
  }
  return at;
}

std::vector<ULONG> Ids(const ValueShape& shape) {
  std::vector<ULONG> ids;
  for (std::uint32_t i = 0; i < shape.size(); ++i) ids.push_back(shape[i].AttributeId());
  return ids;
}

// Every type's value after an i32 (which leaves the next offset at 12):
// where it starts and where the payload ends.
TEST(ValueShapeTest, PlacesEachTypeByItsSizeAndAlignment) {
  const struct {
    zelAttributeType type;
    std::uint32_t offset;
    std::uint32_t end;
  } kCases[] = {
      {zelUnspecifiedType, 12, 12},
      {zelBlobType, 12, 12},
      {zelI32Type, 12, 16},
      {zelU32Type, 12, 16},
      {zelF64Type, 16, 24},
      {zelStringType, 16, 24},
      {zelGuidType, 16, 32},
      {zelReferenceType, 16, 48},
      {zelI32ArrayType, 16, 24},
      {zelU32ArrayType, 16, 24},
      {zelF64ArrayType, 16, 24},
      {zelStringArrayType, 16, 24},
      {zelReferenceArrayType, 16, 32},
      {zelGuidArrayType, 16, 24},
  };
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->End(), zelxml::kPayloadHeaderSize);
  ShapeRef first = root->Child(1, zelI32Type);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[0].Offset(), zelxml::kPayloadHeaderSize);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    ShapeRef shape = first->Child(2, c.type);
    ASSERT_TRUE(shape);
    EXPECT_EQ((*shape)[1].Type(), c.type);
    EXPECT_EQ((*shape)[1].Offset(), c.offset);
    EXPECT_EQ(shape->End(), c.end);
  }
  // A code that is not a type takes nothing, as an unspecified value.
  ShapeRef unknown = first->Child(3, static_cast<zelAttributeType>(99));
  ASSERT_TRUE(unknown);
  EXPECT_EQ((*unknown)[1].Type(), zelUnspecifiedType);
  EXPECT_EQ(unknown->End(), 12u);
}

// Lists filled with the same ids and types in the same order share one
// shape; any difference of id, type or order makes another.
TEST(ValueShapeTest, SameFieldsInSameOrderShareOneShape) {
  const std::vector<FieldSpec> kBase = {{1, zelI32Type}, {2, zelStringType}, {3, zelGuidType}};
  const struct {
    const char* name;
    std::vector<FieldSpec> fields;
    bool shared;
  } kCases[] = {
      {"same", kBase, true},
      {"other type", {{1, zelI32Type}, {2, zelStringType}, {3, zelF64Type}}, false},
      {"other id", {{1, zelI32Type}, {2, zelStringType}, {4, zelGuidType}}, false},
      {"other order", {{2, zelStringType}, {1, zelI32Type}, {3, zelGuidType}}, false},
  };
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  ShapeRef base = Grow(root, kBase);
  ASSERT_TRUE(base);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ShapeRef other = Grow(root, c.fields);
    ASSERT_TRUE(other);
    EXPECT_EQ(other.get() == base.get(), c.shared);
  }
  // Another root grows a tree of its own.
  ShapeRef apart = Grow(ValueShape::NewRoot(), kBase);
  ASSERT_TRUE(apart);
  EXPECT_NE(apart.get(), base.get());
}

// Erasing or renumbering a field gives the shape that filling in the
// resulting order gives.
TEST(ValueShapeTest, EraseAndRenumberGiveTheSharedShape) {
  const std::vector<FieldSpec> kFields = {
      {1, zelI32Type}, {2, zelF64Type}, {3, zelU32Type}, {4, zelGuidType}};
  const struct {
    std::size_t position;
    bool renumber;
    std::vector<FieldSpec> expected;
  } kCases[] = {
      {0, false, {{2, zelF64Type}, {3, zelU32Type}, {4, zelGuidType}}},
      {1, false, {{1, zelI32Type}, {3, zelU32Type}, {4, zelGuidType}}},
      {3, false, {{1, zelI32Type}, {2, zelF64Type}, {3, zelU32Type}}},
      {0, true, {{9, zelI32Type}, {2, zelF64Type}, {3, zelU32Type}, {4, zelGuidType}}},
      {2, true, {{1, zelI32Type}, {2, zelF64Type}, {9, zelU32Type}, {4, zelGuidType}}},
      {3, true, {{1, zelI32Type}, {2, zelF64Type}, {3, zelU32Type}, {9, zelGuidType}}},
  };
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  ShapeRef full = Grow(root, kFields);
  ASSERT_TRUE(full);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.position << (c.renumber ? " renumbered" : " erased"));
    ShapeRef result = c.renumber ? full->Renumbered(c.position, 9) : full->WithoutField(c.position);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.get(), Grow(root, c.expected).get());
    std::vector<ULONG> expected_ids;
    for (const FieldSpec& field : c.expected) expected_ids.push_back(field.aid);
    EXPECT_EQ(Ids(*result), expected_ids);
  }
  // The last field's removal is the parent itself.
  EXPECT_EQ(full->WithoutField(3).get(), full->Parent());
}

// A shape keeps its ancestors alive after the root's holder let go, and
// shapes that nothing uses leave their parent's list.
TEST(ValueShapeTest, ShapesOutliveTheirRootAndLeaveWhenUnused) {
  ShapeRef leaf;
  const ValueShape* parent = nullptr;
  {
    ShapeRef root = ValueShape::NewRoot();
    ASSERT_TRUE(root);
    leaf = Grow(root, {{1, zelStringType}, {2, zelReferenceType}});
    ASSERT_TRUE(leaf);
    parent = leaf->Parent();
  }
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(Ids(*leaf), (std::vector<ULONG>{1, 2}));
  EXPECT_EQ(parent->ChildCount(), 1u);
  {
    ShapeRef sibling(parent);
    sibling = sibling->Child(3, zelI32Type);
    ASSERT_TRUE(sibling);
    EXPECT_EQ(parent->ChildCount(), 2u);
  }
  EXPECT_EQ(parent->ChildCount(), 1u);
}

// Beyond kMaxSharedFields a shape is private: outside the tree (no parent,
// not a child of the last shared shape, which keeps no chain beyond it),
// placing its values as a shared one would, and holding the root.
TEST(ValueShapeTest, LongShapesArePrivateAndKeepTheLayout) {
  ShapeRef root = ValueShape::NewRoot();
  ASSERT_TRUE(root);
  std::vector<FieldSpec> fields;
  for (ULONG aid = 1; aid <= ValueShape::kMaxSharedFields; ++aid) {
    fields.push_back({aid, aid % 2 ? zelI32Type : zelReferenceType});
  }
  ShapeRef last_shared = Grow(root, fields);
  ASSERT_TRUE(last_shared);
  EXPECT_FALSE(last_shared->IsPrivate());
  ShapeRef first = last_shared->Child(1000, zelI32Type);
  ShapeRef second = last_shared->Child(1000, zelI32Type);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->IsPrivate());
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(last_shared->ChildCount(), 0u);
  EXPECT_EQ(first->Parent(), nullptr);
  EXPECT_EQ(first->Root(), root.get());
  EXPECT_EQ((*first)[ValueShape::kMaxSharedFields].Offset(), last_shared->End());
  EXPECT_EQ(first->End(), last_shared->End() + 4);
  for (std::uint32_t i = 0; i < last_shared->size(); ++i) {
    EXPECT_EQ((*first)[i].Offset(), (*last_shared)[i].Offset());
  }
  ShapeRef shorter = first->WithoutField(0);
  ASSERT_TRUE(shorter);
  EXPECT_TRUE(shorter->IsPrivate());
  EXPECT_EQ(shorter->size(), ValueShape::kMaxSharedFields);
  ASSERT_NE(shorter->Index(), nullptr);
  EXPECT_EQ(shorter->Index()->Find(shorter->Fields(), 1000), ValueShape::kMaxSharedFields - 1);
  EXPECT_EQ(shorter->Index()->Find(shorter->Fields(), 1), zelxml::FieldIndex::kNone);
}

// The shape of lists without a root grows nothing.
TEST(ValueShapeTest, UnrootedShapeHasNoChildren) {
  const ValueShape* unrooted = ValueShape::Unrooted();
  EXPECT_EQ(unrooted->size(), 0u);
  EXPECT_FALSE(unrooted->Child(1, zelI32Type));
  ShapeRef counted(unrooted);  // not counted, and harmless
  EXPECT_EQ(counted.get(), unrooted);
}

}  // namespace
