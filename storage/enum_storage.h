// ZelXmlEnumStorageEx: the enumerator of a storage's base storages, handing
// out each one's IzelStorageEx in list order.
//
// It walks the storage's live list by index: storages added later are
// handed out too, and one removed ahead of the position makes the walk pass
// over one entry, but it never reads past the end. It holds a reference to
// the storage that owns the list and, unlike every other object of the
// module, takes no part in the module's lock count (the storage it holds
// does). Used on the storage's thread.
#pragma once

#include <cstddef>

#include "comrt/com_ptr.h"
#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlStorage;

class ZelXmlEnumStorageEx final : public ComObject<ZelXmlEnumStorageEx, IzelEnumStorageEx> {
 public:
  static constexpr InterfaceEntry<ZelXmlEnumStorageEx> kInterfaces[] = {
      Expose<ZelXmlEnumStorageEx, IzelEnumStorageEx>()};

  ZelXmlEnumStorageEx(ZelXmlStorage* storage, std::size_t position);

  // count 0 reports in fetched how many remain, without moving (E_POINTER
  // without fetched). Otherwise S_OK when at least one storage was handed
  // out, S_FALSE when none was.
  HRESULT Next(ULONG count, IzelStorageEx** storages, ULONG* fetched) override;
  // S_OK when count entries were passed over, E_FAIL when the end came first.
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IzelEnumStorageEx** clone) override;

 private:
  std::size_t Remaining() const;

  comrt::ComPtr<ZelXmlStorage> storage_;
  std::size_t position_;
};

// A new enumerator over storage's list at position, with one reference for
// the caller. E_OUTOFMEMORY.
HRESULT MakeEnumStorage(ZelXmlStorage* storage, std::size_t position, IzelEnumStorageEx** out);

}  // namespace zelxml
