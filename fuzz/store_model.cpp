/*
 * Holds the rules by which the models predict a storage: when two values are equal, what text
 * survives a save, which attributes a class chain offers and which objects a value owns.
 * References are indices into the object list, with -1 for none, so the list is only appended to
 * here and entries that drop out are flagged instead of removed. The Saved methods build the model
 * to expect after a save and reload, passing texts through Carried.
 */
#include "fuzz/store_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "comrt/platform.h"

namespace zelfuzz {
namespace {

bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Whether the code unit at i starts a character XML 1.0 cannot carry; *units
// is the length of the character there.
bool Uncarried(std::u16string_view text, std::size_t i, std::size_t* units) {
  const char16_t unit = text[i];
  *units = 1;
  // A high surrogate followed by a low one is a single character of two units, which XML can
  // carry. Without its partner it is a bad character of one unit.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      *units = 2;
      return false;
    }
    return true;
  }
  // A low surrogate seen here stands alone, provided the caller steps by *units and so never stops
  // inside a pair.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
  if (unit < 0x20) return unit != u'\t' && unit != u'\n' && unit != u'\r';
  return unit == 0xFFFE || unit == 0xFFFF;
}

std::string Hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The loop body runs once even for 0, which gives "0". Digits are put in front, lowest first:
  // 0x1F gives "f", then "1f".
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

}  // namespace

// Relies on the enum placing the array types from zelI32ArrayType upwards.
bool IsArrayType(zelAttributeType type) { return type >= zelI32ArrayType; }

// A scalar starts with exactly one element in the vector of its type, an array with none. A type
// not listed in the switch also leaves the vectors empty.
ModelValue InitialValue(zelAttributeType type) {
  ModelValue value;
  value.type = type;
  if (IsArrayType(type)) return value;
  switch (type) {
    case zelI32Type:
      value.i32 = {0};
      break;
    case zelU32Type:
      value.u32 = {0};
      break;
    case zelF64Type:
      value.f64 = {0.0};
      break;
    case zelStringType:
      value.text = {u""};
      break;
    case zelGuidType:
      value.guid = {GUID_NULL};
      break;
    case zelReferenceType:
      value.refs = {-1};
      break;
    default:
      break;
  }
  return value;
}

// Vectors that a type does not use are empty on both sides, so comparing all of them is harmless.
// The doubles go through SameDouble because == would reject equal NaNs and accept 0.0 for -0.0;
// this form of std::equal also compares the lengths.
bool SameValue(const ModelValue& a, const ModelValue& b) {
  return a.type == b.type && a.i32 == b.i32 && a.u32 == b.u32 && a.text == b.text &&
         a.guid == b.guid && a.refs == b.refs &&
         std::equal(a.f64.begin(), a.f64.end(), b.f64.begin(), b.f64.end(), SameDouble);
}

std::string DescribeValue(const ModelValue& value) {
  std::string text = "type " + std::to_string(value.type) + " [";
  for (LONG v : value.i32) text += std::to_string(v) + " ";
  for (ULONG v : value.u32) text += std::to_string(v) + " ";
  // Printed as bits, so that values SameDouble tells apart, such as 0.0 and -0.0, also look
  // different in the message.
  for (double v : value.f64) text += "0x" + Hex(std::bit_cast<std::uint64_t>(v)) + " ";
  for (const auto& v : value.text) text += "\"" + comrt::Utf16ToUtf8(v) + "\" ";
  for (const GUID& v : value.guid) text += "{" + Hex(v.Data1) + "...} ";
  for (int v : value.refs) text += "#" + std::to_string(v) + " ";
  return text + "]";
}

// Puts one U+FFFD in place of each character that XML cannot carry: a, 0x01, a lone 0xD800, b
// becomes a, U+FFFD, U+FFFD, b. U+FFFD itself is carried, so a second pass changes nothing.
std::u16string Carried(std::u16string_view text) {
  std::u16string carried;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units;
    if (Uncarried(text, i, &units)) {
      carried += u'\uFFFD';
    } else {
      carried += text.substr(i, units);
    }
    i += units;
  }
  return carried;
}

