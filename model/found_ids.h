// FoundIds: the ids a finder found, kept for the enumerators that hand them
// out. The ids are copied once, when the enumerator is made (16 bytes a
// result), and never change afterwards; every enumerator over them, clones
// included, holds a counted reference to the one FoundIds, which holds
// nothing else. Used on the thread of the storage that found them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "model/id_enumerators.h"
#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class FoundIds final : public ComObject<FoundIds, IUnknown> {
 public:
  static constexpr InterfaceEntry<FoundIds> kInterfaces[] = {Expose<FoundIds, IUnknown>()};
  using Ids = std::vector<GUID>;

  explicit FoundIds(Ids ids) : ids_(std::move(ids)) {}
  const Ids& List() const { return ids_; }

 private:
  const Ids ids_;
};

// A new enumerator of ids, in their order. E_POINTER for a null out;
// E_OUTOFMEMORY. *out is null on failure.
inline HRESULT MakeFoundIdsEnumerator(FoundIds::Ids ids, IzelEnumID** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  comrt::ComPtr<FoundIds> found;
  HRESULT hr = CreateObject(&found, std::move(ids));
  if (FAILED(hr)) return hr;
  using Enumerator = CursorEnumerator<IzelEnumID, SequenceCursor<FoundIds::Ids, std::identity>>;
  return MakeCursorEnumerator<Enumerator>(found->Identity(), &found->List(), out);
}

}  // namespace zelxml
