/*
 * Joins several id enumerators into one sequence by asking the one at an index for a single id at
 * a time. Next and Skip go through one-step helpers that move the index on at S_FALSE and leave it
 * in place on a failure. How far each list has been read is kept in the sub-enumerators, so Reset
 * rewinds them too.
 */
#include "model/enum_id_chain.h"

#include <utility>

namespace zelxml {

ZelXmlEnumIDChain::ZelXmlEnumIDChain(SubEnumerators subs, std::size_t position)
    : subs_(std::move(subs)), position_(position) {}

// The sub-enumerators are released in list order.
ZelXmlEnumIDChain::~ZelXmlEnumIDChain() {
  for (auto& sub : subs_) sub.Reset();
}

HRESULT ZelXmlEnumIDChain::Next(ULONG count, GUID* ids, ULONG* fetched) {
  if (count == 0) return E_INVALIDARG;
  if (!ids) return E_POINTER;
  // With lists of 2 and 3 ids, a count of 4 takes two from the first, moves on at its S_FALSE and
  // takes two from the second.
  ULONG delivered = 0;
  while (delivered < count && TakeOne(&ids[delivered])) ++delivered;
  if (fetched) *fetched = delivered;
  return delivered == count ? S_OK : S_FALSE;
}

HRESULT ZelXmlEnumIDChain::Skip(ULONG count) {
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < count && hr == S_OK; ++i) hr = SkipOne();
  return hr;
}

HRESULT ZelXmlEnumIDChain::Reset() {
  for (const auto& sub : subs_) sub->Reset();
  position_ = 0;
  return S_OK;
}

HRESULT ZelXmlEnumIDChain::Clone(IzelEnumID** clone) {
  if (!clone) return E_POINTER;
  // The copy of the list is made inside the creation, so running out of
  // memory there gives E_OUTOFMEMORY and leaves clone null.
  return CreateAndQuery<ZelXmlEnumIDChain>(IzelEnumID::kIid, reinterpret_cast<void**>(clone), subs_,
                                           position_);
}

bool ZelXmlEnumIDChain::TakeOne(GUID* id) {
  while (position_ < subs_.size()) {
    GUID taken = GUID_NULL;
    ULONG got = 0;
    HRESULT hr = subs_[position_]->Next(1, &taken, &got);
    if (hr == S_OK) {
      *id = taken;
      return true;
    }
    // The status is dropped here, so Next answers S_FALSE with the ids taken so far.
    if (hr != S_FALSE) return false;
    ++position_;
  }
  return false;
}

HRESULT ZelXmlEnumIDChain::SkipOne() {
  while (position_ < subs_.size()) {
    HRESULT hr = subs_[position_]->Skip(1);
    if (hr != S_FALSE) return hr;
    ++position_;
  }
  return S_FALSE;
}

HRESULT MakeEnumIDChain(ZelXmlEnumIDChain::SubEnumerators subs, IzelEnumID** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // TakeOne, SkipOne and Reset call through every entry without a null check.
  for (const auto& sub : subs) {
    if (!sub) return E_INVALIDARG;
  }
  return CreateAndQuery<ZelXmlEnumIDChain>(IzelEnumID::kIid, reinterpret_cast<void**>(out),
                                           std::move(subs), std::size_t{0});
}

}  // namespace zelxml
