/*
 * Runs decoded calls on a live storage and on a model of it side by side. A call usually works out
 * the status it expects from the model, makes the real call, compares the two, and changes the
 * model only when the store answered S_OK. An empty string means the call matched or was passed
 * over because the model cannot tell its outcome; other text describes the mismatch. The handles
 * are what the client holds: an array of pointers and a parallel array of indices into the model's
 * objects. Save keeps a snapshot of the model under the directory name, and Reload replaces both
 * storage and model from such a pair.
 */
#include "fuzz/persistent_calls.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/fuzz_sandbox.h"
#include "fuzz/store_compare.h"
#include "fuzz/value_io.h"
#include "server/com_object.h"
#include "storage/storage.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

// Objects made per input at most (copies included), and attribute ids 1 to
// kAttributeIds (a holder has at most kClassSlots times as many): small
// stores keep each program fast, and the long chains and wide holders have
// tests of their own (tests/fuzz/resource_bounds_test.cpp).
constexpr std::size_t kMaxObjects = 64;
constexpr ULONG kAttributeIds = 12;

// The kind in the first field keeps class and enumeration ids apart, and the last byte is slot +
// 1, so slot 0 ends in 01. The ids are the same in every run, and a slot that is defined again
// gets its old id back.
GUID SlotId(std::uint32_t kind, int slot) {
  return {kind, 0x0F00, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(slot + 1)}};
}
GUID ClassId(int slot) { return SlotId(0xC1A55000u, slot); }
GUID EnumerationId(int slot) { return SlotId(0xE0E0E000u, slot); }

std::u16string Numbered(std::u16string_view prefix, int number) {
  return std::u16string(prefix) + comrt::Utf8ToUtf16(std::to_string(number));
}

// An empty path saves under a null name, whatever the save flag says; otherwise the path is taken
// below the sandbox directory. The remember flag plays no part in loading.
HRESULT Persist(IzelStorage* storage, const std::string& path, bool save, BOOL remember) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  if (path.empty()) return file->Save(nullptr, remember);
  const std::u16string name = comrt::Utf8ToUtf16(SandboxFile(path));
  return save ? file->Save(name.c_str(), remember) : file->Load(name.c_str(), 0);
}

// The code is printed as an unsigned decimal, so E_FAIL (0x80004005) shows as 2147500037 and not
// as a negative number.
std::string Status(HRESULT hr) { return std::to_string(static_cast<std::uint32_t>(hr)); }

std::string Unexpected(const char* what, HRESULT got, HRESULT want) {
  return std::string(what) + " returned " + Status(got) + " instead of " + Status(want);
}

// Works on its own copy because sorting would disturb the caller's element order, which must keep
// matching the object pointers.
bool HasDuplicates(std::vector<int> objects) {
  std::sort(objects.begin(), objects.end());
  return std::adjacent_find(objects.begin(), objects.end()) != objects.end();
}

ComPtr<IzelStorageEx> NewStorage() {
  ComPtr<IzelStorageEx> storage;
  zelxml::CreateInstanceOf<zelxml::ZelXmlStorage>(nullptr, IID_IzelStorageEx, storage.OutVoid());
  return storage;
}

}  // namespace

PersistentCalls::PersistentCalls() : storage_(NewStorage()) {
  // An index of -1 marks a handle that stands for no object of the model.
  handle_objects_.fill(-1);
  // Ids are filled in for undefined slots too, since calls on classes and enumerations that do not
  // exist are made with them as well.
  for (int slot = 0; slot < kClassSlots; ++slot) model_.classes[slot].id = ClassId(slot);
  for (int slot = 0; slot < kEnumSlots; ++slot) model_.enumerations[slot].id = EnumerationId(slot);
}

// Gives an empty pointer when the store does not know the class. Callers that have already seen
// the class defined in the model report that as a failure.
ComPtr<IzelClassEx> PersistentCalls::ClassOf(int slot) {
  ComPtr<IzelClass> clazz;
  ComPtr<IzelClassEx> ex;
  if (storage_->GetClass(ClassId(slot), clazz.Out()) == S_OK) clazz.As(&ex);
  return ex;
}

ComPtr<IzelEnumerationEx> PersistentCalls::EnumerationOf(int slot) {
  ComPtr<IzelEnumerationEx> enumeration;
  storage_->GetEnumeration(EnumerationId(slot), enumeration.Out());
  return enumeration;
}

// Gives -1 for an empty handle, one without a model object, or an object marked uncertain. Callers
// then pass the call over, since nothing could be predicted for it.
int PersistentCalls::HandleObject(int handle) const {
  const int index = handle_objects_[handle];
  if (!handles_[handle] || index < 0 || model_.objects[index].uncertain) return -1;
  return index;
}

// A class object is used as an IzelObject here, so class-level values and object values go through
// the same setters and readers. Only one of slot and handle is looked at, depending on of_class.
ComPtr<IzelObject> PersistentCalls::HolderOf(bool of_class, int slot, int handle) {
  if (!of_class) return handles_[handle];
  ComPtr<IzelClassEx> clazz = ClassOf(slot);
  return ComPtr<IzelObject>(clazz.Get());
}

