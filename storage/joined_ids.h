// JoinedIds: the id enumerator that a storage hands out for its classes or
// enumerations: its own table's ids, then those of the first base storage
// whose own enumeration succeeds (that one already joins its own base
// storages in the same way). Used on the storage's thread.
#pragma once

#include <new>
#include <utility>

#include "comrt/com_ptr.h"
#include "model/enum_id_chain.h"
#include "model/id_enumerators.h"
#include "zelxml/interfaces.h"

namespace zelxml {

// owner keeps table alive; enumerate_base(base, out) asks one base storage.
template <class Table, class Bases, class EnumerateBase>
HRESULT JoinedIds(IUnknown* owner, const Table* table, const Bases& bases,
                  EnumerateBase enumerate_base, IzelEnumID** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    ZelXmlEnumIDChain::SubEnumerators subs(1);
    HRESULT hr = MakeCursorEnumerator<ZelXmlEnumID<Table>>(owner, table, subs[0].Out());
    if (FAILED(hr)) return hr;
    for (const auto& base : bases) {
      comrt::ComPtr<IzelEnumID> theirs;
      if (SUCCEEDED(enumerate_base(base.Get(), theirs.Out()))) {
        subs.push_back(std::move(theirs));
        break;
      }
    }
    return MakeEnumIDChain(std::move(subs), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
