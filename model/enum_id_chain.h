// ZelXmlEnumIDChain: an IzelEnumID that hands out the ids of a list of other
// IzelEnumID enumerators, one after another. A storage uses it to join the
// ids of its own table with those of a base storage.
//
// The chain owns one reference to each sub-enumerator. A clone shares the
// sub-enumerators (ids taken through either chain advance them for both) and
// keeps its own position in the list. Not thread-safe: used on the thread of
// the storage that made it.
#pragma once

#include <cstddef>
#include <vector>

#include "comrt/com_ptr.h"
#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlEnumIDChain final : public ComObject<ZelXmlEnumIDChain, IzelEnumID> {
 public:
  using SubEnumerators = std::vector<comrt::ComPtr<IzelEnumID>>;

  static constexpr InterfaceEntry<ZelXmlEnumIDChain> kInterfaces[] = {
      Expose<ZelXmlEnumIDChain, IzelEnumID>()};

  ZelXmlEnumIDChain(SubEnumerators subs, std::size_t position);
  ~ZelXmlEnumIDChain();

  HRESULT Next(ULONG count, GUID* ids, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IzelEnumID** clone) override;

 private:
  // True when an id was taken into *id. A failing sub-enumerator ends the
  // taking and keeps the position on it.
  bool TakeOne(GUID* id);
  // S_OK, S_FALSE when the ids ran out, or a sub-enumerator's failure.
  HRESULT SkipOne();

  SubEnumerators subs_;
  std::size_t position_;  // the sub-enumerator asked next; subs_.size() at the end
};

// Makes a chain over subs (the chain takes over their references), at the
// first sub-enumerator, into out. E_INVALIDARG when an entry is null;
// E_OUTOFMEMORY when the chain cannot be made.
HRESULT MakeEnumIDChain(ZelXmlEnumIDChain::SubEnumerators subs, IzelEnumID** out);

}  // namespace zelxml