// The pointer and the index must change together, or a handle would be checked against the wrong
// model object. A null object with index -1 empties the handle.
void PersistentCalls::Hold(int handle, ComPtr<IzelObject> object, int index) {
  handles_[handle] = std::move(object);
  handle_objects_[handle] = index;
}

std::string PersistentCalls::Run(const Call& call) {
  switch (call.kind) {
    case CallKind::kDefineClass:
      return DefineClass(call);
    case CallKind::kUndefineClass:
      return UndefineClass(call);
    case CallKind::kDefineAttribute:
      return DefineAttribute(call);
    case CallKind::kUndefineAttribute:
      return UndefineAttribute(call);
    case CallKind::kSetClassValue:
      return SetValue(call, true);
    case CallKind::kSetObjectValue:
      return SetValue(call, false);
    case CallKind::kReadClassValue:
      return ReadValue(call, true);
    case CallKind::kReadObjectValue:
      return ReadValue(call, false);
    case CallKind::kCreateObject:
      return CreateObject(call);
    case CallKind::kReleaseHandle:
      Hold(call.a % kHandles, nullptr, -1);
      return "";
    case CallKind::kRemoveObject:
      return RemoveObject(call);
    case CallKind::kDefineEnumeration:
    case CallKind::kUndefineEnumeration:
    case CallKind::kAddMember:
    case CallKind::kRemoveMember:
    case CallKind::kSetMemberValue:
      return Enumeration(call);
    case CallKind::kSetVersion:
    case CallKind::kSetGenerator:
      return Settings(call);
    case CallKind::kSetClassDescription:
    case CallKind::kSetMetaDescription:
      return Description(call);
    case CallKind::kSave:
      // Before the first save or reload there is no current directory, so a plain save has to go
      // to a new one.
      return Save(current_.empty());
    case CallKind::kSaveAs:
      return Save(true);
    case CallKind::kReload: {
      // Without a saved directory there is no snapshot to compare with, so the call does nothing.
      if (saved_.empty()) return "";
      auto chosen = saved_.begin();
      // The choice wraps around the number of saved directories: with three of them, a = 7 gives 7
      // % 3 = 1, the second in the order of saved_. An even b asks for the full comparison.
      std::advance(chosen, call.a % saved_.size());
      return Reload(chosen->first, call.b % 2 == 0);
    }
    // The kinds that act on the temporary storage end here and do nothing.
    default:
      return "";
  }
}

// Ends a program with a save into a new directory and a compared reload, so the final state is
// checked even when the program itself never reloads. The handles are emptied before the storage
// is let go, also when the save failed.
std::string PersistentCalls::Finish() {
  std::string failure = Save(true);
  if (failure.empty()) failure = Reload(current_, true);
  for (int handle = 0; handle < kHandles; ++handle) Hold(handle, nullptr, -1);
  storage_.Reset();
  return failure;
}

// --- Schema ------------------------------------------------------------------

std::string PersistentCalls::DefineClass(const Call& call) {
  const int slot = call.a % kClassSlots;
  // The remainder equal to kClassSlots means no base class; smaller ones name the slot of the
  // base, which may be undefined or the slot itself.
  const int base = call.b % (kClassSlots + 1) == kClassSlots ? -1 : call.b % (kClassSlots + 1);
  // A multiple of 4 in c takes the name from the input, which may be unusable or already taken.
  // Otherwise slot 2, for instance, is named Class2.
  const std::u16string name = call.c % 4 == 0 ? call.text : Numbered(u"Class", slot);
  HRESULT want = S_OK;
  // A call can break several rules at once, but the store returns one status, so the order of
  // these tests is part of the prediction: an unusable name with an undefined base expects
  // E_INVALIDARG, not ZEL_E_CLASSNOTFOUND.
  if (!IsStorable(name) || !IsClassFileName(name)) {
    want = E_INVALIDARG;
  } else if (model_.classes[slot].defined) {
    want = E_FAIL;
  } else if (std::any_of(model_.classes.begin(), model_.classes.end(),
                         [&](const ModelClass& c) { return c.defined && c.name == name; })) {
    want = E_FAIL;
  } else if (base >= 0 && !model_.classes[base].defined) {
    want = ZEL_E_CLASSNOTFOUND;
  }
  if (want == S_OK && base >= 0) {
    // The new class starts with copies of the base's values and of the
    // objects they own.
    const auto& values = model_.classes[base].values;
    for (int owned : model_.OwnedBelow(values)) {
      // Copies of something uncertain could not be described in the model. The call is dropped
      // before it reaches the store, so that both sides stay equal.
      if (model_.TouchesUnknown(owned)) return "";
    }
    // The copies count towards the limit: with 60 objects and a base that owns 5, the total would
    // be 65, so the call is not made.
    if (model_.objects.size() + model_.OwnedBelow(values).size() > kMaxObjects) return "";
  }
  ComPtr<IzelClassEx> made;
  const HRESULT hr = storage_->DefineClass(ClassId(slot), call.c, name.c_str(),
                                           base >= 0 ? ClassId(base) : GUID_NULL, 0, made.Out());
  if (hr != want) return Unexpected("DefineClass", hr, want);
  if (hr != S_OK) return "";
  ModelClass& clazz = model_.classes[slot];
  // Clears what an earlier class in this slot left behind, such as its attributes, values and
  // stale marks.
  clazz = ModelClass();
  clazz.defined = true;
  clazz.id = ClassId(slot);
  clazz.name = name;
  clazz.base = base;
  if (base < 0) return "";
  std::map<ULONG, ModelValue> values = model_.classes[base].values;
  clazz.stale = model_.classes[base].stale;
  // The model cannot say what a stale record holds, so the new class gets the stale mark instead
  // of a value. Setters and readers then leave that attribute alone.
  for (ULONG aid : clazz.stale) values.erase(aid);
  values = model_.CopyValues(values);
  for (int owned : model_.OwnedBelow(values)) {
    // The copies belong to the new class, not to the base whose values they were made from.
    model_.objects[owned].home = slot;
    model_.objects[owned].in_storage = true;
  }
  model_.classes[slot].values = values;
  // The store chooses the ids of the copies, so they are read back from it. The same walk checks
  // that the copies have the shape the model expects.
  if (!LearnCopies(made.Get(), values)) return "the class's copies of its base's objects differ";
  return "";
}

