// IzelReferenceArrayEdit on a persistent storage: appending and removing
// one element of a reference array of a class, of an owned object and of an
// object without a home class, with the statuses, the ownership and the
// files that SetReferenceArray of the same list gives; arrays read from a
// file and not resolved yet; the changed flags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/client_object.h"
#include "tests/support/edit_faults.h"
#include "tests/support/test_support.h"
#include "zelxml/reference_array_edit.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

const GUID kPlantId = Guid("c0000000-0000-0000-0000-0000000000a1");
const GUID kPumpId = Guid("c0000000-0000-0000-0000-0000000000a2");
// Both classes define the same ids.
constexpr ULONG kItems = 1;   // reference array
constexpr ULONG kSpare = 2;   // reference
constexpr ULONG kFlow = 3;    // I32
constexpr ULONG kKeeper = 4;  // reference
constexpr ULONG kUndefined = 99;

struct Store {
  ComPtr<IzelStorageEx> storage;
  ComPtr<IzelClassEx> plant;
  ComPtr<IzelClassEx> pump;
};

void DefineAll(IzelClassEx* clazz) {
  DefineAttribute(clazz, kItems, "Items", zelReferenceArrayType);
  DefineAttribute(clazz, kSpare, "Spare", zelReferenceType);
  DefineAttribute(clazz, kFlow, "Flow", zelI32Type);
  DefineAttribute(clazz, kKeeper, "Keeper", zelReferenceType);
}

Store NewStore() {
  Store store;
  store.storage = NewStorage();
  store.plant = Define(store.storage.Get(), kPlantId, 1, "Plant");
  store.pump = Define(store.storage.Get(), kPumpId, 2, "Pump");
  DefineAll(store.plant.Get());
  DefineAll(store.pump.Get());
  return store;
}

ComPtr<IzelObject> NewPump(IzelStorage* storage) {
  ComPtr<IzelObject> pump;
  EXPECT_EQ(storage->CreateInstance(kPumpId, TRUE, pump.Out()), S_OK);
  return pump;
}

ComPtr<IzelReferenceArrayEdit> EditOf(IUnknown* holder) {
  ComPtr<IzelReferenceArrayEdit> edit;
  EXPECT_EQ(holder->QueryInterface(IID_IzelReferenceArrayEdit, edit.OutVoid()), S_OK);
  return edit;
}

ComPtr<IzelObject> AsObject(IUnknown* holder) {
  ComPtr<IzelObject> object;
  EXPECT_EQ(holder->QueryInterface(IID_IzelObject, object.OutVoid()), S_OK);
  return object;
}

GUID IdOf(IzelObject* object) {
  GUID id = GUID_NULL;
  if (object) {
    EXPECT_EQ(object->GetID(&id), S_OK);
  }
  return id;
}

// The ids of a reference array's objects, GUID_NULL for an empty element.
std::vector<GUID> ArrayIds(IzelObject* holder, ULONG aid) {
  ULONG count = 0;
  EXPECT_EQ(holder->GetReferenceArray(aid, 0, nullptr, &count), S_OK);
  std::vector<IzelObject*> objects(count, nullptr);
  if (count != 0) {
    EXPECT_EQ(holder->GetReferenceArray(aid, count, objects.data(), &count), S_OK);
  }
  std::vector<GUID> ids;
  for (IzelObject* object : objects) {
    ids.push_back(IdOf(object));
    if (object) object->Release();
  }
  return ids;
}

// The holders whose arrays the steps edit.
enum class Holder { kClass, kOwnedObject, kObjectWithoutHome };

