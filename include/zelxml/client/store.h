/// @file
/// zel::Store: a handle to a store, persistent (an index file with a class
/// file per class) or temporary (one file, no schema). The starting point of
/// the layer:
///
///   auto store = zel::Store::Create("plant/index.xml");
///   auto pump = store.DefineClass("Pump");
///
/// Open and Create reach the module directly when the program links
/// libzelmsxml (its zelOpenStorage and zelCreateStorage, its class objects),
/// and through the registry by ProgID ("Zel.Storage",
/// "Zel.TemporaryStorage") when it does not; Route forces either.
///
/// A store handle shares the store's state (the storage's interfaces and the
/// layer's caches of names) with every handle reached from it; the storage
/// lives until the last of them goes. A default-constructed handle tests
/// false. A store and everything reached from it are used from one thread at
/// a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/client/class.h"
#include "zelxml/client/enumeration.h"
#include "zelxml/client/error.h"
#include "zelxml/client/guid.h"
#include "zelxml/client/object.h"
#include "zelxml/client/range.h"
#include "zelxml/interfaces.h"

namespace zel {

/// How a store's storage object is made.
enum class Route {
  kAuto,          ///< the linked module when there is one, else the registry
  kLinkedModule,  ///< the module linked into the program (CO_E_DLLNOTFOUND without one)
  kRegistry,      ///< CoCreateInstance by ProgID, as a program without the module
};

/// What DefineClass may be told; everything has a default.
struct ClassOptions {
  /// The base class (none when empty).
  Class base;
  /// The class id; the null GUID makes a new one.
  Guid id;
  /// The neo id; 0 allocates a free one (IzelIdAllocator).
  int32_t neo_id = 0;
};

/// A handle to a store.
class Store {
 public:
  /// An empty handle; tests false. Any other call on it throws zel::Error
  /// (E_POINTER, naming the call).
  Store() = default;
  /// Wraps a store's shared state (for the layer's own use).
  explicit Store(detail::StateRef state) : state_(std::move(state)) {}

  /// Opens the persistent store whose index file is path. Throws zel::Error
  /// with the load's status (0x80070002 for a missing file, 0x8007000D for
  /// a file that is not XML).
  static Store Open(std::string_view path, Route route = Route::kAuto);
  /// A new empty persistent store whose index file is path, written by the
  /// first Save(); nothing is written before. Throws zel::Error.
  static Store Create(std::string_view path, Route route = Route::kAuto);
  /// Opens a temporary store from its file. Save() writes back there.
  static Store OpenTemporary(std::string_view path, Route route = Route::kAuto);
  /// A new empty temporary store, without a file until SaveAs.
  static Store CreateTemporary(Route route = Route::kAuto);

  /// Whether the handle names a store.
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

  /// Whether the store is temporary.
  bool IsTemporary() const;
  /// The full path of the store's file (empty while it has none).
  std::string Path() const;
  /// Whether the store has changes not saved (a temporary store always says
  /// so).
  bool IsDirty() const;
  /// Saves the store to its file. Throws zel::Error (E_FAIL when it has no
  /// file yet; the status of the failed write, the store then unchanged on
  /// disk).
  void Save() const;
  /// Saves the store to path, which becomes its file; missing directories
  /// above it are made. Throws zel::Error.
  void SaveAs(std::string_view path) const;

  /// The store's schema version (persistent stores).
  int32_t Version() const;
  /// Sets the schema version, given to the classes and attributes defined
  /// from then on.
  void SetVersion(int32_t version) const;
  /// The store's id (persistent stores; null until first saved or loaded).
  Guid Id() const;

  /// Defines a class. Throws zel::Error (E_FAIL when the name or the id is
  /// taken, E_INVALIDARG for a name that cannot name a file or holds a NUL
  /// or bytes that are not UTF-8, ZEL_E_CLASSNOTFOUND for an unknown base
  /// class, E_NOINTERFACE on a temporary store).
  zel::Class DefineClass(std::string_view name, const ClassOptions& options = {}) const;
  /// The class of that name (here or in a base store). Throws zel::Error
  /// (E_FAIL when there is none).
  zel::Class Class(std::string_view name) const;
  /// The class of that id. Throws zel::Error (ZEL_E_CLASSNOTFOUND).
  zel::Class Class(const Guid& id) const;
  /// The class of that name; an empty handle when there is none.
  zel::Class FindClass(std::string_view name) const;
  /// The class of that id; an empty handle when there is none.
  zel::Class FindClass(const Guid& id) const;
  /// The classes of the store, then those of its base stores, in id order
  /// per store (holders of NewObject() included).
  Range<zel::Class> Classes() const;

  /// Defines an enumeration; the null id makes a new one. Throws zel::Error
  /// (E_FAIL when the id or the name is taken).
  zel::Enumeration DefineEnumeration(std::string_view name, const Guid& id = {}) const;
  /// The enumeration of that id (here or in a base store). Throws zel::Error
  /// (E_FAIL).
  zel::Enumeration Enumeration(const Guid& id) const;
  /// The enumeration of that name; an empty handle when there is none.
  zel::Enumeration FindEnumeration(std::string_view name) const;
  /// The enumerations of the store and its base stores.
  Range<zel::Enumeration> Enumerations() const;

  /// A new object of a temporary store's class (made when new). Throws
  /// zel::Error (E_NOTIMPL on a persistent store: use Class::NewObject).
  Object NewObject(const Guid& class_id) const;
  /// The object of that id in a temporary store; an empty handle when none.
  Object FindObject(const Guid& id) const;
  /// Every object of a temporary store, in id order. Throws zel::Error
  /// (E_NOTIMPL on a persistent store, which has no walk of all objects:
  /// walk Class::Objects()).
  Range<Object> Objects() const;

  /// Adds a base store whose classes and enumerations this one sees.
  void AddBase(const Store& base) const;
  /// Removes a base store. Throws zel::Error (E_FAIL when it is none).
  void RemoveBase(const Store& base) const;
  /// The base stores, in the order added.
  Range<Store> Bases() const;

  /// The interface underneath, with a new reference for the caller.
  comrt::ComPtr<IzelStorage> Interface() const;
  /// The state this handle shares (for the layer's own use).
  const detail::StateRef& State() const noexcept { return state_; }

 private:
  // Throws zel::Error (E_POINTER, naming the operation) on an empty
  // handle, which names nothing to call.
  void Require(const char* operation) const {
    if (!*this) detail::ThrowEmptyHandle(operation);
  }
  comrt::ComPtr<IzelStorageEx> Edit(const std::string& operation) const;

  detail::StateRef state_;
};

}  // namespace zel