bool IsStorable(std::u16string_view name) { return Carried(name) == name; }

bool IsClassFileName(std::u16string_view name) {
  if (!IsStorable(name) || name.empty() || name == u"." || name == u"..") return false;
  for (char16_t unit : name) {
    // Stricter than IsStorable, which lets tab, line feed and carriage return through.
    if (unit == u'/' || unit == u'\\' || unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) {
      return false;
    }
  }
  // The length counts in UTF-8 bytes, not in UTF-16 units, with four bytes kept free: a name of
  // 251 bytes passes, one of 252 does not.
  return comrt::Utf16ToUtf8(name).size() + 4 <= 255;
}

// --- PersistentModel ---------------------------------------------------------

std::vector<int> PersistentModel::Chain(int slot) const {
  std::vector<int> chain;
  // Goes from the class to its bases and stops at -1 or at an undefined slot. The size test ends
  // the walk if the bases form a loop.
  while (slot >= 0 && classes[slot].defined && chain.size() <= classes.size()) {
    chain.push_back(slot);
    slot = classes[slot].base;
  }
  return chain;
}

// The pointers lead into the model's own lists and hold only while those lists are unchanged.
std::vector<const ModelMeta*> PersistentModel::ChainMetas(int slot) const {
  std::vector<const ModelMeta*> metas;
  for (int link : Chain(slot)) {
    for (const ModelMeta& meta : classes[link].metas) metas.push_back(&meta);
  }
  return metas;
}

// The class's own definitions come first in the chain, so the nearest one is found.
const ModelMeta* PersistentModel::FindMeta(int slot, ULONG aid) const {
  for (const ModelMeta* meta : ChainMetas(slot)) {
    if (meta->aid == aid) return meta;
  }
  return nullptr;
}

bool PersistentModel::ChainDefinesName(int slot, std::u16string_view name) const {
  for (const ModelMeta* meta : ChainMetas(slot)) {
    if (meta->name == name) return true;
  }
  return false;
}

// A defined class belongs to its own family, so callers looking for derived classes must exclude
// the slot itself.
bool PersistentModel::InFamily(int cls, int slot) const {
  const std::vector<int> chain = Chain(cls);
  return std::find(chain.begin(), chain.end(), slot) != chain.end();
}

// Looks at classes derived at any depth. A clash of either the id or the name is enough.
bool PersistentModel::DerivedDefines(int slot, ULONG aid, std::u16string_view name) const {
  for (int other = 0; other < kClassSlots; ++other) {
    if (other == slot || !classes[other].defined || !InFamily(other, slot)) continue;
    for (const ModelMeta& meta : classes[other].metas) {
      if (meta.aid == aid || meta.name == name) return true;
    }
  }
  return false;
}

bool PersistentModel::HasDerived(int slot) const {
  for (int other = 0; other < kClassSlots; ++other) {
    if (other != slot && classes[other].defined && InFamily(other, slot)) return true;
  }
  return false;
}

std::vector<int> PersistentModel::Named(const ModelValue& value) {
  std::vector<int> named;
  for (int ref : value.refs) {
    if (ref >= 0) named.push_back(ref);
  }
  return named;
}

std::vector<int> PersistentModel::OwnedBelow(const std::map<ULONG, ModelValue>& values) const {
  std::vector<int> owned;
  std::vector<int> pending;
  for (const auto& [aid, value] : values) {
    for (int ref : Named(value)) pending.push_back(ref);
  }
  std::set<int> seen;
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    // An object already seen is not expanded again, so shared or circular references cannot keep
    // the loop going. If the values name #1, and #1 names #2 and #3, the result is 1, 3, 2.
    if (!seen.insert(next).second) continue;
    owned.push_back(next);
    for (const auto& [aid, value] : objects[next].values) {
      for (int ref : Named(value)) pending.push_back(ref);
    }
  }
  return owned;
}