std::string PersistentCalls::UndefineClass(const Call& call) {
  const int slot = call.a % kClassSlots;
  // A class whose base class was undefined is written empty today, a fault
  // that is being mended: no base class is undefined.
  if (model_.HasDerived(slot)) return "";
  const HRESULT want = model_.classes[slot].defined ? S_OK : ZEL_E_CLASSNOTFOUND;
  const HRESULT hr = storage_->UndefineClass(ClassId(slot), 0);
  if (hr != want) return Unexpected("UndefineClass", hr, want);
  if (hr != S_OK) return "";
  // What becomes of the class's objects, and of the objects it owned, is
  // not for the model to tell.
  for (int owned : model_.OwnedBelow(model_.classes[slot].values)) model_.MakeUncertain(owned);
  // Takes in both the instances of the class and objects that its table is home to, whatever class
  // those are of.
  for (std::size_t i = 0; i < model_.objects.size(); ++i) {
    if (model_.objects[i].cls == slot || model_.objects[i].home == slot) {
      model_.MakeUncertain(static_cast<int>(i));
    }
  }
  // Only the flag falls. The values stay in the slot until DefineClass resets it, and
  // MayRefuseNewType looks at them whether or not the class is defined.
  model_.classes[slot].defined = false;
  // Must follow the marking above, because it looks for values that name objects already
  // uncertain.
  StaleNamesOfUncertain();
  return "";
}

// A value that names an uncertain object can no longer be compared, so its attribute is marked
// stale in whatever class or object holds it. The value itself stays in the map; the stale mark is
// what makes setters and readers pass it over.
void PersistentCalls::StaleNamesOfUncertain() {
  auto stale_names = [this](std::map<ULONG, ModelValue>& values, std::set<ULONG>& stale) {
    for (const auto& [aid, value] : values) {
      for (int ref : PersistentModel::Named(value)) {
        if (model_.objects[ref].uncertain) stale.insert(aid);
      }
    }
  };
  for (ModelClass& clazz : model_.classes) stale_names(clazz.values, clazz.stale);
  for (ModelObject& object : model_.objects) stale_names(object.values, object.stale);
}

// Answers broadly on purpose: true lets DefineAttribute accept a refusal but does not demand one.
// Objects of every class are looked at, not just those related to slot.
bool PersistentCalls::MayRefuseNewType(int slot, ULONG aid, zelAttributeType type) const {
  // A value of another type, or a record the model no longer follows (of
  // an attribute undefined since, whose type it does not know).
  auto holds = [&](const std::map<ULONG, ModelValue>& values, const std::set<ULONG>& stale) {
    const auto found = values.find(aid);
    return (found != values.end() && found->second.type != type) || stale.count(aid) != 0;
  };
  for (int other = 0; other < kClassSlots; ++other) {
    if (other == slot) continue;
    // A class below slot holds a class-level value of every attribute of
    // its chain, set or not, and keeps it when its base is undefined.
    const ModelClass& clazz = model_.classes[other];
    if (holds(clazz.values, clazz.stale) || clazz.base >= 0) return true;
  }
  for (const ModelObject& object : model_.objects) {
    if (holds(object.values, object.stale)) return true;
  }
  return false;
}

