/*
 * Cross-checks an already loaded store model and collects one text line per finding. Two maps,
 * from class id and from enumeration id into the model, are built first, and the checks look ids
 * up there. One pass compares enumeration ids with class ids; a second goes class by class through
 * the reference types, then the class's own values, then its objects' values. Whatever cannot be
 * resolved in the model is mostly passed over in silence, and the storage is asked only whether a
 * reference type exists. The lines gather in one vector in the order found, which is handed out at
 * the end.
 */
#include "store_findings.h"

#include <cstring>
#include <map>
#include <set>

#include "comrt/com_ptr.h"
#include "module_client.h"

namespace zelxml_tool {
namespace {

using comrt::ComPtr;

class Findings {
 public:
  Findings(IzelStorageEx* storage, const std::string& index, const StoreModel& store)
      : storage_(storage), index_(index), store_(store) {
    // The maps hold pointers into store, so the model must outlive this object and must not be
    // changed meanwhile. If two classes share an id, the later one takes the entry.
    for (const ClassModel& clazz : store.classes) classes_[clazz.id] = &clazz;
    for (const EnumerationModel& enumeration : store.enumerations) {
      enumerations_[enumeration.id] = &enumeration;
    }
  }

  std::vector<std::string> Run() {
    for (const EnumerationModel& enumeration : store_.enumerations) {
      const auto clazz = classes_.find(enumeration.id);
      if (clazz == classes_.end()) continue;
      lines_.push_back(index_ + ": enumeration " + enumeration.name + " " +
                       GuidText(enumeration.id) + ": its id is also the id of the class " +
                       clazz->second->name);
    }
    for (const ClassModel& clazz : store_.classes) CheckClass(clazz);
    // Moves the lines out, so one Findings object serves for a single Run.
    return std::move(lines_);
  }

 private:
  // Whether the store or one of its base storages defines the class id.
  bool Defined(const GUID& id) {
    // The model is asked first; the storage is needed for classes that the model does not hold. A
    // call that succeeds but yields a null pointer counts as not defined.
    if (classes_.count(id)) return true;
    ComPtr<IzelClass> found;
    return SUCCEEDED(storage_->GetClass(id, found.Out())) && found;
  }

  // Whether class_id is type or derives from it; unknown (true) when the
  // chain leaves the classes of the model.
  bool IsOfType(GUID class_id, const GUID& type) {
    std::set<GUID, GuidLess> seen;
    while (class_id != type) {
      const auto clazz = classes_.find(class_id);
      // Two ways out share this line. A class missing from the model gives true, so the caller
      // reports nothing. A class met twice means the bases form a loop, and gives false: with A
      // based on B and B on A, a search for C visits A, B and A again, then stops. Without seen it
      // would not end.
      if (clazz == classes_.end() || !seen.insert(class_id).second) return clazz == classes_.end();
      if (clazz->second->base.empty()) return false;
      const ClassModel* base = ByName(clazz->second->base);
      if (!base) return true;
      class_id = base->id;
    }
    return true;
  }

  void CheckValues(const ClassModel& clazz, const std::string& holder,
                   const std::vector<ValueModel>& values) {
    for (const ValueModel& value : values) {
      const MetaAttributeModel* meta = Meta(clazz, value.id);
      // Without a meta-attribute there is no declared type to check against, and a value that
      // carries an error text is not judged by its data.
      if (!meta || !value.error.empty()) continue;
      const std::string where = clazz.file + ": " + holder + ", attribute " +
                                std::to_string(value.id) + " " + meta->name + ": ";
      if (!IsNullGuid(meta->reference_type)) CheckReferences(clazz, where, *meta, value);
      if (!IsNullGuid(meta->enumeration_type)) CheckMember(where, *meta, value);
    }
  }

  void CheckReferences(const ClassModel& clazz, const std::string& where,
                       const MetaAttributeModel& meta, const ValueModel& value) {
    std::vector<GUID> ids;
    // The value holds either one id or a list; with data of another kind ids stays empty and
    // nothing is reported.
    if (const GUID* id = std::get_if<GUID>(&value.data)) ids.push_back(*id);
    if (const auto* list = std::get_if<std::vector<GUID>>(&value.data)) ids = *list;
    for (const GUID& id : ids) {
      for (const ObjectModel& object : clazz.objects) {
        if (object.id != id || IsOfType(object.class_id, meta.reference_type)) continue;
        lines_.push_back(where + "the object " + GuidText(id) + " is of the class " +
                         GuidText(object.class_id) + ", not of the reference type " +
                         GuidText(meta.reference_type) + " or a class derived from it");
      }
    }
  }

  void CheckMember(const std::string& where, const MetaAttributeModel& meta,
                   const ValueModel& value) {
    const auto enumeration = enumerations_.find(meta.enumeration_type);
    if (enumeration == enumerations_.end()) return;
    std::vector<LONG> numbers;
    if (const LONG* number = std::get_if<LONG>(&value.data)) numbers.push_back(*number);
    if (const ULONG* number = std::get_if<ULONG>(&value.data)) {
      // Unsigned values are compared as signed ones, so 4294967295 is looked up as -1.
      numbers.push_back(static_cast<LONG>(*number));
    }
    if (const auto* list = std::get_if<std::vector<LONG>>(&value.data)) numbers = *list;
    // Each number is judged by itself: a list that holds the same unknown number twice gives two
    // lines.
    for (LONG number : numbers) {
      bool member = false;
      for (const auto& [name, member_value] : enumeration->second->members) {
        member = member || member_value == number;
      }
      if (!member) {
        lines_.push_back(where + std::to_string(number) + " is no member of the enumeration " +
                         enumeration->second->name);
      }
    }
  }

  void CheckClass(const ClassModel& clazz) {
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      if (IsNullGuid(meta.reference_type) || Defined(meta.reference_type)) continue;
      lines_.push_back(clazz.file + ": class " + clazz.name + ", meta-attribute " +
                       std::to_string(meta.id) + " " + meta.name + ": the reference type " +
                       GuidText(meta.reference_type) + " names no class");
    }
    CheckValues(clazz, "class " + clazz.name, clazz.values);
    for (const ObjectModel& object : clazz.objects) {
      const auto object_class = classes_.find(object.class_id);
      // An object whose class is not in the model has no meta-attributes here to check its values
      // against.
      if (object_class == classes_.end()) continue;
      CheckValues(*object_class->second, "object " + GuidText(object.id), object.values);
    }
  }

  // Bases are given by name, not id, hence this search; the first class of that name wins.
  const ClassModel* ByName(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const ClassModel& clazz : store_.classes) {
      if (clazz.name == name) return &clazz;
    }
    return nullptr;
  }

  static const MetaAttributeModel* Meta(const ClassModel& clazz, ULONG id) {
    for (const MetaAttributeModel& meta : clazz.meta_attributes) {
      if (meta.id == id) return &meta;
    }
    return nullptr;
  }

  // Orders ids by their bytes in memory, which need not match the order of their text. That
  // suffices for lookups. It must stand before the map members that name it.
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
      return std::memcmp(&a, &b, sizeof a) < 0;
    }
  };

  IzelStorageEx* storage_;
  const std::string& index_;
  const StoreModel& store_;
  std::map<GUID, const ClassModel*, GuidLess> classes_;
  std::map<GUID, const EnumerationModel*, GuidLess> enumerations_;
  std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> StoreFindings(IzelStorageEx* storage, const std::string& index,
                                       const StoreModel& store) {
  // The temporary keeps references to index and store, and lives only until Run has returned its
  // lines.
  return Findings(storage, index, store).Run();
}

}  // namespace zelxml_tool
