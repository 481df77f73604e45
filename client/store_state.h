// The state that every handle of one store shares: the storage's interfaces,
// the file of a store whose storage does not keep one, and the layer's
// caches of class names, attribute names and types, and holders.
//
// The state holds one reference to the storage and, through the caches, to
// the classes it has looked at; the storage holds no reference back, so no
// cycle exists and the storage goes with the last handle (StateRef counts
// them). The cached ClassInfo entries live as long as the state; handles
// point at them without counting. Used on the store's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/state.h"
#include "zelxml/interfaces.h"

namespace zel::detail {

// One attribute of a class chain as the layer caches it.
struct MetaEntry {
  uint32_t id = 0;
  zelAttributeType type = zelUnspecifiedType;
  std::string name;  // empty on a temporary store
};

// What the layer knows of one class: its attributes by name and by id (the
// class's own first, then its base classes'), read on first need and again
// when a lookup misses, and the holder of its NewObject() objects.
struct ClassInfo {
  comrt::ComPtr<IzelClass> cls;
  std::string label;  // the name, or the id's text on a temporary store
  std::map<std::string, MetaEntry, std::less<>> by_name;
  std::map<uint32_t, MetaEntry> by_id;
  comrt::ComPtr<IzelClass> holder;  // set on first NewObject or Objects
  uint32_t holder_aid = 0;

  // Reads the attributes of the class chain again. Throws zel::Error.
  void Scan();
  // The entry of a name or an id, scanning again once on a miss; null when
  // the chain has none.
  const MetaEntry* Find(std::string_view name);
  const MetaEntry* Find(uint32_t id);
};

struct StoreState : StateCount {
  comrt::ComPtr<IzelStorage> storage;
  comrt::ComPtr<IzelStorageEx> storage_ex;  // null for a temporary store
  comrt::ComPtr<IPersistFile> file;
  bool temporary = false;
  // The file Save() writes to when the storage keeps none: a temporary
  // store's, or a new persistent store's made through the registry.
  std::u16string path;
  std::map<Guid, std::unique_ptr<ClassInfo>> classes;

  // The cached information of a class, kept while the state lives. Throws
  // zel::Error.
  ClassInfo* Info(IzelClass* cls);
};

// The state of a storage just made or reached (a base storage). Throws
// zel::Error.
StateRef MakeState(comrt::ComPtr<IzelStorage> storage, bool temporary);

// The class name, or the text of the class id when it has none.
std::string ClassLabel(IzelClass* cls);

inline StoreState* StateRef::operator->() const noexcept {
  return static_cast<StoreState*>(state_);
}

}  // namespace zel::detail
