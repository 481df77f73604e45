// JoinedIds: the id enumerator that a storage hands out for its classes or
// enumerations: its own table's ids, then those of its first base storage,
// then those of that storage's first base storage, and so on down the line
// of first bases. The chain holds one cursor per storage of that line (each
// cursor keeps its storage alive), side by side, so that taking ids never
// recurses however deep the base storages nest. Used on the storage's
// thread.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "comrt/com_ptr.h"
#include "model/enum_id_chain.h"
#include "model/id_enumerators.h"
#include "zelxml/interfaces.h"

namespace zelxml {

// table_of(storage) is the table of one storage whose ids are handed out.
// A base storage whose cursor cannot be made (out of memory) ends the line.
template <class Storage, class TableOf>
HRESULT JoinedIds(Storage* storage, TableOf table_of, IzelEnumID** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  using Table = std::remove_cvref_t<decltype(*table_of(storage))>;
  try {
    ZelXmlEnumIDChain::SubEnumerators subs;
    for (Storage* next = storage; next;) {
      comrt::ComPtr<IzelEnumID> own;
      HRESULT hr =
          MakeCursorEnumerator<ZelXmlEnumID<Table>>(next->Identity(), table_of(next), own.Out());
      if (FAILED(hr)) {
        if (next == storage) return hr;
        break;
      }
      subs.push_back(std::move(own));
      const auto& bases = next->BaseStorageList();
      next = bases.empty() ? nullptr : bases.front().Get();
    }
    return MakeEnumIDChain(std::move(subs), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace zelxml
