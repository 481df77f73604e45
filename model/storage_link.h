// StorageLink: what a class and its objects need of the persistent storage
// that holds them, without the model knowing the storage itself.
// ZelXmlStorage implements it; the model calls nothing else of the storage.
//
// Classes and objects keep a weak link to their storage (WeakLink<StorageLink>
// from Link()): it holds no reference and reads as null once the storage is
// gone, and every operation that needs a storage that is gone answers E_FAIL.
// The storage holds its classes and objects; nothing in the model holds the
// storage.
//
// A storage calls CutLinks() first thing in its destructor: the classes and
// objects it then releases see no storage any more and call none of the
// operations below while its tables are torn down.
//
// Not thread-safe: a storage and everything reached from it are used from
// one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/weak_link.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlClass;
class ZelXmlObject;

class StorageLink {
 public:
  // The class with that id or name, searched in this storage and then in its
  // base storages; no reference is added. ZEL_E_CLASSNOTFOUND (by id) or
  // E_FAIL (by name) when there is none.
  virtual HRESULT FindClass(REFGUID id, ZelXmlClass** clazz) = 0;
  virtual HRESULT FindClassByName(std::u16string_view name, ZelXmlClass** clazz) = 0;

  // The storage's object table. AddObject enters an object that names no
  // storage or this one (setting its storage to this one); E_FAIL when it
  // names another storage. DropObject takes it out and clears its storage.
  virtual HRESULT AddObject(ZelXmlObject* object) = 0;
  virtual HRESULT DropObject(ZelXmlObject* object) = 0;

  // Calls visit for each class of this storage's own tables (not those of
  // its base storages) whose base class name is name, and for each object
  // of its object table. visit must not change the tables; to load or
  // change what it is given, keep the classes or objects first and work on
  // them after the walk. May throw what visit throws.
  virtual void VisitClassesNamingBase(std::u16string_view name,
                                      const std::function<void(ZelXmlClass*)>& visit) = 0;
  virtual void VisitObjects(const std::function<void(ZelXmlObject*)>& visit) = 0;

  // Whether an attribute has been undefined since the storage was made: the
  // values of an undefined attribute stay in the objects that hold them, so
  // only then can an object hold a value that no definition accounts for.
  bool HadAttributesUndefined() const { return attributes_undefined_; }
  void NoteAttributeUndefined() { attributes_undefined_ = true; }

  // The storage's changed flag.
  virtual void SetDirty(bool dirty) = 0;
  // Full path of the storage's index file; empty when it has none. Class
  // files live in its directory.
  virtual const std::u16string& FileName() const = 0;
  // The storage's generator settings, without a reference added.
  virtual IzelGeneratorInfo* GeneratorInfo() = 0;
  // The storage as IzelStorage, with one reference for the caller.
  virtual HRESULT QueryStorage(IzelStorage** storage) = 0;
  // Reads the class file at path into clazz (its IPersistFile Load) and
  // returns Load's status; *read tells whether Load ran. A storage whose
  // files another writer may change reads only while the store is whole and
  // the one it read, and otherwise returns a failure of its own without
  // reading (class_persistence.cpp has the plain read).
  virtual HRESULT ReadClassFile(ZelXmlClass* clazz, const std::u16string& path, bool* read);

  // The schema epoch: a number that changes whenever a class of this storage
  // changes what the id allocator reads (its id, neo id, definitions, base
  // class or load state) or enters or leaves the storage's tables. No two
  // storages share a value, so a storage and its epoch identify one state
  // of its schema. The classes and the storage's tables call Note.
  std::uint64_t SchemaEpoch() const { return schema_epoch_; }
  void NoteSchemaChange() { schema_epoch_ = NewSchemaEpoch(); }

  // A new weak link to this storage; an empty link after CutLinks. May throw
  // std::bad_alloc.
  WeakLink<StorageLink> Link() {
    return anchor_ ? WeakLink<StorageLink>(*anchor_) : WeakLink<StorageLink>();
  }

 protected:
  StorageLink() : anchor_(std::in_place, this) {}
  ~StorageLink() = default;
  StorageLink(const StorageLink&) = delete;
  StorageLink& operator=(const StorageLink&) = delete;

  // Turns every link to this storage null.
  void CutLinks() { anchor_.reset(); }

 private:
  // Drawn from one counter for all storages.
  static std::uint64_t NewSchemaEpoch();

  std::optional<WeakAnchor<StorageLink>> anchor_;
  std::uint64_t schema_epoch_ = NewSchemaEpoch();
  bool attributes_undefined_ = false;
};

}  // namespace zelxml
