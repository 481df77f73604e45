// The predicate cases that both storages' object finders must answer alike:
// four objects of one class with a value of every stored type, and a table
// of queries built by calls with the objects each must find. The store
// comes from the caller (make turns an object id into a new object of the
// class in that store), so the persistent and the temporary storage run the
// same table. Attribute ids are fixed; the persistent tests define them
// with these types.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "zelxml/object_finder.h"

namespace zeltest::finder {

inline constexpr ULONG kName = 1;      // String
inline constexpr ULONG kSerial = 2;    // U32
inline constexpr ULONG kFlow = 10;     // F64
inline constexpr ULONG kStage = 11;    // I32
inline constexpr ULONG kTag = 12;      // GUID
inline constexpr ULONG kNext = 13;     // Reference
inline constexpr ULONG kLevels = 14;   // I32 array
inline constexpr ULONG kLabels = 15;   // String array
inline constexpr ULONG kParts = 16;    // Reference array
inline constexpr ULONG kCodes = 17;    // U32 array
inline constexpr ULONG kWeights = 18;  // F64 array
inline constexpr ULONG kTags = 19;     // GUID array

inline constexpr GUID kTagA = {0xA0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID kTagB = {0xB0000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// The four objects, in id order.
inline constexpr GUID kPump[4] = {
    {0x10000001, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 1}},
    {0x10000002, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 2}},
    {0x10000003, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 3}},
    {0x10000004, 0, 0, {0x80, 0, 0, 0, 0, 0, 0, 4}},
};

using MakeObject = std::function<comrt::ComPtr<IzelObject>(const GUID& oid)>;

// Makes the four objects through make and gives each a value of every
// attribute but the null references.
// The references form one chain, each object named once, as the persistent
// storage allows: 4 -Next-> 3 -Parts-> 1 -Next-> 2.
inline std::vector<comrt::ComPtr<IzelObject>> FillPumps(const MakeObject& make) {
  std::vector<comrt::ComPtr<IzelObject>> p;
  for (const GUID& id : kPump) p.push_back(make(id));
  const double nan = std::nan("");
  struct Values {
    const char16_t* name;
    ULONG serial;
    double flow;
    LONG stage;
    GUID tag;
    int next;  // index, or -1 for none
    std::vector<LONG> levels;
    std::vector<const char16_t*> labels;
    std::vector<int> parts;
    std::vector<ULONG> codes;
    std::vector<double> weights;
    std::vector<GUID> tags;
  };
  const Values values[4] = {
      {u"Alpha", 7, 1.5, -2, kTagA, 1, {1, 2, 3}, {u"x", u"Y"}, {}, {9}, {0.5}, {kTagA}},
      {u"alphabet", 8, 3.0, 0, kTagB, -1, {}, {}, {}, {}, {}, {}},
      {u"Beta", 4000000000u, 4.5, 5, kTagA, -1, {3}, {u"y"}, {0}, {}, {}, {}},
      {u"\u0394elta", 0, nan, 7, GUID_NULL, 2, {7, 7}, {}, {}, {1, 2}, {2.5}, {kTagB}},
  };
  for (int i = 0; i < 4; ++i) {
    IzelObject* o = p[i].Get();
    const Values& v = values[i];
    EXPECT_EQ(o->SetString(kName, v.name), S_OK);
    EXPECT_EQ(o->SetU32(kSerial, v.serial), S_OK);
    EXPECT_EQ(o->SetF64(kFlow, v.flow), S_OK);
    EXPECT_EQ(o->SetI32(kStage, v.stage), S_OK);
    EXPECT_EQ(o->SetGuid(kTag, v.tag), S_OK);
    EXPECT_EQ(o->SetI32Array(kLevels, ULONG(v.levels.size()), v.levels.data()), S_OK);
    EXPECT_EQ(o->SetStringArray(kLabels, ULONG(v.labels.size()), v.labels.data()), S_OK);
    EXPECT_EQ(o->SetU32Array(kCodes, ULONG(v.codes.size()), v.codes.data()), S_OK);
    EXPECT_EQ(o->SetF64Array(kWeights, ULONG(v.weights.size()), v.weights.data()), S_OK);
    EXPECT_EQ(o->SetGuidArray(kTags, ULONG(v.tags.size()), v.tags.data()), S_OK);
  }
  // From the end of the chain towards its head: a holder that no class owns
  // keeps what it names, and may not name its own holder.
  for (int i = 0; i < 4; ++i) {
    // No value for no object: the temporary storage takes no null
    // reference, and both read a missing one as null.
    if (values[i].next >= 0) {
      EXPECT_EQ(p[i]->SetReference(kNext, p[values[i].next].Get()), S_OK);
    }
    std::vector<IzelObject*> parts;
    for (int part : values[i].parts) parts.push_back(p[part].Get());
    EXPECT_EQ(p[i]->SetReferenceArray(kParts, ULONG(parts.size()), parts.data()), S_OK);
  }
  return p;
}