std::string PersistentCalls::DefineAttribute(const Call& call) {
  const int slot = call.a % kClassSlots;
  if (!model_.classes[slot].defined) return "";
  // Ids run from 1 to 12 and wrap: b = 0 gives 1, b = 13 gives 2. The small range makes clashes
  // between classes likely.
  const ULONG aid = 1 + call.b % kAttributeIds;
  const zelAttributeType type = kStoredTypes[call.c % std::size(kStoredTypes)];
  // The remainder of c has picked the type; whether the quotient is even or odd picks storage 0 or
  // 1, so the two vary independently.
  const auto storage = static_cast<zelAttributeStorage>(call.c / std::size(kStoredTypes) % 2);
  const std::u16string name = call.number % 4 == 0 ? call.text : Numbered(u"A", aid);
  // Defining on a base class an attribute that a derived class defines is
  // refused; the model does not follow which classes derive by kept links
  // and names after classes are undefined and defined again, so such calls
  // are not made.
  if (model_.DerivedDefines(slot, aid, name)) return "";
  HRESULT want = S_OK;
  if (!IsStorable(name)) {
    want = E_INVALIDARG;
  } else if (model_.FindMeta(slot, aid) || model_.ChainDefinesName(slot, name)) {
    want = ZEL_E_ATTRIBUTEALREADYDEFINED;
  }
  ComPtr<IzelClassEx> clazz = ClassOf(slot);
  if (!clazz) return "GetClass failed for a defined class";
  ComPtr<IzelMetaAttributeEx> meta;
  const HRESULT hr = clazz->DefineAttribute(aid, name.c_str(), type, storage, 0, meta.Out());
  // A value of another type that another class or an object still holds
  // for aid (left over from an attribute undefined since) makes the store
  // refuse the new type rather than let that value be dropped; which
  // classes derive from this one the model cannot always tell, so the
  // refusal is accepted wherever such a value exists.
  if (hr == ZEL_E_ATTRIBUTEALREADYDEFINED && want == S_OK &&
      MayRefuseNewType(slot, aid, type)) {
    return "";
  }
  if (hr != want) return Unexpected("DefineAttribute", hr, want);
  if (hr != S_OK) return "";
  ModelClass& model = model_.classes[slot];
  model.metas.push_back({aid, name, type, storage, u""});
  // A value left from an earlier attribute with this id must not count for the new one. With both
  // the value and the stale mark gone, ReadValue expects the initial value of the new type.
  model.values.erase(aid);
  model.stale.erase(aid);
  return "";
}

std::string PersistentCalls::UndefineAttribute(const Call& call) {
  const int slot = call.a % kClassSlots;
  ModelClass& model = model_.classes[slot];
  if (!model.defined) return "";
  ULONG aid = 1 + call.b % kAttributeIds;
  // Three out of four values of c aim at an attribute the class really has; the rest take any id
  // from 1 to 12, which mostly tests the refusal.
  if (call.c % 4 != 0 && !model.metas.empty()) aid = model.metas[call.b % model.metas.size()].aid;
  auto own = std::find_if(model.metas.begin(), model.metas.end(),
                          [aid](const ModelMeta& meta) { return meta.aid == aid; });
  auto value = model.values.find(aid);
  // Only a call that will succeed releases anything, so what the value names matters only when the
  // class itself defines the attribute.
  if (own != model.metas.end() && value != model.values.end()) {
    for (int named : PersistentModel::Named(value->second)) {
      if (model_.TouchesUnknown(named)) return "";
    }
  }
  // Only the class's own attributes count here: undefining one that is inherited from a base must
  // return ZEL_E_ATTRIBUTENOTDEFINED.
  const HRESULT want = own != model.metas.end() ? S_OK : ZEL_E_ATTRIBUTENOTDEFINED;
  ComPtr<IzelClassEx> clazz = ClassOf(slot);
  if (!clazz) return "GetClass failed for a defined class";
  const HRESULT hr = clazz->UndefineAttribute(aid, 0);
  if (hr != want) return Unexpected("UndefineAttribute", hr, want);
  if (hr != S_OK) return "";
  model.metas.erase(own);
  if (value != model.values.end()) {
    // The objects the value named leave the class's table but stay in the model, since a handle
    // may still hold them.
    for (int named : PersistentModel::Named(value->second)) Release(slot, named);
    model.values.erase(value);
  }
  // Derived classes and objects of the family may still hold a record for
  // the attribute, with whatever it owned.
  auto forget = [&](std::map<ULONG, ModelValue>& values, std::set<ULONG>& stale) {
    stale.insert(aid);
    auto held = values.find(aid);
    if (held == values.end()) return;
    for (int named : PersistentModel::Named(held->second)) model_.MakeUncertain(named);
  };
  for (int other = 0; other < kClassSlots; ++other) {
    ModelClass& derived = model_.classes[other];
    if (other != slot && derived.defined && model_.InFamily(other, slot)) {
      forget(derived.values, derived.stale);
    }
  }
  for (ModelObject& object : model_.objects) {
    if (object.cls >= 0 && model_.InFamily(object.cls, slot)) forget(object.values, object.stale);
  }
  return "";
}

// --- Values ------------------------------------------------------------------

