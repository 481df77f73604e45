/*
 * Computes what follows from a StoreShape: tree sizes, the text key and its parser, a description,
 * and the ids, names and attribute types of the generated classes. All of it is a pure function of
 * its arguments, so the code that builds a store and the code that later reads it arrive at the
 * same ids without sharing state.
 */
#include "bench/store_shape.h"

#include <cstdio>

namespace zelbench {
namespace {

constexpr zelAttributeType kTypeCycle[] = {
    zelI32Type,      zelU32Type,      zelF64Type,      zelStringType,      zelGuidType,
    zelI32ArrayType, zelU32ArrayType, zelF64ArrayType, zelStringArrayType, zelGuidArrayType,
};

// Only the first and third fields vary. Item class 3 and folder class 3 share 0x5A0E0003 and
// differ in kind, 1 against 2.
GUID ClassId(int index, unsigned short kind) {
  GUID id = {0x5A0E0000u + static_cast<unsigned>(index),
             0xBE0C,
             kind,
             {0x9A, 0x11, 0x0B, 0x5E, 0x7C, 0x00, 0x00, 0x01}};
  return id;
}

}  // namespace

// Adds up the levels: a fan-out of 2 and depth 3 give 1 + 2 + 4 = 7. With a fan-out of 0 the loop
// stops after the root, so each object is its own tree of size 1.
int StoreShape::TreeSize() const {
  int size = 0;
  int level = 1;
  for (int depth = 0; depth < tree_depth; ++depth) {
    size += level;
    level *= FanOut() > 0 ? FanOut() : 0;
    if (level == 0) break;
  }
  return size;
}

std::string StoreShape::Key() const {
  // Nine ints of at most 11 characters and 18 characters of labels need 117, so the key is never
  // cut. The default shape gives "c5-d0-o50000-a5-s16-l4-r1-ra0-t4".
  char key[160];
  std::snprintf(key, sizeof key, "c%d-d%d-o%d-a%d-s%d-l%d-r%d-ra%d-t%d", classes, derived_classes,
                objects_per_class, attributes, string_length, array_length, references,
                reference_array_length, tree_depth);
  return key;
}

bool StoreShape::FromKey(const std::string& key, StoreShape* shape) {
  StoreShape read;
  int consumed = 0;
  int fields = std::sscanf(key.c_str(), "c%d-d%d-o%d-a%d-s%d-l%d-r%d-ra%d-t%d%n", &read.classes,
                           &read.derived_classes, &read.objects_per_class, &read.attributes,
                           &read.string_length, &read.array_length, &read.references,
                           &read.reference_array_length, &read.tree_depth, &consumed);
  // %n is not counted among the nine fields. Comparing its position with the length rejects
  // trailing text such as "-t4x", and *shape is left untouched on failure.
  if (fields != 9 || static_cast<std::size_t>(consumed) != key.size()) return false;
  *shape = read;
  return true;
}

std::string StoreShape::Describe() const {
  std::string text = std::to_string(TotalObjects()) + " objects (" + std::to_string(classes) +
                     " classes x " + std::to_string(objects_per_class);
  if (derived_classes) text += ", " + std::to_string(derived_classes) + " derived";
  text += "), " + std::to_string(attributes) + " attributes, strings of " +
          std::to_string(string_length) + ", " + std::to_string(references) + " reference" +
          (references == 1 ? "" : "s");
  if (reference_array_length) {
    text += " and an array of " + std::to_string(reference_array_length);
  }
  return text;
}

StoreShape ReferenceShape() { return StoreShape(); }

StoreShape ReferenceShapeOf(std::int64_t total_objects) {
  StoreShape shape;
  // The division drops the remainder: 1,000,003 gives 200,000 per class, 1,000,000 in all.
  shape.objects_per_class = static_cast<int>(total_objects / shape.classes);
  return shape;
}

zelAttributeType AttributeType(int k) {
  // Repeats after ten types: k = 12 gives entry 2, zelF64Type.
  return kTypeCycle[k % (sizeof kTypeCycle / sizeof kTypeCycle[0])];
}

GUID ItemClassId(int index) { return ClassId(index, 1); }
GUID FolderClassId(int index) { return ClassId(index, 2); }
std::u16string ItemClassName(int index) { return NumberedName("Item", index); }
std::u16string FolderClassName(int index) { return NumberedName("Folder", index); }

std::u16string NumberedName(const char* stem, int number) {
  std::string name = stem + std::to_string(number);
  // Widens char by char, which is right for ASCII stems only.
  return std::u16string(name.begin(), name.end());
}

}  // namespace zelbench