struct PredicateCase {
  const char* what;
  std::function<HRESULT(IzelObjectQuery*)> build;
  std::vector<int> found;  // indexes into kPump
};

inline std::vector<PredicateCase> PredicateCases() {
  using Q = IzelObjectQuery*;
  auto f64 = [](zelFindOperator op, double low, double high = 0) {
    return [=](Q q) { return q->WhereF64(kFlow, nullptr, op, low, high); };
  };
  auto i32 = [](zelFindOperator op, LONG low, LONG high = 0) {
    return [=](Q q) { return q->WhereI32(kStage, nullptr, op, low, high); };
  };
  auto text = [](zelFindOperator op, const char16_t* value, ULONG flags = 0) {
    return [=](Q q) { return q->WhereString(kName, nullptr, op, value, flags); };
  };
  const ULONG ic = kZelFindIgnoreCase;
  return {
      {"F64 =", f64(zelFindEqual, 3.0), {1}},
      {"F64 != (NaN differs)", f64(zelFindNotEqual, 3.0), {0, 2, 3}},
      {"F64 <", f64(zelFindLess, 3.0), {0}},
      {"F64 <=", f64(zelFindLessOrEqual, 3.0), {0, 1}},
      {"F64 >", f64(zelFindGreater, 3.0), {2}},
      {"F64 >=", f64(zelFindGreaterOrEqual, 3.0), {1, 2}},
      {"F64 between", f64(zelFindBetween, 1.5, 3.0), {0, 1}},
      {"I32 =", i32(zelFindEqual, -2), {0}},
      {"I32 !=", i32(zelFindNotEqual, 0), {0, 2, 3}},
      {"I32 < (signed)", i32(zelFindLess, 0), {0}},
      {"I32 <=", i32(zelFindLessOrEqual, 0), {0, 1}},
      {"I32 >", i32(zelFindGreater, 5), {3}},
      {"I32 >=", i32(zelFindGreaterOrEqual, 5), {2, 3}},
      {"I32 between", i32(zelFindBetween, -2, 5), {0, 1, 2}},
      {"U32 > (unsigned)",
       [](Q q) { return q->WhereU32(kSerial, nullptr, zelFindGreater, 7, 0); },
       {1, 2}},
      {"U32 between",
       [](Q q) { return q->WhereU32(kSerial, nullptr, zelFindBetween, 7, 8); },
       {0, 1}},
      {"string =", text(zelFindEqual, u"Alpha"), {0}},
      {"string = is exact", text(zelFindEqual, u"alpha"), {}},
      {"string = without case", text(zelFindEqual, u"alpha", ic), {0}},
      {"string !=", text(zelFindNotEqual, u"Beta"), {0, 1, 3}},
      {"prefix", text(zelFindPrefix, u"Alpha"), {0}},
      {"prefix without case", text(zelFindPrefix, u"ALPHA", ic), {0, 1}},
      {"empty prefix", text(zelFindPrefix, u""), {0, 1, 2, 3}},
      {"substring", text(zelFindSubstring, u"ta"), {2, 3}},
      {"substring is exact", text(zelFindSubstring, u"TA"), {}},
      {"substring longer than values", text(zelFindSubstring, u"alphabets"), {}},
      {"Greek without case", text(zelFindEqual, u"\u03B4ELTA", ic), {3}},
      {"substring without case", text(zelFindSubstring, u"ELT", ic), {3}},
      {"GUID =", [](Q q) { return q->WhereGuid(kTag, nullptr, zelFindEqual, kTagA); }, {0, 2}},
      {"GUID !=", [](Q q) { return q->WhereGuid(kTag, nullptr, zelFindNotEqual, kTagA); }, {1, 3}},
      {"reference null",
       [](Q q) { return q->WhereReference(kNext, nullptr, zelFindIsNull, GUID_NULL); },
       {1, 2}},
      {"reference not null",
       [](Q q) { return q->WhereReference(kNext, nullptr, zelFindIsNotNull, GUID_NULL); },
       {0, 3}},
      {"reference names",
       [](Q q) { return q->WhereReference(kNext, nullptr, zelFindEqual, kPump[1]); },
       {0}},
      {"reference names another",
       [](Q q) { return q->WhereReference(kNext, nullptr, zelFindNotEqual, kPump[1]); },
       {1, 2, 3}},
      {"I32 array contains",
       [](Q q) { return q->WhereI32(kLevels, nullptr, zelFindContains, 3, 0); },
       {0, 2}},
      {"U32 array contains",
       [](Q q) { return q->WhereU32(kCodes, nullptr, zelFindContains, 2, 0); },
       {3}},
      {"F64 array contains",
       [](Q q) { return q->WhereF64(kWeights, nullptr, zelFindContains, 0.5, 0); },
       {0}},
      {"string array contains",
       [](Q q) { return q->WhereString(kLabels, nullptr, zelFindContains, u"y", 0); },
       {2}},
      {"string array contains without case",
       [=](Q q) { return q->WhereString(kLabels, nullptr, zelFindContains, u"y", ic); },
       {0, 2}},
      {"GUID array contains",
       [](Q q) { return q->WhereGuid(kTags, nullptr, zelFindContains, kTagB); },
       {3}},
      {"reference array contains",
       [](Q q) { return q->WhereReference(kParts, nullptr, zelFindContains, kPump[0]); },
       {2}},
      {"array length =",
       [](Q q) { return q->WhereLength(kLevels, nullptr, zelFindEqual, 0, 0); },
       {1}},
      {"array length >=",
       [](Q q) { return q->WhereLength(kLevels, nullptr, zelFindGreaterOrEqual, 2, 0); },
       {0, 3}},
      {"reference array length >",
       [](Q q) { return q->WhereLength(kParts, nullptr, zelFindGreater, 0, 0); },
       {2}},
      {"string length between",
       [](Q q) { return q->WhereLength(kName, nullptr, zelFindBetween, 4, 5); },
       {0, 2, 3}},
      {"no predicate", [](Q) { return S_OK; }, {0, 1, 2, 3}},
      {"and",
       [=](Q q) {
         HRESULT hr = f64(zelFindGreater, 2.0)(q);
         if (SUCCEEDED(hr)) hr = i32(zelFindLess, 6)(q);
         return SUCCEEDED(hr) ? q->Combine(zelAndOperator) : hr;
       },
       {1, 2}},
      {"or",
       [=](Q q) {
         HRESULT hr = f64(zelFindLess, 2.0)(q);
         if (SUCCEEDED(hr)) hr = i32(zelFindEqual, 7)(q);
         return SUCCEEDED(hr) ? q->Combine(zelOrOperator) : hr;
       },
       {0, 3}},
      {"not (NaN is not above 2)",
       [=](Q q) {
         HRESULT hr = f64(zelFindGreater, 2.0)(q);
         return SUCCEEDED(hr) ? q->Negate() : hr;
       },
       {0, 3}},
      {"entries left are joined by and",
       [=](Q q) {
         HRESULT hr = f64(zelFindGreater, 2.0)(q);
         return SUCCEEDED(hr) ? text(zelFindPrefix, u"B")(q) : hr;
       },
       {2}},
      {"not (a or b) and c",
       [=](Q q) {
         HRESULT hr = i32(zelFindEqual, 0)(q);
         if (SUCCEEDED(hr)) hr = i32(zelFindEqual, 5)(q);
         if (SUCCEEDED(hr)) hr = q->Combine(zelOrOperator);
         if (SUCCEEDED(hr)) hr = q->Negate();
         if (SUCCEEDED(hr)) hr = q->WhereReference(kNext, nullptr, zelFindIsNotNull, GUID_NULL);
         return SUCCEEDED(hr) ? q->Combine(zelAndOperator) : hr;
       },
       {0, 3}},
  };
}