// The doubt spreads downwards to all that the object owns, not up to its owner.
void PersistentModel::MakeUncertain(int object) {
  objects[object].uncertain = true;
  std::map<ULONG, ModelValue> values = objects[object].values;
  for (int below : OwnedBelow(values)) objects[below].uncertain = true;
}

int PersistentModel::CopyObject(int object) {
  ModelObject copy;
  copy.cls = objects[object].cls;
  copy.uncertain = objects[object].uncertain;
  copy.stale = objects[object].stale;
  // Copied to a local because CopyValues calls back into CopyObject, whose push_back may move the
  // objects and leave a reference into them dangling.
  const std::map<ULONG, ModelValue> values = objects[object].values;
  copy.values = CopyValues(values);
  objects.push_back(std::move(copy));
  // Nested copies are appended first. With #0 owning #1 in a list of two, the copy of #1 becomes
  // #2 and that of #0 becomes #3, the index returned.
  return static_cast<int>(objects.size()) - 1;
}

// A deep copy: each reference is redirected to a fresh copy of its object, and -1 stays. The
// references must not form a cycle, or the recursion would not end.
std::map<ULONG, ModelValue> PersistentModel::CopyValues(const std::map<ULONG, ModelValue>& values) {
  std::map<ULONG, ModelValue> copies = values;
  for (auto& [aid, value] : copies) {
    for (int& ref : value.refs) {
      if (ref >= 0) ref = CopyObject(ref);
    }
  }
  return copies;
}

bool PersistentModel::TouchesUnknown(int object) const {
  std::vector<int> all = OwnedBelow(objects[object].values);
  all.push_back(object);
  for (int each : all) {
    if (objects[each].uncertain || !objects[each].stale.empty()) return true;
  }
  return false;
}

PersistentModel PersistentModel::Saved() const {
  PersistentModel saved = *this;
  // Text is the only kind of value changed here; numbers, GUIDs and references are kept as they
  // are.
  auto carry_values = [](std::map<ULONG, ModelValue>& values) {
    for (auto& [aid, value] : values) {
      for (auto& text : value.text) text = Carried(text);
    }
  };
  for (ModelClass& clazz : saved.classes) {
    clazz.description = Carried(clazz.description);
    for (ModelMeta& meta : clazz.metas) meta.description = Carried(meta.description);
    carry_values(clazz.values);
  }
  for (ModelObject& object : saved.objects) {
    carry_values(object.values);
    object.in_storage = object.home >= 0;
    // An object that no reference owns is not saved: the loaded store
    // never has it. It stays in the list, out of reach.
    if (object.home < 0) object.uncertain = true;
  }
  for (auto& text : saved.generator) text = Carried(text);
  return saved;
}

// --- TempModel ---------------------------------------------------------------

ModelValue* TempObject::Find(ULONG aid) {
  // Searches in record order; the pointer returned leads into values and holds only until that
  // list changes.
  for (auto& [record_aid, value] : values) {
    if (record_aid == aid) return &value;
  }
  return nullptr;
}

TempModel TempModel::Saved() const {
  TempModel saved;
  std::map<GUID, const TempObject*, zelxml::DceGuidLess> in_file_order;
  for (const TempObject& object : objects) {
    if (object.present) in_file_order[object.id] = &object;
  }
  // Absent objects are copied too, so that indices held in references still fit.
  saved.objects = objects;
  for (TempObject& object : saved.objects) {
    for (auto& [aid, value] : object.values) {
      for (auto& text : value.text) text = Carried(text);
    }
  }
  for (const auto& [id, object] : in_file_order) {
    auto& attributes = saved.classes[object->cls];
    // emplace keeps the first type met, in id order: if the lower id holds attribute 4 as
    // zelI32Type and a higher one of the same class as zelStringType, the class learns zelI32Type.
    // A class without a present object does not appear.
    for (const auto& [aid, value] : object->values) attributes.emplace(aid, value.type);
  }
  return saved;
}

}  // namespace zelfuzz
