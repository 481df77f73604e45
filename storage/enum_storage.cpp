/*
 * Walks a storage's base storages with just a counted pointer and an index. Each call that reads
 * the list fetches it anew from the storage, so no iterator is kept that a change to the list
 * could invalidate.
 */
#include "storage/enum_storage.h"

#include "storage/storage.h"

namespace zelxml {

ZelXmlEnumStorageEx::ZelXmlEnumStorageEx(ZelXmlStorage* storage, std::size_t position)
    : ComObject(WithoutModuleLock{}), storage_(storage), position_(position) {}

std::size_t ZelXmlEnumStorageEx::Remaining() const {
  const std::size_t size = storage_->BaseStorageList().size();
  // The list may have shrunk below the position: with position 3 and size 2 the unsigned
  // difference would wrap, so this gives 0.
  return position_ < size ? size - position_ : 0;
}

HRESULT ZelXmlEnumStorageEx::Next(ULONG count, IzelStorageEx** storages, ULONG* fetched) {
  if (count == 0) {
    if (!fetched) return E_POINTER;
    *fetched = static_cast<ULONG>(Remaining());
    return S_OK;
  }
  if (!storages) return E_POINTER;
  const auto& list = storage_->BaseStorageList();
  ULONG handed = 0;
  while (handed < count && position_ < list.size()) {
    IzelStorageEx* base = list[position_++].Get();
    base->AddRef();
    storages[handed++] = base;
  }
  if (fetched) *fetched = handed;
  // A short batch still succeeds: asking for 5 with 2 left gives S_OK and 2 in fetched.
  return handed > 0 ? S_OK : S_FALSE;
}

HRESULT ZelXmlEnumStorageEx::Skip(ULONG count) {
  const std::size_t remaining = Remaining();
  if (count > remaining) {
    // Stops at the end: Skip(5) from position 1 of 3 moves to 3 and fails.
    position_ += remaining;
    return E_FAIL;
  }
  position_ += count;
  return S_OK;
}

HRESULT ZelXmlEnumStorageEx::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT ZelXmlEnumStorageEx::Clone(IzelEnumStorageEx** clone) {
  if (!clone) return E_POINTER;
  return MakeEnumStorage(storage_.Get(), position_, clone);
}

HRESULT MakeEnumStorage(ZelXmlStorage* storage, std::size_t position, IzelEnumStorageEx** out) {
  return CreateAndQuery<ZelXmlEnumStorageEx>(IID_IzelEnumStorageEx, reinterpret_cast<void**>(out),
                                             storage, position);
}

}  // namespace zelxml
