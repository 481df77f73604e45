// The shape of a generated store: how many classes and objects, which
// values each object holds and how its references link the objects.
//
// Layout of a generated store (both kinds of storage hold the same graph):
//   - `classes` item classes "Item0", "Item1", ...; item classes 1 to
//     `derived_classes` derive from "Item0" and inherit all its attributes,
//     the others define their own.
//   - Each item class has `objects_per_class` objects. Object attribute k
//     (ids 1 to `attributes`) has the type AttributeType(k): the scalar
//     types first, then the arrays (`array_length` elements each), so that
//     five attributes are i32, u32, f64, string and guid, and ten or more
//     hold a value of every type. Strings are `string_length` characters.
//   - After the value attributes come `references` reference attributes and,
//     when `reference_array_length` is not 0, one reference array of that
//     many elements. They link each class's objects into trees of
//     `tree_depth` levels: node j of a tree names nodes j*F+1 ... j*F+F (F =
//     references + reference_array_length), in level order.
//   - In the persistent store each item class has a folder class "FolderN"
//     whose class-level reference array (attribute 1) names the roots of
//     the trees, so that the folder owns the objects and its file holds
//     them. The objects do not hold that attribute themselves, because new
//     objects start with copies of their class's values. The temporary store
//     has no ownership; its objects hold the same references by id.
//
// Plain values; safe for any thread.
#pragma once

#include <cstdint>
#include <string>

#include "zelxml/types.h"

namespace zelbench {

struct StoreShape {
  int classes = 5;
  int derived_classes = 0;
  int objects_per_class = 50000;
  int attributes = 5;
  int string_length = 16;
  int array_length = 4;
  int references = 1;
  int reference_array_length = 0;
  int tree_depth = 4;

  std::int64_t TotalObjects() const {
    return static_cast<std::int64_t>(classes) * objects_per_class;
  }
  // References out of one object: the fan-out of the trees.
  int FanOut() const { return references + reference_array_length; }
  // Objects in one full tree.
  int TreeSize() const;
  // A name for the directory that caches the generated files, and back.
  std::string Key() const;
  // False when key is not a Key() text.
  static bool FromKey(const std::string& key, StoreShape* shape);
  // One line for tables: "250000 objects (5 classes x 50000), 5 attributes, ...".
  std::string Describe() const;
};

// The reference shape of docs/performance.md: 250,000 objects in five
// classes, five attributes (i32, u32, f64, a string of 16 characters, guid)
// and one reference each, in chains of four.
StoreShape ReferenceShape();
// The reference shape with total_objects objects (five classes).
StoreShape ReferenceShapeOf(std::int64_t total_objects);

// The type of value attribute k (0-based): i32, u32, f64, string, guid, then
// the arrays of the same five, then again from the start.
zelAttributeType AttributeType(int k);

// Attribute ids of an item class's objects, and of the folder's list.
inline ULONG ValueAttributeId(int k) { return static_cast<ULONG>(k + 1); }
inline ULONG ReferenceAttributeId(const StoreShape& shape, int r) {
  return static_cast<ULONG>(shape.attributes + 1 + r);
}
inline ULONG ReferenceArrayAttributeId(const StoreShape& shape) {
  return static_cast<ULONG>(shape.attributes + shape.references + 1);
}
inline constexpr ULONG kFolderItemsId = 1;

// Class ids, neo ids and names of item class and folder class index. Item
// classes take the even neo ids from 20 up, folders the odd ones from 21.
inline LONG ItemNeoId(int index) { return 20 + 2 * index; }
inline LONG FolderNeoId(int index) { return 21 + 2 * index; }
GUID ItemClassId(int index);
GUID FolderClassId(int index);
std::u16string ItemClassName(int index);
std::u16string FolderClassName(int index);
// stem followed by the decimal number.
std::u16string NumberedName(const char* stem, int number);

}  // namespace zelbench
