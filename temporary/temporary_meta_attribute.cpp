/*
 * Answers queries about one attribute from its two constant fields, checking the out pointer
 * before writing through it.
 */
#include "temporary/temporary_meta_attribute.h"

namespace zelxml {

HRESULT ZelXmlTemporaryMetaAttribute::GetID(ULONG* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

// The pointer is neither checked nor written, so even null gets E_NOTIMPL.
HRESULT ZelXmlTemporaryMetaAttribute::GetName(LPOLESTR*) { return E_NOTIMPL; }

HRESULT ZelXmlTemporaryMetaAttribute::GetType(zelAttributeType* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}

HRESULT ZelXmlTemporaryMetaAttribute::GetStorage(zelAttributeStorage* storage) {
  if (!storage) return E_POINTER;
  *storage = zelDynamicStorage;
  return S_OK;
}

}  // namespace zelxml
