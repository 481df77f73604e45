// The model of the store_calls fuzz target: what a persistent and a
// temporary storage should hold after the calls of a program, kept beside
// the real storages and compared with them (fuzz/store_compare.h).
//
// Values are plain data. A reference names a model object by its index in
// the model's object list (-1 for none), never by pointer, so that a copy of
// a model (a snapshot taken at a save) is a whole, independent model.
//
// What the model cannot predict it marks, and the checks leave alone:
//   - a stale value: one that an object or a derived class may still hold
//     for an attribute that was undefined since (the store keeps or drops
//     such records as it goes);
//   - an uncertain object: one of a class that was undefined, or one that
//     only a stale value names.
// The runner calls nothing on either, so they stay out of every check.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/dce_guid_less.h"
#include "zelxml/types.h"

namespace zelfuzz {

struct ModelValue {
  zelAttributeType type = zelUnspecifiedType;
  // The elements of the value's type; a scalar has exactly one.
  std::vector<LONG> i32;
  std::vector<ULONG> u32;
  std::vector<double> f64;
  std::vector<std::u16string> text;
  std::vector<GUID> guid;
  std::vector<int> refs;  // model object indexes, -1 for none
};

bool IsArrayType(zelAttributeType type);
// The value an attribute reads as before anything was set.
ModelValue InitialValue(zelAttributeType type);
// Equal values; doubles are equal when their bits are, and every NaN equals
// every other (the files keep neither sign nor payload of a NaN).
bool SameValue(const ModelValue& a, const ModelValue& b);
std::string DescribeValue(const ModelValue& value);

// A text as the files give it back: every character XML 1.0 cannot carry
// (C0 controls but TAB, LF and CR, U+FFFE, U+FFFF, unpaired surrogates)
// becomes U+FFFD.
std::u16string Carried(std::u16string_view text);
// Whether a name may be set: nothing in it would be replaced.
bool IsStorable(std::u16string_view name);
// Whether a name may name a class file: storable, not empty, not "." or
// "..", no "/", "\" or control character (C0, DEL, C1), and short enough.
bool IsClassFileName(std::u16string_view name);

// --- The persistent storage --------------------------------------------------

inline constexpr int kClassSlots = 5;
inline constexpr int kEnumSlots = 3;
inline constexpr int kGeneratorStrings = 5;

struct ModelMeta {
  ULONG aid = 0;
  std::u16string name;
  zelAttributeType type = zelUnspecifiedType;
  zelAttributeStorage storage = zelDynamicStorage;
  std::u16string description;
};

struct ModelClass {
  bool defined = false;
  GUID id{};
  std::u16string name;
  int base = -1;                       // class slot
  std::vector<ModelMeta> metas;        // its own, in definition order
  std::map<ULONG, ModelValue> values;  // class-level values set; others are initial
  std::set<ULONG> stale;
  std::u16string description;
};

struct ModelObject {
  GUID id{};
  int cls = -1;             // class slot
  int home = -1;            // the class slot whose table owns it; -1 for none
  bool in_storage = false;  // in the storage's object table
  bool uncertain = false;
  std::map<ULONG, ModelValue> values;
  std::set<ULONG> stale;
};

struct ModelEnumeration {
  bool defined = false;
  GUID id{};
  std::u16string name;
  std::map<std::u16string, LONG> members;
};

struct PersistentModel {
  std::array<ModelClass, kClassSlots> classes;
  std::vector<ModelObject> objects;
  std::array<ModelEnumeration, kEnumSlots> enumerations;
  LONG version = 0;
  std::array<std::u16string, kGeneratorStrings> generator;

  // The slot and its bases, nearest first.
  std::vector<int> Chain(int slot) const;
  // Every meta-attribute of the slot's chain, its own first.
  std::vector<const ModelMeta*> ChainMetas(int slot) const;
  const ModelMeta* FindMeta(int slot, ULONG aid) const;
  bool ChainDefinesName(int slot, std::u16string_view name) const;
  // Whether a class derived from slot (not slot itself) defines aid or name.
  bool DerivedDefines(int slot, ULONG aid, std::u16string_view name) const;
  bool HasDerived(int slot) const;
  // Whether slot is in the chain of the class of cls.
  bool InFamily(int cls, int slot) const;

  // The objects a value names, without the nulls.
  static std::vector<int> Named(const ModelValue& value);
  // The objects owned through the values of a holder (a class slot's values
  // or an object's), with everything they own, each once.
  std::vector<int> OwnedBelow(const std::map<ULONG, ModelValue>& values) const;
  // Marks an object and what its values name uncertain.
  void MakeUncertain(int object);
  // Deep copy of an object, in no table: a new model object with copies of
  // its values and of the objects they name; the stale marks go along.
  int CopyObject(int object);
  // Copies of values, the objects they name copied deeply.
  std::map<ULONG, ModelValue> CopyValues(const std::map<ULONG, ModelValue>& values);
  // Whether object or anything its values name is uncertain or holds a
  // stale value, which makes an adoption unpredictable.
  bool TouchesUnknown(int object) const;

  // The model of what a save writes: objects without a home are not saved,
  // texts become what the files carry.
  PersistentModel Saved() const;
};

// --- The temporary storage ---------------------------------------------------

struct TempObject {
  GUID id{};
  GUID cls{};
  bool present = true;                               // in the storage's object table
  std::vector<std::pair<ULONG, ModelValue>> values;  // in the order added
  ModelValue* Find(ULONG aid);
};

struct TempModel {
  std::vector<TempObject> objects;
  // The classes and the type each learnt first for each attribute.
  std::map<GUID, std::map<ULONG, zelAttributeType>, zelxml::DceGuidLess> classes;

  // What a save and a load into a new storage give: the present objects
  // only, texts carried, and classes learnt again from the objects in the
  // order of the file (by object id).
  TempModel Saved() const;
};

}  // namespace zelfuzz
