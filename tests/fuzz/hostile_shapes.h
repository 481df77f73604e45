// Stores of hostile shapes, written as files: one holder with very many
// attributes, very many objects, long chains of owned objects, of base
// storages and of base classes, deep element nesting, one very long line,
// very many classes. Each generator writes a whole store of its shape with
// n units (attributes, objects, links, levels, bytes, classes) into an empty
// directory and names the file to load: an index file, or a temporary
// storage file.
//
// The files are what a careless or hostile writer might produce, not what
// the module writes: ids out of order, values of attributes that no class
// defines, elements that no reader knows. What loading them costs must grow
// with n linearly (tests/fuzz/resource_bounds_test.cpp).
#pragma once

#include <cstddef>
#include <string>

namespace zeltest {

enum class StoreKind { kPersistent, kTemporary };

struct HostileShape {
  const char* name;
  StoreKind kind;
  // What n counts, for the figures.
  const char* unit;
  // Writes the store into directory and returns the path of the file to load.
  std::string (*write)(const std::string& directory, std::size_t n);
};

// Every shape, in a fixed order.
extern const HostileShape kHostileShapes[];
extern const std::size_t kHostileShapeCount;

}  // namespace zeltest
