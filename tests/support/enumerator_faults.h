// The allocation-failure loops shared by every enumerator of the module
// (IzelEnumID, IzelEnumAttributeID, IEnumString): making it, Next over the
// whole collection and Clone, each with every allocation failing in turn.
// A failure must give E_OUTOFMEMORY and hand out nothing (no enumerator, no
// clone, no element, fetched 0); the enumerator that was asked keeps a
// position from which the rest of the collection still comes: where it was
// for Clone, and for Next on the element that could not be handed out or
// before it. Elements are compared by their text.
//
//   ExpectEnumeratorSurvivesAllocationFailures<IzelEnumID>(
//       [&](IzelEnumID** out) { return storage->EnumClasses(nullptr, out); });
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "tests/support/faulty_allocator.h"
#include "zelxml/interfaces.h"

namespace zeltest {

template <class Enumerator>
struct EnumeratorElement;

template <>
struct EnumeratorElement<IzelEnumID> {
  using Type = GUID;
  static std::string Text(const GUID& id) {
    OLECHAR braced[40];
    StringFromGUID2(id, braced, 40);
    return comrt::Utf16ToUtf8(braced);
  }
  static void Free(GUID*) {}
};

template <>
struct EnumeratorElement<IzelEnumAttributeID> {
  using Type = ULONG;
  static std::string Text(ULONG id) { return std::to_string(id); }
  static void Free(ULONG*) {}
};

template <>
struct EnumeratorElement<IEnumString> {
  using Type = LPOLESTR;
  static std::string Text(LPOLESTR text) { return text ? comrt::Utf16ToUtf8(text) : "(null)"; }
  static void Free(LPOLESTR* text) {
    CoTaskMemFree(*text);
    *text = nullptr;
  }
};

// What an enumerator still hands out, one element at a time.
template <class Enumerator>
std::vector<std::string> RestOf(Enumerator* enumerator) {
  using Element = EnumeratorElement<Enumerator>;
  std::vector<std::string> rest;
  typename Element::Type item{};
  while (enumerator->Next(1, &item, nullptr) == S_OK) {
    rest.push_back(Element::Text(item));
    Element::Free(&item);
  }
  return rest;
}

inline bool IsSuffixOf(const std::vector<std::string>& tail, const std::vector<std::string>& all) {
  return tail.size() <= all.size() &&
         std::equal(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

// Runs the three loops over the enumerators that make gives, which must
// hand out at least two elements; adds the failures injected to *failures.
template <class Enumerator>
void ExpectEnumeratorSurvivesAllocationFailures(std::function<HRESULT(Enumerator**)> make,
                                                std::int64_t* failures) {
  using Element = EnumeratorElement<Enumerator>;
  auto fresh = [&] {
    comrt::ComPtr<Enumerator> made;
    EXPECT_EQ(make(made.Out()), S_OK);
    return made;
  };
  std::vector<std::string> all;
  {
    comrt::ComPtr<Enumerator> first = fresh();
    ASSERT_TRUE(first);
    all = RestOf(first.Get());
  }
  ASSERT_GE(all.size(), 2u);
  std::int64_t injected = 0;

  {
    SCOPED_TRACE("making the enumerator");
    comrt::ComPtr<Enumerator> made;
    const HRESULT hr =
        FailEachAllocationInTurn([&] { made.Reset(); }, [&] { return make(made.Out()); },
                                 [&](std::int64_t n, HRESULT failed, const char* kind) {
                                   SCOPED_TRACE(FailedAllocation(n, kind));
                                   EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
                                   EXPECT_FALSE(made) << "nothing is handed out";
                                 },
                                 &injected);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(RestOf(made.Get()), all);
    *failures += injected;
  }

  {
    SCOPED_TRACE("Next over the whole collection");
    comrt::ComPtr<Enumerator> enumerator;
    std::vector<typename Element::Type> items(all.size() + 1);
    ULONG fetched = 0;
    const HRESULT hr = FailEachAllocationInTurn(
        [&] {
          enumerator = fresh();
          fetched = 99;
        },
        [&] { return enumerator->Next(static_cast<ULONG>(items.size()), items.data(), &fetched); },
        [&](std::int64_t n, HRESULT failed, const char* kind) {
          SCOPED_TRACE(FailedAllocation(n, kind));
          EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
          EXPECT_EQ(fetched, 0u);
          const std::vector<std::string> rest = RestOf(enumerator.Get());
          EXPECT_FALSE(rest.empty()) << "the element that could not be handed out comes again";
          EXPECT_TRUE(IsSuffixOf(rest, all));
        },
        &injected);
    EXPECT_EQ(hr, S_FALSE);
    ASSERT_EQ(fetched, all.size());
    std::vector<std::string> handed;
    for (ULONG i = 0; i < fetched; ++i) {
      handed.push_back(Element::Text(items[i]));
      Element::Free(&items[i]);
    }
    EXPECT_EQ(handed, all);
    *failures += injected;
  }

  {
    SCOPED_TRACE("Clone after the first element");
    const std::vector<std::string> after_first(all.begin() + 1, all.end());
    comrt::ComPtr<Enumerator> enumerator;
    comrt::ComPtr<Enumerator> clone;
    const HRESULT hr = FailEachAllocationInTurn(
        [&] {
          clone.Reset();
          enumerator = fresh();
          typename Element::Type item{};
          ASSERT_EQ(enumerator->Next(1, &item, nullptr), S_OK);
          Element::Free(&item);
        },
        [&] { return enumerator->Clone(clone.Out()); },
        [&](std::int64_t n, HRESULT failed, const char* kind) {
          SCOPED_TRACE(FailedAllocation(n, kind));
          EXPECT_EQ(failed, E_OUTOFMEMORY) << StatusText(failed);
          EXPECT_FALSE(clone);
          EXPECT_EQ(RestOf(enumerator.Get()), after_first) << "the enumerator has not moved";
        },
        &injected);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(clone);
    // (A chain's clone shares its sub-enumerators: only one of the two is
    // read to the end.)
    EXPECT_EQ(RestOf(clone.Get()), after_first);
    EXPECT_GT(injected, 0) << "a clone is a new object";
    *failures += injected;
  }
}

}  // namespace zeltest