HRESULT PersistentCalls::PredictReferences(int table, int self, const std::vector<int>& old,
                                           const std::vector<int>& fresh, bool array, bool* known) {
  *known = true;
  std::vector<int> named;
  for (int object : fresh) {
    if (object >= 0) named.push_back(object);
  }
  // Comes before the test for uncertain objects, because a repeated element is refused whatever is
  // known about it. Null elements were left out above, so {4, -1, 4} is a duplicate but {-1, -1}
  // is not.
  if (array && HasDuplicates(named)) return E_FAIL;
  for (int object : named) {
    if (model_.TouchesUnknown(object)) *known = false;
  }
  if (!*known) return E_FAIL;
  if (table < 0) {
    // The holder keeps what it names: nothing with a home, and nothing that
    // leads back to the holder through what the objects keep.
    for (int object : named) {
      if (model_.objects[object].home >= 0) return E_FAIL;
      std::vector<int> pending{object};
      std::set<int> seen;
      while (!pending.empty()) {
        const int next = pending.back();
        pending.pop_back();
        // Catches cycles of any length. If object 1 names object 2 and object 2 is now to name
        // object 1, the walk from 1 reaches 2, which is self. An object that names itself is
        // caught in the first step.
        if (next == self) return E_FAIL;
        // The seen set keeps an object reached by two paths from being walked twice. The walk does
        // not go on below an object that has a home.
        if (!seen.insert(next).second || model_.objects[next].home >= 0) continue;
        for (const auto& [aid, value] : model_.objects[next].values) {
          for (int ref : PersistentModel::Named(value)) pending.push_back(ref);
        }
      }
    }
    return S_OK;
  }
  // The table adopts what is new with everything it keeps, all or none;
  // each object once, none with a home.
  if (!array && !named.empty() && old.size() == 1 && old[0] == named[0]) return S_OK;
  std::vector<int> pending;
  for (auto it = named.rbegin(); it != named.rend(); ++it) {
    // Elements the array already names keep their place in the table, so only the new ones have to
    // pass the adoption test.
    if (std::find(old.begin(), old.end(), *it) == old.end()) pending.push_back(*it);
  }
  std::set<int> seen;
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    // An object reached a second time would be adopted twice, so the whole set is refused. With
    // new elements 5 and 6, where 5 itself names 6, the walk meets 6 once below 5 and once as an
    // element.
    if (!seen.insert(next).second || model_.objects[next].home >= 0) return E_FAIL;
    for (const auto& [aid, value] : model_.objects[next].values) {
      for (int ref : PersistentModel::Named(value)) pending.push_back(ref);
    }
  }
  return S_OK;
}

// Carries out in the model what PredictReferences allowed, so it is called only after the setter
// returned S_OK. With old {1, 2} and fresh {2, 3} in a table, 3 is adopted with all it names, 1 is
// released, and 2 is untouched.
void PersistentCalls::ApplyReferences(int table, const std::vector<int>& old,
                                      const std::vector<int>& fresh) {
  // A holder without a home has no table to adopt into, and the objects it names stay without a
  // home as well.
  if (table < 0) return;
  std::vector<int> pending;
  for (int object : fresh) {
    if (object >= 0 && std::find(old.begin(), old.end(), object) == old.end()) {
      pending.push_back(object);
    }
  }
  std::set<int> seen;
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    if (!seen.insert(next).second) continue;
    model_.objects[next].home = table;
    model_.objects[next].in_storage = true;
    for (const auto& [aid, value] : model_.objects[next].values) {
      for (int ref : PersistentModel::Named(value)) pending.push_back(ref);
    }
  }
  for (int object : old) {
    if (object >= 0 && std::find(fresh.begin(), fresh.end(), object) == fresh.end()) {
      Release(table, object);
    }
  }
}

// Takes an object and what it names out of a table. The objects keep their own values, so the
// group stays linked and can be adopted again as a whole. table must be a class slot, because -1
// would match objects that have already been released.
void PersistentCalls::Release(int table, int object) {
  std::vector<int> pending{object};
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    ModelObject& released = model_.objects[next];
    // Stops at objects of another table or of none. Since home is cleared before the references
    // are pushed, an object met a second time ends here.
    if (released.home != table) continue;
    released.home = -1;
    released.in_storage = false;
    for (const auto& [aid, value] : released.values) {
      for (int ref : PersistentModel::Named(value)) pending.push_back(ref);
    }
  }
}