// The ids an enumerator hands out, in order, until it runs out.
inline std::vector<GUID> Drain(IzelEnumID* ids) {
  std::vector<GUID> all;
  GUID id;
  ULONG fetched = 0;
  while (ids && ids->Next(1, &id, &fetched) == S_OK) all.push_back(id);
  return all;
}

// Runs every case on a new query of finder over the class clsid: each must
// find exactly its objects, in id order, and count them.
inline void ExpectPredicateCases(IzelObjectFinder* finder, const GUID& clsid) {
  for (const PredicateCase& c : PredicateCases()) {
    SCOPED_TRACE(c.what);
    comrt::ComPtr<IzelObjectQuery> query;
    ASSERT_EQ(finder->CreateQuery(clsid, FALSE, query.Out()), S_OK);
    ASSERT_EQ(c.build(query.Get()), S_OK);
    std::vector<GUID> expected;
    for (int index : c.found) expected.push_back(kPump[index]);
    comrt::ComPtr<IzelEnumID> ids;
    ASSERT_EQ(query->EnumIDs(ids.Out()), S_OK);
    EXPECT_EQ(Drain(ids.Get()), expected);
    ULONG count = 99;
    EXPECT_EQ(query->Count(&count), S_OK);
    EXPECT_EQ(count, expected.size());
  }
}

}  // namespace zeltest::finder
