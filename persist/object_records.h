// The data records of a class file, in both directions: the class-level
// values (the attributes element inside the class element), the objects that
// the class owns (the objects element after it), and the one attribute
// element format that both use.
//
//   <attributes>                      (class: 2 spaces; object: 3 spaces)
//    <attribute id='7'>               (3 spaces)
//     the value element               (persist/value_element.h)
//    </attribute>
//   </attributes>
//   <objects>
//    <object id='...' class='...'><attributes>...</attributes></object>
//   </objects>
//
// Reading goes on past what it cannot use: an element that cannot be read
// (not an attribute or object element, an attribute id that the class does
// not define, a missing or mismatched value element, an id or class that is
// not a GUID or names no class, an object id that the file or the storage
// already holds, a second value for one attribute id) is skipped, noted in
// the SkipLog, and reading continues with the next element. An array stops
// at its first element of the wrong type; the elements before it are kept.
// Only running out of memory ends a read (E_OUTOFMEMORY), so that a class
// never takes a half-read file for a whole one.
//
// Objects are entered into the storage and adopted by the class whose file
// is read before their values are read, so their references (which only name
// object ids) resolve later through that class's table; objects that name
// each other, or themselves, read like any others. An object's meta-attributes
// come from its own class, which reads its own file first when it has not
// yet done so.
//
// Writing appends lines to an XmlOutput (persist/xml_output.h) and changes
// nothing: reference values are written as the object ids of their cells.
// Used on the thread of the class and its storage.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_set>

#include "model/value_record.h"
#include "persist/skip_log.h"
#include "persist/xml_output.h"

namespace zelxml {

class ZelXmlClass;
class ZelXmlObject;

// The attribute ids of one holder read so far. Holders have a few
// attributes each, which are kept in place and searched in order; beyond
// kInPlace the ids go to a hash set, so that a file with many values on one
// holder still reads in linear time. An id above every one so far, which is
// how the writers order them, is answered without a search. Insert may
// throw std::bad_alloc.
class AttributeIds {
 public:
  bool Contains(ULONG id) const {
    if (count_ == 0 || id > largest_) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (in_place_[i] == id) return true;
    }
    return !more_.empty() && more_.count(id) != 0;
  }
  void Insert(ULONG id) {
    if (count_ < kInPlace) {
      in_place_[count_++] = id;
    } else {
      more_.insert(id);
    }
    if (id > largest_) largest_ = id;
  }

 private:
  static constexpr std::size_t kInPlace = 16;
  std::array<ULONG, kInPlace> in_place_;
  std::size_t count_ = 0;
  ULONG largest_ = 0;  // of the ids inserted; meaningful once count_ > 0
  std::unordered_set<ULONG> more_;
};

// --- Reading ----------------------------------------------------------------

// One child of the class's ATTRIBUTES element (where) into a new record of
// clazz, whose meta-attribute comes from clazz and its base chain. S_OK with
// *record set; S_FALSE without one when the element was skipped (noted).
// A record is given only for an id that seen does not hold yet, and its id
// is then added. E_OUTOFMEMORY.
HRESULT ReadClassAttribute(ZelXmlClass* clazz, const ElementPath& where, AttributeIds* seen,
                           SkipLog* log, std::optional<ValueRecord>* record);

// The OBJECTS element (where), whose children come a run at a time from
// document (XmlSplitDocument::NextRun): each OBJECT child through
// ReadObject, its position counted across the runs. S_OK, the status of a
// run that does not parse (the objects of the runs before it stay read), or
// E_OUTOFMEMORY.
HRESULT ReadObjects(ZelXmlClass* clazz, const ElementPath& where, XmlSplitDocument* document,
                    SkipLog* log);
// One OBJECT element: an object of the class that its class attribute names
// (searched through clazz's storage), with the id of its id attribute (a new
// one for the null GUID), adopted by clazz, then its values. S_OK when the
// object was read, S_FALSE when it was skipped (noted), E_OUTOFMEMORY.
HRESULT ReadObject(ZelXmlClass* clazz, const ElementPath& where, SkipLog* log);
// The object's ATTRIBUTES element: each child through ReadObjectAttribute.
HRESULT ReadObjectAttributes(const ElementPath& where, ZelXmlObject* object, SkipLog* log);
// One ATTRIBUTE element appended to object's values, with its meta-attribute
// from the object's class and its base chain; S_OK, S_FALSE when skipped.
HRESULT ReadObjectAttribute(const ElementPath& where, ZelXmlObject* object, AttributeIds* seen,
                            SkipLog* log);

// --- Writing ----------------------------------------------------------------
// Each returns S_OK, or E_OUTOFMEMORY when a number's text cannot be made
// (the output's own failures stay in its status).

// "  <attributes>", one attribute element per class-level value in list
// order, "  </attributes>".
HRESULT WriteClassAttributes(const ZelXmlClass& clazz, XmlOutput* out);
// " <objects>", one object element per object of the owned-object table in
// table order, " </objects>"; the two lines also when the table is empty.
HRESULT WriteObjects(const ZelXmlClass& clazz, XmlOutput* out);
HRESULT WriteObject(const ZelXmlObject& object, XmlOutput* out);

}  // namespace zelxml