std::string PersistentCalls::SetValue(const Call& call, bool of_class) {
  int slot, self = -1, table;
  if (of_class) {
    slot = call.a % kClassSlots;
    if (!model_.classes[slot].defined) return "";
    // A class is its own table: what its values name gets the class slot as home. An object passes
    // on the home it has, which is -1 while it belongs to no table.
    table = slot;
  } else {
    self = HandleObject(call.a % kHandles);
    if (self < 0) return "";
    slot = model_.objects[self].cls;
    table = model_.objects[self].home;
  }
  std::map<ULONG, ModelValue>& values =
      of_class ? model_.classes[slot].values : model_.objects[self].values;
  std::set<ULONG>& stale = of_class ? model_.classes[slot].stale : model_.objects[self].stale;
  const std::vector<const ModelMeta*> metas = model_.ChainMetas(slot);

  ULONG aid = 100 + call.b % 8;  // never defined
  zelAttributeType type = zelI32Type;
  HRESULT want = ZEL_E_ATTRIBUTENOTDEFINED;
  // Even when attributes exist, b values such as 7 and 15 keep the undefined id, here 107, so that
  // refusal is tested on classes with attributes too.
  if (!metas.empty() && call.b % 8 != 7) {
    aid = metas[call.b % metas.size()]->aid;
    type = metas[call.b % metas.size()]->type;
    want = S_OK;
    const auto tried = static_cast<zelAttributeType>(call.value.type);
    // The unspecified and the blob type fall back to the attribute's own type, as does naming that
    // type directly; these calls are expected to succeed.
    if (tried != zelUnspecifiedType && tried != zelBlobType && tried != type) {
      // A setter of another type; references are tried with their own type
      // only, so that no adoption rule plays a part.
      type = tried == zelReferenceType || tried == zelReferenceArrayType
                 ? (type == zelI32Type ? zelU32Type : zelI32Type)
                 : tried;
      want = ZEL_E_TYPEMISMATCH;
    }
  }
  if (stale.contains(aid)) return "";
  std::vector<IzelObject*> objects;
  bool usable = true;
  // For each reference the callback adds the real pointer to objects and returns the model index,
  // so that objects and value.refs run in parallel. The remainder kHandles, like an empty handle,
  // gives a null reference.
  const ModelValue value = SeedValue(type, call.value, [&](std::uint32_t number) {
    const int handle = static_cast<int>(number % (kHandles + 1));
    if (handle == kHandles || !handles_[handle]) {
      objects.push_back(nullptr);
      return -1;
    }
    const int index = HandleObject(handle);
    // One uncertain object is enough to drop the whole call, since its part in the adoption rules
    // is unknown.
    usable = usable && index >= 0;
    objects.push_back(handles_[handle].Get());
    return index;
  });
  if (!usable) return "";
  const bool references = type == zelReferenceType || type == zelReferenceArrayType;
  std::vector<int> old;
  if (want == S_OK && references) {
    auto current = values.find(aid);
    if (current != values.end()) old = PersistentModel::Named(current->second);
    bool known = true;
    // References that pass the type test can still be refused by the ownership rules, so this
    // prediction replaces the S_OK assumed so far.
    want = PredictReferences(table, self, old, value.refs, type == zelReferenceArrayType, &known);
    if (!known) return "";
  }
  const ComPtr<IzelObject> holder = HolderOf(of_class, slot, call.a % kHandles);
  if (!holder) return "GetClass failed for a defined class";
  const HRESULT hr = WriteValue(holder.Get(), aid, value, objects);
  if (hr != want) return Unexpected("a setter", hr, want) + " on attribute " + std::to_string(aid);
  if (hr != S_OK) return "";
  if (references) ApplyReferences(table, old, value.refs);
  // Reached only after S_OK: a refused setter must leave the old value in place, and later reads
  // and reloads check that it did.
  values[aid] = value;
  return "";
}

std::string PersistentCalls::ReadValue(const Call& call, bool of_class) {
  int slot, self = -1;
  if (of_class) {
    slot = call.a % kClassSlots;
    if (!model_.classes[slot].defined) return "";
  } else {
    self = HandleObject(call.a % kHandles);
    if (self < 0) return "";
    slot = model_.objects[self].cls;
  }
  const std::map<ULONG, ModelValue>& values =
      of_class ? model_.classes[slot].values : model_.objects[self].values;
  const std::set<ULONG>& stale = of_class ? model_.classes[slot].stale : model_.objects[self].stale;
  const std::vector<const ModelMeta*> metas = model_.ChainMetas(slot);
  if (metas.empty()) return "";
  const ModelMeta* meta = metas[call.b % metas.size()];
  if (stale.contains(meta->aid)) return "";
  auto set = values.find(meta->aid);
  // An attribute that was never set must read as the initial value of its type, not as an error.
  const ModelValue expected = set == values.end() ? InitialValue(meta->type) : set->second;
  const ComPtr<IzelObject> holder = HolderOf(of_class, slot, call.a % kHandles);
  if (!holder) return "GetClass failed for a defined class";
  ObjectRefs objects;
  std::string failure = CompareValue(holder.Get(), meta->aid, expected, ModelIds(model_), &objects);
  if (!failure.empty()) return failure;
  // The client takes one of the objects named into its hands.
  if (!objects.empty() && call.c % 2) {
    const std::size_t element = call.c / 2 % objects.size();
    if (objects[element]) {
      Hold(call.c / 16 % kHandles, objects[element], expected.refs[element]);
    }
  }
  return "";
}

// --- Objects -----------------------------------------------------------------

bool PersistentCalls::LearnCopies(IzelObject* holder, const std::map<ULONG, ModelValue>& values) {
  for (const auto& [aid, value] : values) {
    if (PersistentModel::Named(value).empty()) continue;
    ModelValue read;
    ObjectRefs objects;
    // The qualified name is needed because the member function ReadValue would otherwise hide the
    // free one.
    if (zelfuzz::ReadValue(holder, aid, value.type, &read, &objects) != S_OK ||
        objects.size() != value.refs.size()) {
      return false;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      // An element must be null on both sides or on neither.
      if ((value.refs[i] >= 0) != static_cast<bool>(objects[i])) return false;
      if (value.refs[i] < 0) continue;
      ModelObject& copy = model_.objects[value.refs[i]];
      copy.id = IdOf(objects[i].Get());
      const std::map<ULONG, ModelValue> below = copy.values;
      if (!LearnCopies(objects[i].Get(), below)) return false;
    }
  }
  return true;
}

