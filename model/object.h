// ZelXmlObject: an instance of a class of a persistent storage: an object id,
// its class, and one value record per attribute used. Clients reach it
// through IzelObject and the extension IzelReferenceArrayEdit
// (zelxml/reference_array_edit.h); the module recognises its own objects behind an
// IzelObject pointer by a query for kZelXmlObjectSelfId, answered with the
// implementation object itself (one reference added).
//
// Links: class, home class and storage are weak links (no reference held,
// null once the target is gone); an operation that needs a link that is
// gone answers E_FAIL.
//
// Who keeps the objects that its reference values name:
//   - with a home class (the object is in that class's owned-object table),
//     the home class's table does, and the values resolve object ids through
//     it; a cached object is used only when the table still holds it;
//   - without one (made and not yet adopted, copied, or released), the
//     object's list holds one counted reference per object named
//     (ValueList::TakeCellReferences), until an adoption hands them to a
//     table (model/ownership.cpp).
// The objects that cells name are always ZelXmlObjects (the setters refuse
// anything else), so CellObject may cast a cell's pointer back.
//
// The home class sets and clears the home link (AdoptObject,
// ReleaseOwnedObject); the storage sets and clears the storage link
// (AddObject, DropObject). Not thread-safe: used on the thread of its
// storage.
#pragma once

#include "comrt/com_ptr.h"
#include "model/storage_link.h"
#include "model/value_list.h"
#include "model/value_methods.h"
#include "model/value_record.h"
#include "server/com_object.h"
#include "server/weak_link.h"
#include "zelxml/interfaces.h"
#include "zelxml/reference_array_edit.h"

namespace zelxml {

class ZelXmlClass;

// Private id: the implementation object behind an IzelObject of this module.
inline constexpr IID kZelXmlObjectSelfId = {
    0x70F1EE3C, 0x4CD3, 0x490D, {0x94, 0x62, 0xEF, 0x8A, 0xD1, 0x36, 0x08, 0xC3}};

class ZelXmlObject final : public ComObject<ZelXmlObject, ValueMethods<ZelXmlObject, IzelObject>,
                                            IzelReferenceArrayEdit> {
 public:
  static constexpr InterfaceEntry<ZelXmlObject> kInterfaces[] = {
      Expose<ZelXmlObject, IzelObject>(),
      ExposeSelf<ZelXmlObject>(kZelXmlObjectSelfId),
      Expose<ZelXmlObject, IzelReferenceArrayEdit>(),
  };

  ZelXmlObject() = default;
  // A new object whose values grow from root (its class's root for
  // objects) and whose payload block is first an area of area_bytes in the
  // same block, right after the object, so that values that fit need no
  // allocation of their own (a class sizes it from its last object's
  // payload or from its own values). One reference for the caller.
  // E_OUTOFMEMORY.
  static HRESULT Make(ShapeRef root, std::uint32_t area_bytes, comrt::ComPtr<ZelXmlObject>* made);
  // Objects of Make and of CreateObject alike are one block each.
  static void operator delete(void* block) { ::operator delete(block); }

  // Sets class and id; home class and storage stay none. With values, each
  // record is deep-copied (CopyValue without a new owner, references
  // resolved through values_table) and appended in list order; path carries
  // the objects already being copied (null at the top of a copy).
  // E_OUTOFMEMORY; the copy's failure (E_FAIL for a reference cycle).
  HRESULT InitObject(ZelXmlClass* clazz, REFGUID id, ValueList* values = nullptr,
                     ZelXmlClass* values_table = nullptr, CopyPath* path = nullptr);
  // A deep copy: same class, a new object id, copies of all values and of
  // the objects they name, recursively. In no table; one reference for the
  // caller. E_FAIL when the class is gone or the references form a cycle.
  HRESULT CopyObject(CopyPath* path, comrt::ComPtr<ZelXmlObject>* copy);

  const GUID& ObjectId() const { return object_id_; }
  ZelXmlClass* Class() const { return class_.Get(); }
  ZelXmlClass* HomeClass() const { return home_class_.Get(); }
  StorageLink* Storage() const { return storage_.Get(); }
  // For the storage's AddObject and DropObject. E_OUTOFMEMORY.
  HRESULT SetStorage(StorageLink* storage);
  // For the owned-object operations. E_OUTOFMEMORY.
  HRESULT SetHomeClass(ZelXmlClass* home);

  const ValueList& Values() const { return values_; }
  ValueList& MutableValues() { return values_; }
  // Appends a record (the class file reader); record is left moved from on
  // success. E_OUTOFMEMORY.
  HRESULT AppendValue(ValueRecord&& record);
  // The value list for a reader that makes the object's records in place,
  // with room for the class's values when it is still empty. E_OUTOFMEMORY.
  HRESULT ValuesToFill(ValueList** values);
  // For an object without a home class whose list does not hold cell
  // references yet: drops the caches its cells filled without a reference
  // and makes the list hold references to what it names. S_OK when it
  // holds them already; E_OUTOFMEMORY.
  HRESULT HoldWhatItNames();
  // The record of aid, created with the meta-attribute's type when missing;
  // nothing is marked. ZEL_E_ATTRIBUTENOTDEFINED; E_FAIL when the class is
  // gone. Inline: every value call starts here.
  HRESULT FindOrCreateValue(ULONG aid, RecordView* record) {
    *record = values_.Find(aid);
    return *record ? S_OK : CreateValue(aid, record);
  }
  // Marks the home class (and its storage) changed, when there is one.
  void MarkChanged();

  // IzelObject
  HRESULT GetID(GUID* id) override;
  HRESULT GetClass(IzelClass** clazz) override;
  HRESULT IsType(ULONG count, const GUID* types, ULONG* index) override;
  HRESULT Check(IzelError** error) override;
  HRESULT Commit(IzelError** error) override;
  HRESULT Revert() override;
  HRESULT EnumAttributes(IzelEnumAttributeID** ids) override;
  // The other value methods come from ValueMethods (model/value_methods.h).
  HRESULT SetReference(ULONG aid, IzelObject* object) override;
  HRESULT SetReferenceArray(ULONG aid, ULONG count, IzelObject* const* objects) override;
  HRESULT GetReference(ULONG aid, IzelObject** object) override;
  HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects, ULONG* fetched) override;
  HRESULT AddToReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT RemoveFromReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT GetReferenceArrayAsEnum(IzelQuery* query, ULONG aid, IzelEnumID** refs) override;
  HRESULT Clone(BOOL differential, IzelObject** clone) override;
  HRESULT GetAccess(ULONG* access) override;
  HRESULT SetAccess(ULONG access) override;
  HRESULT GetStorage(IzelStorage** storage) override;
  // IzelReferenceArrayEdit: through the home class's table, or held by the
  // object when it has no home class (model/reference_values.h).
  HRESULT AppendReference(ULONG aid, IzelObject* object) override;
  HRESULT RemoveReference(ULONG aid, IzelObject* object) override;

