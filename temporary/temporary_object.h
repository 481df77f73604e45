// ZelXmlTemporaryObject: an object of a temporary storage, an object id and
// a list of value records, answered as IUnknown, IzelObject and the extension
// IzelReferenceArrayEdit (zelxml/reference_array_edit.h).
//
// Values: the records are kept in the order they were added, as a rule one
// per attribute id. A setter or getter on an attribute that has no record
// yet adds one (FindOrAddValue): a setter with its own type, a getter with
// zelUnspecifiedType, so that a getter leaves a record no setter can fill.
// Each added record teaches the object's class the attribute
// (ZelXmlTemporaryClass::RegisterAttribute). The file reader appends records
// as they come (AppendValue), duplicates included; the first record of an
// id is the one the operations find. Records of temporary objects have no
// owner class: a reference value keeps the object id, and the getters
// resolve it through the storage's object table. A cell caches the object
// found (no reference held) with the table's generation, and the cache is
// used only while the table has not changed since, so a cached object is
// always one the table still holds.
//
// Calls that pass a null string, a null array with a positive count or a
// null object inside a reference array are refused with E_POINTER before any
// record is looked up, so they leave no trace.
//
// Ownership: the storage's object table holds one reference and each client
// pointer one more. The links to storage and class are weak (no reference;
// null once the target is gone): GetStorage, GetClass, GetReference and
// GetReferenceArray then answer E_FAIL; the other operations go on working.
//
// Not thread-safe: used on the thread of its storage.
#pragma once

#include "model/value_list.h"
#include "model/value_methods.h"
#include "model/value_record.h"
#include "server/com_object.h"
#include "server/weak_link.h"
#include "zelxml/interfaces.h"
#include "zelxml/reference_array_edit.h"

namespace zelxml {

class ZelXmlTemporaryClass;
class ZelXmlTemporaryStorage;

class ZelXmlTemporaryObject final
    : public ComObject<ZelXmlTemporaryObject, ValueMethods<ZelXmlTemporaryObject, IzelObject>,
                       IzelReferenceArrayEdit> {
 public:
  static constexpr InterfaceEntry<ZelXmlTemporaryObject> kInterfaces[] = {
      Expose<ZelXmlTemporaryObject, IzelObject>(),
      Expose<ZelXmlTemporaryObject, IzelReferenceArrayEdit>(),
  };

  ZelXmlTemporaryObject() = default;

  // Sets the storage and the class (weakly; either may be null) and the
  // object id as given; an object without values takes the storage's root
  // for their shapes. E_OUTOFMEMORY.
  HRESULT Init(ZelXmlTemporaryStorage* storage, ZelXmlTemporaryClass* clazz, REFGUID id);

  const GUID& ObjectId() const { return id_; }
  // Null when the object has no class or its class is gone.
  ZelXmlTemporaryClass* Class() const { return class_.Get(); }
  const ValueList& Values() const { return values_; }

  // The first record of aid; when there is none, a new record of aid with
  // type, appended and registered with the class (whose status is ignored).
  // The type of an existing record is not compared. E_OUTOFMEMORY. Inline:
  // every value call starts here.
  HRESULT FindOrAddValue(ULONG aid, zelAttributeType type, RecordView* record) {
    *record = values_.Find(aid);
    return *record ? S_OK : AddNewValue(aid, type, record);
  }
  // FindOrAddValue's second half, kept apart so that finding stays short.
  HRESULT AddNewValue(ULONG aid, zelAttributeType type, RecordView* record);
  // Appends record without looking for one of the same id, and registers
  // its id and type with the class; record is left moved from on success.
  // E_OUTOFMEMORY.
  HRESULT AppendValue(ValueRecord&& record);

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
  // Resolves up to count references through the storage; fetched, when not
  // null, receives the number of references held (with count 0 it is
  // required). S_FALSE when fewer than count are held.
  HRESULT GetReferenceArray(ULONG aid, ULONG count, IzelObject** objects, ULONG* fetched) override;
  HRESULT AddToReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT RemoveFromReferenceArray(ULONG aid, IzelObject* reference) override;
  HRESULT GetReferenceArrayAsEnum(IzelQuery* query, ULONG aid, IzelEnumID** refs) override;
  HRESULT Clone(BOOL differential, IzelObject** clone) override;
  HRESULT GetAccess(ULONG* access) override;
  HRESULT SetAccess(ULONG access) override;
  HRESULT GetStorage(IzelStorage** storage) override;
  // IzelReferenceArrayEdit: the ids of reference arrays, one at a time.
  // Append makes the record as SetReferenceArray does; Remove makes none.
  HRESULT AppendReference(ULONG aid, IzelObject* object) override;
  HRESULT RemoveReference(ULONG aid, IzelObject* object) override;

 private:
  // ValueMethods' hooks: a record is made with the operation's type, and a
  // temporary storage keeps no changed state (its IsDirty always answers
  // S_OK), so a change marks nothing.
  friend class ValueMethods<ZelXmlTemporaryObject, IzelObject>;
  static constexpr bool kChecksPointersBeforeLookup = true;
  HRESULT FindValueRecord(ULONG aid, zelAttributeType type, RecordView* record) {
    return FindOrAddValue(aid, type, record);
  }
  void MarkValueChanged() {}

  WeakLink<ZelXmlTemporaryStorage> storage_;
  WeakLink<ZelXmlTemporaryClass> class_;
  GUID id_ = GUID_NULL;
  ValueList values_;
};

}  // namespace zelxml