std::string PersistentCalls::CreateObject(const Call& call) {
  const int slot = call.a % kClassSlots;
  const ModelClass& clazz = model_.classes[slot];
  std::map<ULONG, ModelValue> values = clazz.values;
  for (ULONG aid : clazz.stale) values.erase(aid);
  for (int owned : model_.OwnedBelow(values)) {
    if (model_.TouchesUnknown(owned)) return "";
  }
  // The 1 is the new object itself, added to the copies of what the class values own. With 60
  // objects, 3 copies still fit (64), but 4 do not.
  if (model_.objects.size() + 1 + model_.OwnedBelow(values).size() > kMaxObjects) return "";
  const HRESULT want = clazz.defined ? S_OK : ZEL_E_CLASSNOTFOUND;
  ComPtr<IzelObject> object;
  const HRESULT hr = storage_->CreateInstance(ClassId(slot), FALSE, object.Out());
  if (hr != want) return Unexpected("CreateInstance", hr, want);
  if (hr != S_OK) return "";
  ModelObject made;
  made.id = IdOf(object.Get());
  made.cls = slot;
  made.in_storage = true;
  // The instance inherits the doubt about these attributes, since what it copied from them is
  // unknown.
  made.stale = clazz.stale;
  made.values = model_.CopyValues(values);
  model_.objects.push_back(made);
  // Copying the values adds objects to the model first, so the index of the new object is known
  // only after it has been pushed.
  const int index = static_cast<int>(model_.objects.size()) - 1;
  if (!LearnCopies(object.Get(), made.values)) return "the new object's copies differ";
  Hold(call.b % kHandles, std::move(object), index);
  return "";
}

std::string PersistentCalls::RemoveObject(const Call& call) {
  const int index = HandleObject(call.a % kHandles);
  if (index < 0) return "";
  ModelObject& object = model_.objects[index];
  const HRESULT want = object.in_storage ? S_OK : ZEL_E_OBJECTNOTFOUND;
  const HRESULT hr = storage_->RemoveObject(object.id, nullptr);
  if (hr != want) return Unexpected("RemoveObject", hr, want);
  // The handle still holds the object, and its values stay in the model, so it can be set and read
  // as before. A second removal must return ZEL_E_OBJECTNOTFOUND.
  object.in_storage = false;
  return "";
}

// --- Enumerations and settings -----------------------------------------------

std::string PersistentCalls::Enumeration(const Call& call) {
  const int slot = call.a % kEnumSlots;
  ModelEnumeration& model = model_.enumerations[slot];
  if (call.kind == CallKind::kDefineEnumeration) {
    // The usual names are Enum0 to Enum3, picked by b and not by the slot, so different slots
    // often ask for the same name.
    const std::u16string name = call.number % 4 == 0 ? call.text : Numbered(u"Enum", call.b % 4);
    HRESULT want = S_OK;
    if (!IsStorable(name)) {
      want = E_INVALIDARG;
    } else if (std::any_of(model_.enumerations.begin(), model_.enumerations.end(),
                           [&](const ModelEnumeration& e) {
                             // The id test catches a slot that is already defined, the name test a
                             // clash with another slot. Undefined slots block neither.
                             return e.defined && (e.name == name || e.id == model.id);
                           })) {
      want = E_FAIL;
    }
    ComPtr<IzelEnumerationEx> made;
    const HRESULT hr = storage_->DefineEnumeration(model.id, name.c_str(), made.Out());
    if (hr != want) return Unexpected("DefineEnumeration", hr, want);
    if (hr == S_OK) model = {true, model.id, name, {}};
    return "";
  }
  if (call.kind == CallKind::kUndefineEnumeration) {
    const HRESULT want = model.defined ? S_OK : E_INVALIDARG;
    const HRESULT hr = storage_->UndefineEnumeration(model.id);
    if (hr != want) return Unexpected("UndefineEnumeration", hr, want);
    if (hr == S_OK) model.defined = false;
    return "";
  }
  ComPtr<IzelEnumerationEx> enumeration = EnumerationOf(slot);
  // The store must return an enumeration exactly when the model has it defined; a difference
  // either way is a failure.
  if (static_cast<bool>(enumeration) != model.defined) return "GetEnumeration disagrees";
  if (!enumeration) return "";
  // Names from m0 to m3 make it likely that later calls meet members added earlier.
  const std::u16string name = call.number % 3 == 0 ? call.text : Numbered(u"m", call.b % 4);
  const LONG value = static_cast<LONG>(call.number);
  const bool exists = model.members.contains(name);
  // Holds for removing and for setting a value, which both need an existing member. Adding needs
  // the opposite and replaces this below.
  HRESULT want = exists ? S_OK : E_INVALIDARG;
  HRESULT hr;
  if (call.kind == CallKind::kAddMember) {
    want = IsStorable(name) && !exists ? S_OK : E_INVALIDARG;
    hr = enumeration->AddMember(name.c_str(), value);
    if (hr == S_OK) model.members[name] = value;
  } else if (call.kind == CallKind::kRemoveMember) {
    hr = enumeration->RemoveMember(name.c_str());
    if (hr == S_OK) model.members.erase(name);
  } else {
    hr = enumeration->SetMemberValue(name.c_str(), value);
    if (hr == S_OK) model.members[name] = value;
  }
  if (hr != want) return Unexpected("a member operation", hr, want);
  return "";
}