TEST_F(StorageTest, AppendAndRemoveActAsSettingTheChangedArray) {
  for (Holder kind : {Holder::kClass, Holder::kOwnedObject, Holder::kObjectWithoutHome}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempDir dir;
    Store store = NewStore();
    IzelStorage* storage = store.storage.Get();
    ComPtr<IzelObject> plant = AsObject(store.plant.Get());
    ComPtr<IzelObject> holder;
    if (kind == Holder::kClass) {
      holder = plant;
    } else {
      holder = NewPump(storage);
      if (kind == Holder::kOwnedObject) {
        ASSERT_EQ(plant->SetReference(kKeeper, holder.Get()), S_OK);
      }
    }
    ComPtr<IzelReferenceArrayEdit> edit = EditOf(holder.Get());
    ComPtr<IzelObject> a = NewPump(storage);
    ComPtr<IzelObject> b = NewPump(storage);
    ComPtr<IzelObject> elsewhere = NewPump(storage);
    ASSERT_EQ(plant->SetReference(kSpare, elsewhere.Get()), S_OK);  // owned already
    ClientObject foreign(S_OK, Guid("f0000000-0000-0000-0000-000000000001"));
    ComPtr<IzelObject> pump_class = AsObject(store.pump.Get());

    enum Op { kAppend, kRemove };
    IzelObject* const kNone = nullptr;
    const GUID A = IdOf(a.Get()), B = IdOf(b.Get()), N = GUID_NULL;
    struct Step {
      Op op;
      ULONG aid;
      IzelObject* object;
      HRESULT status;
      std::vector<GUID> after;
    };
    const Step steps[] = {
        {kAppend, kItems, a.Get(), S_OK, {A}},
        {kAppend, kItems, kNone, S_OK, {A, N}},
        {kAppend, kItems, b.Get(), S_OK, {A, N, B}},
        {kAppend, kItems, a.Get(), E_FAIL, {A, N, B}},  // given twice
        {kAppend, kItems, elsewhere.Get(), E_FAIL, {A, N, B}},
        {kAppend, kItems, &foreign, E_INVALIDARG, {A, N, B}},
        {kAppend, kItems, pump_class.Get(), E_INVALIDARG, {A, N, B}},
        {kAppend, kFlow, b.Get(), ZEL_E_TYPEMISMATCH, {A, N, B}},
        {kAppend, kUndefined, b.Get(), ZEL_E_ATTRIBUTENOTDEFINED, {A, N, B}},
        {kRemove, kItems, &foreign, E_INVALIDARG, {A, N, B}},
        {kRemove, kFlow, a.Get(), ZEL_E_TYPEMISMATCH, {A, N, B}},
        {kRemove, kItems, elsewhere.Get(), ZEL_E_OBJECTNOTFOUND, {A, N, B}},
        {kRemove, kItems, a.Get(), S_OK, {N, B}},
        {kRemove, kItems, a.Get(), ZEL_E_OBJECTNOTFOUND, {N, B}},
        {kRemove, kItems, kNone, S_OK, {B}},
        {kRemove, kItems, kNone, ZEL_E_OBJECTNOTFOUND, {B}},
        {kAppend, kItems, a.Get(), S_OK, {B, A}},  // free again once removed
        {kAppend, kItems, kNone, S_OK, {B, A, N}},
    };
    for (const Step& step : steps) {
      const HRESULT status = step.op == kAppend ? edit->AppendReference(step.aid, step.object)
                                                : edit->RemoveReference(step.aid, step.object);
      EXPECT_EQ(status, step.status) << "step " << (&step - steps);
      EXPECT_EQ(ArrayIds(holder.Get(), kItems), step.after) << "step " << (&step - steps);
    }
    EXPECT_EQ(foreign.references(), 1u);
    // The holder cannot become an element of its element's array: a class
    // is no element at all, an object would close a cycle.
    EXPECT_EQ(EditOf(a.Get())->AppendReference(kItems, holder.Get()),
              kind == Holder::kClass ? E_INVALIDARG : E_FAIL);
    if (kind == Holder::kObjectWithoutHome) {
      // Adopted with everything it holds.
      ASSERT_EQ(plant->SetReference(kKeeper, holder.Get()), S_OK);
    }
    // The elements are owned through the array now.
    EXPECT_EQ(elsewhere->SetReference(kSpare, a.Get()), E_FAIL);
    EXPECT_EQ(elsewhere->SetReference(kSpare, b.Get()), E_FAIL);

    std::filesystem::create_directories(dir.File("appended"));
    std::filesystem::create_directories(dir.File("set"));
    const std::string first = dir.File("appended/index.xml");
    ASSERT_EQ(SaveTo(storage, first, false), S_OK);

    // Setting the same list anew, after emptying the array, writes the same
    // bytes.
    std::vector<IzelObject*> list(3, nullptr);
    ULONG fetched = 0;
    ASSERT_EQ(holder->GetReferenceArray(kItems, 3, list.data(), &fetched), S_OK);
    ASSERT_EQ(holder->SetReferenceArray(kItems, 0, nullptr), S_OK);
    ASSERT_EQ(holder->SetReferenceArray(kItems, 3, list.data()), S_OK);
    for (IzelObject* object : list) {
      if (object) object->Release();
    }
    const std::string second = dir.File("set/index.xml");
    ASSERT_EQ(SaveTo(storage, second, false), S_OK);
    EXPECT_EQ(Snapshot(dir.File("appended")), Snapshot(dir.File("set")));

    // And the file holds the list.
    ComPtr<IzelStorageEx> loaded = LoadedStorage(first);
    ASSERT_TRUE(loaded);
    ComPtr<IzelClass> loaded_plant;
    ASSERT_EQ(loaded->GetClass(kPlantId, loaded_plant.Out()), S_OK);
    ComPtr<IzelObject> loaded_holder = AsObject(loaded_plant.Get());
    if (kind != Holder::kClass) {
      ComPtr<IzelObject> kept;
      ASSERT_EQ(loaded_holder->GetReference(kKeeper, kept.Out()), S_OK);
      ASSERT_TRUE(kept);
      loaded_holder = kept;
    }
    EXPECT_EQ(ArrayIds(loaded_holder.Get(), kItems), (std::vector<GUID>{B, A, N}));
  }
}