 private:
  // ValueMethods' hooks: the object's record (its type comes from the
  // definition), and a change marks the home class.
  friend class ValueMethods<ZelXmlObject, IzelObject>;
  static constexpr bool kChecksPointersBeforeLookup = false;
  HRESULT FindValueRecord(ULONG aid, zelAttributeType, RecordView* record) {
    return FindOrCreateValue(aid, record);
  }
  void MarkValueChanged() { MarkChanged(); }
  // FindOrCreateValue's second half, kept apart so that finding stays short.
  HRESULT CreateValue(ULONG aid, RecordView* record);
  // Make's object: values_ has the area_bytes after the object as its area.
  ZelXmlObject(ShapeRef root, std::uint32_t area_bytes);
  // InitObject's links and id. E_OUTOFMEMORY, and nothing changes.
  HRESULT SetClassAndId(ZelXmlClass* clazz, REFGUID id);

  GUID object_id_ = GUID_NULL;
  WeakLink<ZelXmlClass> class_;
  WeakLink<ZelXmlClass> home_class_;
  WeakLink<StorageLink> storage_;
  ValueList values_;
};

// The implementation object behind object, with one reference, or E_INVALIDARG
// when object is not a ZelXmlObject of this module (E_POINTER for null).
HRESULT QueryModuleObject(IzelObject* object, comrt::ComPtr<ZelXmlObject>* found);

// The deep copier of ZelXmlObjects that CopyValue uses for the reference
// values of classes and objects. Stateless.
ObjectCopier* DeepObjectCopier();

// The ZelXmlObject that a cell of a class or object names.
inline ZelXmlObject* CellObject(IzelObject* object) { return static_cast<ZelXmlObject*>(object); }

}  // namespace zelxml