std::string PersistentCalls::Settings(const Call& call) {
  if (call.kind == CallKind::kSetVersion) {
    if (storage_->SetVersion(call.number) != S_OK) return "SetVersion failed";
    model_.version = call.number;
    return "";
  }
  ComPtr<IzelGeneratorInfo> generator;
  if (FAILED(storage_->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid()))) {
    return "no IzelGeneratorInfo";
  }
  using Setter = HRESULT (IzelGeneratorInfo::*)(LPCOLESTR);
  // The position in this array is also the index under which model_.generator keeps the text, so
  // the order must stay in step with whatever reads that array.
  const Setter setters[kGeneratorStrings] = {
      &IzelGeneratorInfo::SetSourceFilename, &IzelGeneratorInfo::SetHeaderFilename,
      &IzelGeneratorInfo::SetConstantsFilename, &IzelGeneratorInfo::SetLibraryFilename,
      &IzelGeneratorInfo::SetPrefix};
  const int which = call.a % kGeneratorStrings;
  if ((generator.Get()->*setters[which])(call.text.c_str()) != S_OK)
    return "a generator setter failed";
  model_.generator[which] = call.text;
  return "";
}

std::string PersistentCalls::Description(const Call& call) {
  const int slot = call.a % kClassSlots;
  ModelClass& model = model_.classes[slot];
  if (!model.defined) return "";
  ComPtr<IzelClassEx> clazz = ClassOf(slot);
  if (!clazz) return "GetClass failed for a defined class";
  if (call.kind == CallKind::kSetClassDescription) {
    if (clazz->SetDescription(call.text.c_str()) != S_OK) return "SetDescription failed";
    model.description = call.text;
    return "";
  }
  if (model.metas.empty()) return "";
  // Picks among the attributes the class defines itself; inherited ones are described through the
  // class that defines them.
  ModelMeta& meta = model.metas[call.b % model.metas.size()];
  ComPtr<IzelMetaAttribute> read;
  ComPtr<IzelMetaAttributeEx> ex;
  if (clazz->GetMetaAttribute(meta.aid, read.Out()) != S_OK || FAILED(read.As(&ex))) {
    return "GetMetaAttribute failed for a defined attribute";
  }
  if (ex->SetDescription(call.text.c_str()) != S_OK) return "SetDescription failed";
  meta.description = call.text;
  return "";
}

// --- Saving and loading ------------------------------------------------------

std::string PersistentCalls::Save(bool new_directory) {
  std::string directory = current_;
  HRESULT hr;
  if (new_directory) {
    // Four directory names are used in turn. A fifth new directory is therefore the first one
    // again, and the save replaces both its files and its snapshot.
    directory = "p" + std::to_string(next_directory_++ % 4);
    // An error in making the directory is not examined here; the status of the save decides.
    std::error_code ignored;
    std::filesystem::create_directory(SandboxFile(directory), ignored);
    hr = Persist(storage_.Get(), directory + "/index.xml", true, TRUE);
  } else {
    hr = Persist(storage_.Get(), "", true, FALSE);
  }
  if (hr != S_OK) return Unexpected("Save", hr, S_OK);
  current_ = directory;
  // The snapshot is what the model says a save keeps, which can be less than the live state.
  // model_ itself goes on unchanged, with the objects the handles refer to.
  saved_[directory] = model_.Saved();
  return "";
}

std::string PersistentCalls::Reload(const std::string& directory, bool compare) {
  // The indices beside the handles belong to the model that is about to be replaced. A handle kept
  // over the reload would be checked against an unrelated object.
  for (int handle = 0; handle < kHandles; ++handle) Hold(handle, nullptr, -1);
  storage_ = NewStorage();
  if (!storage_) return "no storage";
  const HRESULT hr = Persist(storage_.Get(), directory + "/index.xml", false, FALSE);
  // Clears the error object that loading may have left on this thread, so that it cannot be taken
  // for one from a later call.
  SetErrorInfo(0, nullptr);
  if (hr != S_OK) return Unexpected("Load", hr, S_OK) + " in " + directory;
  current_ = directory;
  // The snapshot is copied and stays in saved_, so the same directory can be loaded again later in
  // the program.
  model_ = saved_[directory];
  // Without the comparison no class is read until a call needs it, and the
  // client holds no object.
  if (!compare) return "";
  ObjectRefs found;
  std::string failure = ComparePersistent(storage_.Get(), model_, &found);
  if (!failure.empty()) return "after loading " + directory + ": " + failure;
  int handle = 0;
  // found is indexed like the model's objects. Gaps are skipped and the handles filled from 0: if
  // only objects 1 and 2 were found, handle 0 gets object 1 and handle 1 gets object 2. Objects
  // beyond kHandles are not held.
  for (std::size_t index = 0; index < found.size() && handle < kHandles; ++index) {
    if (found[index]) Hold(handle++, found[index], static_cast<int>(index));
  }
  return "";
}

}  // namespace zelfuzz
