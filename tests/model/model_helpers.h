// Small helpers for the tests of classes, objects and meta-attributes:
// taking back strings the module hands out, and listing what an attribute-id
// enumerator yields.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comrt/com_ptr.h"
#include "zelutils/zelutils.h"
#include "zelxml/interfaces.h"

namespace zeltest {

// A string handed out by the module, taken back (and freed) as a u16string.
inline std::u16string Take(LPOLESTR text) {
  std::u16string value = text ? text : u"";
  zelFree(text);
  return value;
}

// Every id the enumerator yields from its current position.
inline std::vector<ULONG> Drain(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id = 0;
  while (ids && ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

inline std::vector<ULONG> AttributeIds(IzelObject* object) {
  comrt::ComPtr<IzelEnumAttributeID> ids;
  if (FAILED(object->EnumAttributes(ids.Out()))) return {};
  return Drain(ids.Get());
}

inline std::vector<ULONG> MetaAttributeIds(IzelClass* clazz) {
  comrt::ComPtr<IzelEnumAttributeID> ids;
  if (FAILED(clazz->EnumMetaAttributes(ids.Out()))) return {};
  return Drain(ids.Get());
}

// Defines a dynamic attribute of version 1 on clazz; fails the test if the
// class refuses it.
inline void DefineDynamic(IzelClassEx* clazz, ULONG aid, const char16_t* name,
                          zelAttributeType type) {
  comrt::ComPtr<IzelMetaAttributeEx> meta;
  ASSERT_EQ(clazz->DefineAttribute(aid, name, type, zelDynamicStorage, 1, meta.Out()), S_OK);
}

}  // namespace zeltest
