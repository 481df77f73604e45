/*
 * Reads a storage back through its COM interfaces and returns a message for the first thing that
 * differs from the model. On the persistent side the class walk comes first: reference values that
 * match there queue the store's objects, and the object walk drains that queue while the values it
 * reads add to it. On the temporary side the objects and classes are enumerated directly, so no
 * queue is needed. Both sides read single values through CompareValue, which turns the objects
 * read into model indices, so the id list passed to it must line up with the model's object list.
 */
#include "fuzz/store_compare.h"

#include <algorithm>
#include <deque>

#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "zelutils/zelutils.h"

namespace zelfuzz {
namespace {

using comrt::ComPtr;

// The library's buffer is copied before zelFree releases it. A null result becomes "?", so that a
// failure message can still be built.
std::string GuidText(const GUID& id) {
  char* text = zelGuidToString(id);
  std::string copy = text ? text : "?";
  zelFree(text);
  return copy;
}

std::string Utf8(std::u16string_view text) { return comrt::Utf16ToUtf8(text); }

// Takes over a string returned by a getter: copies it, then frees it with CoTaskMemFree, which
// accepts null. Null reads as empty, so a getter that gives null matches a model text that is
// empty.
std::u16string Take(LPOLESTR text) {
  std::u16string taken = text ? std::u16string(text) : std::u16string();
  CoTaskMemFree(text);
  return taken;
}

// Fetches one id per call, the case in which COM lets the fetched count be null. The cap of 10000
// ends the loop on an enumerator that never runs out, and a null enumerator gives an empty list.
std::vector<GUID> AllIds(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID id;
  while (ids && all.size() < 10000 && ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

std::vector<ULONG> AllIds(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id;
  while (ids && all.size() < 10000 && ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

// Brings both sides into one order where the store's own order is not compared. Duplicates stay
// in, so an id enumerated twice still shows as a difference.
std::vector<GUID> Sorted(std::vector<GUID> ids) {
  std::sort(ids.begin(), ids.end(), zelxml::DceGuidLess());
  return ids;
}

// Leaves a space after the last id, which is why the messages go on with "instead of" without a
// space of their own.
std::string Ids(const std::vector<ULONG>& ids) {
  std::string text;
  for (ULONG id : ids) text += std::to_string(id) + " ";
  return text;
}

// The persistent walk: classes first, then the objects their values reach.
class PersistentComparer {
 public:
  // Gives found one null entry per model object. Objects later reads a null entry as "not reached
  // yet", so the list must start out cleared.
  PersistentComparer(IzelStorageEx* storage, const PersistentModel& model, ObjectRefs* found)
      : storage_(storage), model_(model), ids_(ModelIds(model)), found_(found) {
    found_->assign(model.objects.size(), nullptr);
  }

  // Classes has to run before Objects, because the class-level values it reads are what first
  // fills pending_.
  std::string Run() {
    std::string failure = Classes();
    if (failure.empty()) failure = Objects();
    if (failure.empty()) failure = Enumerations();
    if (failure.empty()) failure = Settings();
    return failure;
  }

 private:
  std::string Classes() {
    ComPtr<IzelEnumID> classes;
    if (FAILED(storage_->EnumClasses(nullptr, classes.Out()))) return "EnumClasses failed";
    std::vector<GUID> expected;
    for (const ModelClass& clazz : model_.classes) {
      if (clazz.defined) expected.push_back(clazz.id);
    }
    // An undefined slot contributes no id, so a class the store holds beyond the defined ones
    // fails here, before any class is opened.
    if (Sorted(AllIds(classes.Get())) != Sorted(expected)) return "the classes differ";
    for (int slot = 0; slot < kClassSlots; ++slot) {
      if (!model_.classes[slot].defined) continue;
      std::string failure = Class(slot);
      if (!failure.empty()) return "class " + Utf8(model_.classes[slot].name) + ": " + failure;
    }
    return "";
  }

  std::string Class(int slot) {
    const ModelClass& want = model_.classes[slot];
    ComPtr<IzelClass> clazz;
    if (storage_->GetClass(want.id, clazz.Out()) != S_OK) return "GetClass failed";
    ComPtr<IzelClassEx> ex;
    if (FAILED(clazz.As(&ex))) return "no IzelClassEx";
    LPOLESTR text = nullptr;
    if (clazz->GetName(&text) != S_OK || Take(text) != want.name) return "the name differs";
    // Take freed the string but got the pointer by value, so text still holds the old address.
    // Clearing it keeps a getter that succeeds without writing from leading to a second free.
    text = nullptr;
    if (ex->GetDescription(&text) != S_OK || Take(text) != want.description) {
      return "the description differs";
    }
    ComPtr<IzelClass> base;
    const HRESULT hr = clazz->GetBaseClass(base.Out());
    // A class without a base must answer S_FALSE, not S_OK with a null. The conditional also keeps
    // want.base from being used as an index while it is negative.
    if (want.base < 0 ? hr != S_FALSE
                      : hr != S_OK || IdOf(base.Get()) != model_.classes[want.base].id) {
      return "the base class differs";
    }
    ComPtr<IzelEnumAttributeID> metas;
    if (clazz->EnumMetaAttributes(metas.Out()) != S_OK) return "EnumMetaAttributes failed";
    std::vector<ULONG> expected;
    for (const ModelMeta& meta : want.metas) expected.push_back(meta.aid);
    const std::vector<ULONG> read = AllIds(metas.Get());
    // Compared unsorted: the meta-attributes must come back in the order the model lists them, so
    // 3 5 against 5 3 is a failure.
    if (read != expected) return "meta-attributes " + Ids(read) + "instead of " + Ids(expected);
    for (const ModelMeta& meta : want.metas) {
      std::string failure = Meta(clazz.Get(), meta);
      if (!failure.empty()) return "meta-attribute " + std::to_string(meta.aid) + ": " + failure;
    }
    // The class itself is the holder here, so class-level values go through the same path as those
    // of an object.
    return Values(clazz.Get(), slot, want.values, want.stale);
  }

  std::string Meta(IzelClass* clazz, const ModelMeta& want) {
    ComPtr<IzelMetaAttribute> meta;
    if (clazz->GetMetaAttribute(want.aid, meta.Out()) != S_OK) return "GetMetaAttribute failed";
    ComPtr<IzelMetaAttributeEx> ex;
    if (FAILED(meta.As(&ex))) return "no IzelMetaAttributeEx";
    LPOLESTR text = nullptr;
    if (meta->GetName(&text) != S_OK || Take(text) != want.name) return "the name differs";
    zelAttributeType type;
    if (meta->GetType(&type) != S_OK || type != want.type) return "the type differs";
    zelAttributeStorage storage;
    if (meta->GetStorage(&storage) != S_OK || storage != want.storage) {
      return "the storage kind differs";
    }
    text = nullptr;
    if (ex->GetDescription(&text) != S_OK || Take(text) != want.description) {
      return "the description differs";
    }
    return "";
  }

  // The values of every attribute of slot's chain; the objects named wait
  // for Objects.
  std::string Values(IzelObject* holder, int slot, const std::map<ULONG, ModelValue>& values,
                     const std::set<ULONG>& stale) {
    // The chain holds the class's own meta-attributes first and then those of its bases, so
    // inherited attributes are read through the same holder.
    for (const ModelMeta* meta : model_.ChainMetas(slot)) {
      // The model does not know a stale value, so it is not read, and objects named only by it are
      // never queued.
      if (stale.contains(meta->aid)) continue;
      auto set = values.find(meta->aid);
      // The model stores no entry for an attribute that was not set. It must then read as the
      // initial value of its type, for example a single 0 for zelI32Type.
      const ModelValue expected = set == values.end() ? InitialValue(meta->type) : set->second;
      ObjectRefs objects;
      std::string failure = CompareValue(holder, meta->aid, expected, ids_, &objects);
      if (!failure.empty()) return failure;
      for (std::size_t i = 0; i < objects.size(); ++i) {
        // CompareValue has just found the references equal, so objects[i] belongs to the model
        // index expected.refs[i]. Null references have no object to visit and are skipped.
        if (objects[i]) pending_.emplace_back(expected.refs[i], std::move(objects[i]));
      }
    }
    return "";
  }

  // Visits objects in the order they were queued. Values appends to pending_ during the loop, so
  // objects nested at any depth are reached before it ends.
  std::string Objects() {
    while (!pending_.empty()) {
      // The pair is moved into a new one before pop_front destroys the front element, so object
      // stays valid for the rest of the step.
      auto [index, object] = std::move(pending_.front());
      pending_.pop_front();
      const ModelObject& want = model_.objects[index];
      const std::string where = "object #" + std::to_string(index) + " " + GuidText(want.id);
      // An object may be named by one reference only. If two attributes both name #3, the second
      // visit finds its entry filled and fails; the same test ends a cycle of references.
      if ((*found_)[index]) return where + " is named twice";
      // A value the model is sure of must not lead to an uncertain object. After a reload this
      // also catches objects that no reference owned, since PersistentModel::Saved marks them
      // uncertain.
      if (want.uncertain) return where + " should not be in the store";
      (*found_)[index] = object;
      ComPtr<IzelClass> clazz;
      if (object->GetClass(clazz.Out()) != S_OK ||
          IdOf(clazz.Get()) != model_.classes[want.cls].id) {
        return where + ": the class differs";
      }
      std::string failure = Values(object.Get(), want.cls, want.values, want.stale);
      if (!failure.empty()) return where + ": " + failure;
    }
    return "";
  }

  std::string Enumerations() {
    ComPtr<IzelEnumID> ids;
    if (FAILED(storage_->EnumEnumerations(ids.Out()))) return "EnumEnumerations failed";
    std::vector<GUID> expected;
    for (const ModelEnumeration& enumeration : model_.enumerations) {
      if (enumeration.defined) expected.push_back(enumeration.id);
    }
    if (Sorted(AllIds(ids.Get())) != Sorted(expected)) return "the enumerations differ";
    for (const ModelEnumeration& want : model_.enumerations) {
      if (!want.defined) continue;
      const std::string where = "enumeration " + Utf8(want.name);
      ComPtr<IzelEnumerationEx> enumeration;
      if (storage_->GetEnumeration(want.id, enumeration.Out()) != S_OK) {
        return where + ": GetEnumeration failed";
      }
      LPOLESTR text = nullptr;
      if (enumeration->GetName(&text) != S_OK || Take(text) != want.name) {
        return where + ": the name differs";
      }
      ComPtr<IEnumString> names;
      if (enumeration->EnumNames(names.Out()) != S_OK) return where + ": EnumNames failed";
      std::vector<std::u16string> read;
      LPOLESTR name = nullptr;
      // name is cleared after each Take for the same reason as text in Class: the old pointer has
      // been freed.
      while (read.size() < 10000 && names->Next(1, &name, nullptr) == S_OK) {
        read.push_back(Take(name));
        name = nullptr;
      }
      // The order of the enumerator is not compared. Only the names read are sorted, so
      // want.members has to iterate in ascending order of name.
      std::sort(read.begin(), read.end());
      std::vector<std::u16string> members;
      for (const auto& [member, value] : want.members) members.push_back(member);
      if (read != members) return where + ": the members differ";
      for (const auto& [member, value] : want.members) {
        LONG read_value = 0;
        if (enumeration->GetMemberValue(member.c_str(), &read_value) != S_OK ||
            read_value != value) {
          return where + ": the value of " + Utf8(member) + " differs";
        }
      }
    }
    return "";
  }

  std::string Settings() {
    LONG version = 0;
    if (storage_->GetVersion(&version) != S_OK || version != model_.version) {
      return "the version differs";
    }
    ComPtr<IzelGeneratorInfo> generator;
    if (FAILED(storage_->QueryInterface(IID_IzelGeneratorInfo, generator.OutVoid()))) {
      return "no IzelGeneratorInfo";
    }
    using Getter = HRESULT (IzelGeneratorInfo::*)(LPOLESTR*);
    // Entry i is paired with model_.generator[i], so both must keep the same order: 0 is the
    // source filename and 4 the prefix. A failure message gives just this index.
    const Getter getters[kGeneratorStrings] = {
        &IzelGeneratorInfo::GetSourceFilename, &IzelGeneratorInfo::GetHeaderFilename,
        &IzelGeneratorInfo::GetConstantsFilename, &IzelGeneratorInfo::GetLibraryFilename,
        &IzelGeneratorInfo::GetPrefix};
    for (int i = 0; i < kGeneratorStrings; ++i) {
      LPOLESTR text = nullptr;
      if ((generator.Get()->*getters[i])(&text) != S_OK || Take(text) != model_.generator[i]) {
        return "generator setting " + std::to_string(i) + " differs";
      }
    }
    return "";
  }

  // The storage, the model and found are borrowed and must outlive the comparer.
  IzelStorageEx* storage_;
  const PersistentModel& model_;
  const std::vector<GUID> ids_;
  ObjectRefs* found_;
  // Objects read but not yet compared, each with its model index. The ComPtr keeps the object
  // referenced until its turn.
  std::deque<std::pair<int, ComPtr<IzelObject>>> pending_;
};

// The temporary storage's reference getters fail for a value that names an
// object the storage does not hold.
bool NamesMissing(const TempModel& model, const ModelValue& value) {
  // One bad reference is enough: {2, -1} counts as missing even when #2 is present. An empty array
  // names nothing and is compared like any other value.
  return std::any_of(value.refs.begin(), value.refs.end(),
                     [&](int ref) { return ref < 0 || !model.objects[ref].present; });
}

// Checks the attribute ids first, as a set and then in order, and the values after that. An id
// mismatch is therefore reported before any getter is called.
std::string TempObjectValues(IzelObject* object, const TempModel& model, const TempObject& want,
                             const std::vector<GUID>& ids) {
  ComPtr<IzelEnumAttributeID> attributes;
  if (object->EnumAttributes(attributes.Out()) != S_OK) return "EnumAttributes failed";
  const std::vector<ULONG> read = AllIds(attributes.Get());
  // Unspecified records (left by a getter of a missing attribute) may move
  // on reload; the others keep their order.
  std::vector<ULONG> expected, read_typed, expected_all;
  for (const auto& [aid, value] : want.values) {
    expected_all.push_back(aid);
    if (value.type != zelUnspecifiedType) expected.push_back(aid);
  }
  // Keeps the store's order but drops ids the model holds as unspecified. With model 3 5 7, where
  // 3 is unspecified, a read of 5 3 7 passes: the typed ids are 5 7 on both sides, and the sorted
  // lists agree.
  for (ULONG aid : read) {
    for (const auto& [id, value] : want.values) {
      if (id == aid && value.type != zelUnspecifiedType) read_typed.push_back(aid);
    }
  }
  std::vector<ULONG> read_sorted = read, expected_sorted = expected_all;
  std::sort(read_sorted.begin(), read_sorted.end());
  std::sort(expected_sorted.begin(), expected_sorted.end());
  if (read_sorted != expected_sorted || read_typed != expected) {
    return "attributes " + Ids(read) + "instead of " + Ids(expected_all);
  }
  for (const auto& [aid, value] : want.values) {
    if (value.type == zelUnspecifiedType) {
      LONG ignored;
      // The mismatch error is the expected answer here: a GetI32 that succeeds would mean that the
      // record has a type.
      if (object->GetI32(aid, &ignored) != ZEL_E_TYPEMISMATCH) {
        return "attribute " + std::to_string(aid) + " is not unspecified";
      }
      continue;
    }
    if (value.type == zelReferenceType || value.type == zelReferenceArrayType) {
      if (NamesMissing(model, value)) {
        ModelValue ignored;
        ObjectRefs objects;
        // The whole getter must fail with this one error, even if only one element of an array is
        // gone, so there is no value to compare.
        if (ReadValue(object, aid, value.type, &ignored, &objects) != ZEL_E_OBJECTNOTFOUND) {
          return "attribute " + std::to_string(aid) + " names an object that is gone";
        }
        continue;
      }
    }
    // No object list is asked for, because CompareTemporary gets its objects by id and not through
    // references.
    std::string failure = CompareValue(object, aid, value, ids);
    if (!failure.empty()) return failure;
  }
  return "";
}

}  // namespace

// Objects that are uncertain or absent are listed too. Skipping one would shift the positions
// after it, and they are used as model indices.
std::vector<GUID> ModelIds(const PersistentModel& model) {
  std::vector<GUID> ids;
  for (const ModelObject& object : model.objects) ids.push_back(object.id);
  return ids;
}

std::vector<GUID> ModelIds(const TempModel& model) {
  std::vector<GUID> ids;
  for (const TempObject& object : model.objects) ids.push_back(object.id);
  return ids;
}

std::string CompareValue(IzelObject* holder, ULONG aid, const ModelValue& expected,
                         const std::vector<GUID>& model_ids, ObjectRefs* objects) {
  ModelValue read;
  ObjectRefs read_objects;
  // The getter is chosen by the expected type, so an attribute of another type shows up as a
  // failed call and not as a differing value.
  const HRESULT hr = ReadValue(holder, aid, expected.type, &read, &read_objects);
  const std::string where = "attribute " + std::to_string(aid);
  if (hr != S_OK) return where + ": the getter failed with " + std::to_string(hr);
  if (expected.type == zelReferenceType || expected.type == zelReferenceArrayType) {
    // References come back as objects, while the model holds indices. They are translated into
    // read before SameValue can compare them.
    MatchReferences(model_ids, expected, read_objects, &read);
  }
  if (!SameValue(read, expected)) {
    return where + ": read " + DescribeValue(read) + " instead of " + DescribeValue(expected);
  }
  // Handed over only after a match, replacing what the list held; on a failure the caller's list
  // is untouched.
  if (objects) *objects = std::move(read_objects);
  return "";
}

std::string ComparePersistent(IzelStorageEx* storage, const PersistentModel& model,
                              ObjectRefs* found) {
  return PersistentComparer(storage, model, found).Run();
}

std::string CompareTemporary(IzelStorage* storage, const TempModel& model, ObjectRefs* found) {
  const std::vector<GUID> ids = ModelIds(model);
  found->assign(model.objects.size(), nullptr);
  ComPtr<IzelEnumID> objects;
  if (storage->EnumObjects(nullptr, objects.Out()) != S_OK) return "EnumObjects failed";
  std::vector<GUID> expected;
  for (const TempObject& object : model.objects) {
    if (object.present) expected.push_back(object.id);
  }
  // The enumerated ids are not sorted, unlike the persistent classes: the store itself must list
  // its objects in DceGuidLess order.
  if (AllIds(objects.Get()) != Sorted(expected)) return "the objects differ";
  for (std::size_t index = 0; index < model.objects.size(); ++index) {
    const TempObject& want = model.objects[index];
    // An absent object keeps its index and its null entry in found, while references to it are
    // covered by NamesMissing.
    if (!want.present) continue;
    const std::string where = "object " + GuidText(want.id);
    ComPtr<IzelObject> object;
    if (storage->GetObject(want.id, object.Out()) != S_OK) return where + ": GetObject failed";
    ComPtr<IzelClass> clazz;
    if (object->GetClass(clazz.Out()) != S_OK || IdOf(clazz.Get()) != want.cls) {
      return where + ": the class differs";
    }
    // The object is stored in found only after its values match, so on a failure the entries from
    // this one on remain null.
    std::string failure = TempObjectValues(object.Get(), model, want, ids);
    if (!failure.empty()) return where + ": " + failure;
    (*found)[index] = std::move(object);
  }
  ComPtr<IzelEnumID> classes;
  if (storage->EnumClasses(nullptr, classes.Out()) != S_OK) return "EnumClasses failed";
  std::vector<GUID> expected_classes;
  for (const auto& [id, attributes] : model.classes) expected_classes.push_back(id);
  // Neither side is sorted here, so the store has to list its classes in the order in which
  // model.classes iterates. The attribute ids below are held to the same rule.
  if (AllIds(classes.Get()) != expected_classes) return "the classes differ";
  for (const auto& [id, attributes] : model.classes) {
    const std::string where = "class " + GuidText(id);
    ComPtr<IzelClass> clazz;
    if (storage->GetClass(id, clazz.Out()) != S_OK) return where + ": GetClass failed";
    ComPtr<IzelEnumAttributeID> metas;
    if (clazz->EnumMetaAttributes(metas.Out()) != S_OK) return where + ": no meta-attributes";
    std::vector<ULONG> expected_ids;
    for (const auto& [aid, type] : attributes) expected_ids.push_back(aid);
    if (AllIds(metas.Get()) != expected_ids) return where + ": the attributes differ";
    for (const auto& [aid, type] : attributes) {
      // Which type a class learns where one object left an unspecified
      // record depends on the order the reader meets the records in.
      bool unspecified_somewhere = false;
      // If one present object of the class holds attribute 4 as zelI32Type and another as
      // zelUnspecifiedType, the flag is set and the type of 4 is not compared. That the class
      // lists 4 was already checked above.
      for (const TempObject& object : model.objects) {
        for (const auto& [record_aid, value] : object.values) {
          unspecified_somewhere |= object.present && object.cls == id && record_aid == aid &&
                                   value.type == zelUnspecifiedType;
        }
      }
      ComPtr<IzelMetaAttribute> meta;
      zelAttributeType read_type;
      // Reading the type must succeed even where its value is then ignored.
      if (clazz->GetMetaAttribute(aid, meta.Out()) != S_OK || meta->GetType(&read_type) != S_OK) {
        return where + ": attribute " + std::to_string(aid) + " cannot be read";
      }
      if (!unspecified_somewhere && read_type != type) {
        return where + ": attribute " + std::to_string(aid) + " has type " +
               std::to_string(read_type) + " instead of " + std::to_string(type);
      }
    }
  }
  return "";
}

}  // namespace zelfuzz