TEST_F(StorageTest, AppendAndRemoveOnArraysReadFromAFile) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  GUID kept_id, child_id;
  {
    Store store = NewStore();
    ComPtr<IzelObject> kept = NewPump(store.storage.Get());
    ComPtr<IzelObject> child = NewPump(store.storage.Get());
    kept_id = IdOf(kept.Get());
    child_id = IdOf(child.Get());
    IzelObject* const kept_list[] = {kept.Get()};
    ASSERT_EQ(store.plant->SetReferenceArray(kItems, 1, kept_list), S_OK);
    IzelObject* const child_list[] = {child.Get(), nullptr};
    ASSERT_EQ(kept->SetReferenceArray(kItems, 2, child_list), S_OK);
    ASSERT_EQ(SaveTo(store.storage.Get(), index, true), S_OK);
  }

  ComPtr<IzelStorageEx> storage = LoadedStorage(index);
  ASSERT_TRUE(storage);
  ComPtr<IzelClass> plant;
  ASSERT_EQ(storage->GetClass(kPlantId, plant.Out()), S_OK);
  ComPtr<IzelObject> fresh = NewPump(storage.Get());
  // The first call on the class reads its file; the array is not resolved.
  ASSERT_EQ(EditOf(plant.Get())->AppendReference(kItems, fresh.Get()), S_OK);
  EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  ComPtr<IzelObject> kept;
  {
    IzelObject* objects[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(plant->GetReferenceArray(kItems, 2, objects, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    kept.Attach(objects[0]);
    EXPECT_EQ(objects[1], static_cast<IzelObject*>(fresh.Get()));
    objects[1]->Release();
  }
  ASSERT_EQ(IdOf(kept.Get()), kept_id);
  ComPtr<IzelReferenceArrayEdit> kept_edit = EditOf(kept.Get());
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  ASSERT_EQ(IsDirty(storage.Get()), S_FALSE);

  // kept's own array still names its child by id only: the child is owned
  // all the same, so it is refused elsewhere, and it can be removed.
  ComPtr<IzelObject> other = NewPump(storage.Get());
  ASSERT_EQ(kept_edit->AppendReference(kItems, other.Get()), S_OK);
  EXPECT_EQ(IsDirty(storage.Get()), S_OK);
  ComPtr<IzelObject> child;
  {
    IzelObject* objects[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(kept->GetReferenceArray(kItems, 3, objects, &fetched), S_OK);
    ASSERT_EQ(fetched, 3u);
    child.Attach(objects[0]);
    EXPECT_EQ(objects[1], nullptr);
    EXPECT_EQ(objects[2], static_cast<IzelObject*>(other.Get()));
    objects[2]->Release();
  }
  ASSERT_EQ(IdOf(child.Get()), child_id);
  EXPECT_EQ(EditOf(plant.Get())->AppendReference(kItems, child.Get()), E_FAIL);
  EXPECT_EQ(kept_edit->RemoveReference(kItems, child.Get()), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  ASSERT_EQ(IsDirty(storage.Get()), S_FALSE);
  // A remove that finds nothing changes nothing.
  EXPECT_EQ(kept_edit->RemoveReference(kItems, child.Get()), ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  EXPECT_EQ(EditOf(plant.Get())->RemoveReference(kItems, other.Get()), ZEL_E_OBJECTNOTFOUND);
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  kept = nullptr;
  kept_edit = nullptr;
  child = nullptr;
  storage = nullptr;
  plant = nullptr;

  ComPtr<IzelStorageEx> reloaded = LoadedStorage(index);
  ASSERT_TRUE(reloaded);
  ComPtr<IzelClass> reloaded_plant;
  ASSERT_EQ(reloaded->GetClass(kPlantId, reloaded_plant.Out()), S_OK);
  EXPECT_EQ(ArrayIds(reloaded_plant.Get(), kItems),
            (std::vector<GUID>{kept_id, IdOf(fresh.Get())}));
  IzelObject* reloaded_kept = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(reloaded_plant->GetReferenceArray(kItems, 1, &reloaded_kept, &fetched), S_OK);
  ComPtr<IzelObject> held;
  held.Attach(reloaded_kept);
  EXPECT_EQ(ArrayIds(held.Get(), kItems), (std::vector<GUID>{GUID_NULL, IdOf(other.Get())}));
}

TEST_F(StorageTest, UnsupportedArrayEditsKeepTheirStatuses) {
  Store store = NewStore();
  ComPtr<IzelObject> pump = NewPump(store.storage.Get());
  EXPECT_EQ(pump->AddToReferenceArray(kItems, pump.Get()), E_NOTIMPL);
  EXPECT_EQ(pump->RemoveFromReferenceArray(kItems, pump.Get()), E_NOTIMPL);
  EXPECT_EQ(store.plant->AddToReferenceArray(kItems, pump.Get()), E_NOTIMPL);
  EXPECT_EQ(store.plant->RemoveFromReferenceArray(kItems, pump.Get()), E_NOTIMPL);
  // The storage itself edits no array.
  ComPtr<IzelReferenceArrayEdit> edit;
  EXPECT_EQ(store.storage->QueryInterface(IID_IzelReferenceArrayEdit, edit.OutVoid()),
            E_NOINTERFACE);
}

// A store whose arrays already hold an object: the class's, an owned
// object's and that of an object without a home class; and one more object
// to append to each.
struct EditStore {
  Store store = NewStore();
  ComPtr<IzelObject> plant = AsObject(store.plant.Get());
  ComPtr<IzelObject> owned = NewPump(store.storage.Get());
  ComPtr<IzelObject> homeless = NewPump(store.storage.Get());
  ComPtr<IzelObject> first = NewPump(store.storage.Get());
  ComPtr<IzelObject> second = NewPump(store.storage.Get());
  ComPtr<IzelObject> third = NewPump(store.storage.Get());
  ComPtr<IzelObject> extra = NewPump(store.storage.Get());

  EditStore() {
    EXPECT_EQ(plant->SetReference(kKeeper, owned.Get()), S_OK);
    IzelObject* const one[] = {first.Get()};
    EXPECT_EQ(plant->SetReferenceArray(kItems, 1, one), S_OK);
    IzelObject* const two[] = {second.Get()};
    EXPECT_EQ(owned->SetReferenceArray(kItems, 1, two), S_OK);
    IzelObject* const three[] = {third.Get()};
    EXPECT_EQ(homeless->SetReferenceArray(kItems, 1, three), S_OK);
  }
  IzelObject* Holder(int which) const {
    return which == 0 ? plant.Get() : which == 1 ? owned.Get() : homeless.Get();
  }
  IzelObject* Element(int which) const {
    return which == 0 ? first.Get() : which == 1 ? second.Get() : third.Get();
  }
};

// Each failing allocation of an append or a remove gives E_OUTOFMEMORY and
// leaves the array and the objects as they were; a retry succeeds.
TEST_F(StorageTest, ArrayEditsFailingAtAnyAllocationChangeNothing) {
  std::vector<AllocationEdit<EditStore>> edits;
  for (int which = 0; which < 3; ++which) {
    auto unchanged = [which](EditStore& s) {
      EXPECT_EQ(ArrayIds(s.Holder(which), kItems), std::vector<GUID>{IdOf(s.Element(which))});
      // The extra object is free: another array may still take it.
      ComPtr<IzelObject> probe = NewPump(s.store.storage.Get());
      EXPECT_EQ(EditOf(probe.Get())->AppendReference(kItems, s.extra.Get()), S_OK);
      EXPECT_EQ(EditOf(probe.Get())->RemoveReference(kItems, s.extra.Get()), S_OK);
    };
    edits.push_back({"AppendReference",
                     [which](EditStore& s) {
                       return EditOf(s.Holder(which))->AppendReference(kItems, s.extra.Get());
                     },
                     unchanged});
    // Emptying the array releases what it named after the array has
    // changed; a release that runs out of memory must not fail the set.
    if (which < 2) {
      edits.push_back(
          {"SetReferenceArray to empty",
           [which](EditStore& s) { return s.Holder(which)->SetReferenceArray(kItems, 0, nullptr); },
           [which](EditStore& s) {
             EXPECT_EQ(ArrayIds(s.Holder(which), kItems),
                       std::vector<GUID>{IdOf(s.Element(which))});
           },
           [which](EditStore& s) { EXPECT_TRUE(ArrayIds(s.Holder(which), kItems).empty()); }});
    }
    // A remove from a holder without a home class allocates nothing. A
    // release that runs out of memory keeps the object in the table, as
    // SetReferenceArray does; the element has gone all the same.
    if (which == 2) continue;
    edits.push_back(
        {"RemoveReference",
         [which](EditStore& s) {
           return EditOf(s.Holder(which))->RemoveReference(kItems, s.Element(which));
         },
         [which](EditStore& s) {
           EXPECT_EQ(ArrayIds(s.Holder(which), kItems), std::vector<GUID>{IdOf(s.Element(which))});
         },
         [which](EditStore& s) { EXPECT_TRUE(ArrayIds(s.Holder(which), kItems).empty()); }});
  }
  RecordProperty("allocation_faults",
                 static_cast<int>(ExpectEditsSurviveAllocationFailures<EditStore>(edits)));
}

}  // namespace
}  // namespace zeltest
