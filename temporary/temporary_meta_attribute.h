// ZelXmlTemporaryMetaAttribute: what a temporary class has learnt of one
// attribute, its id and the type of the first value record seen for it.
// Answers IUnknown and IzelMetaAttribute. Both fields are fixed when it is
// made and never change.
//
// Ownership: the class's table of meta-attributes holds one reference and
// each client pointer one more. It links to nothing. Not thread-safe: used
// on the thread of its storage.
#pragma once

#include "server/com_object.h"
#include "zelxml/interfaces.h"

namespace zelxml {

class ZelXmlTemporaryMetaAttribute final
    : public ComObject<ZelXmlTemporaryMetaAttribute, IzelMetaAttribute> {
 public:
  static constexpr InterfaceEntry<ZelXmlTemporaryMetaAttribute> kInterfaces[] = {
      Expose<ZelXmlTemporaryMetaAttribute, IzelMetaAttribute>(),
  };

  ZelXmlTemporaryMetaAttribute(ULONG aid, zelAttributeType type) : id_(aid), type_(type) {}

  zelAttributeType Type() const { return type_; }

  // IzelMetaAttribute
  HRESULT GetID(ULONG* id) override;
  HRESULT GetName(LPOLESTR* name) override;
  HRESULT GetType(zelAttributeType* type) override;
  // Always zelDynamicStorage: a temporary class knows no storage kinds.
  HRESULT GetStorage(zelAttributeStorage* storage) override;

 private:
  const ULONG id_;
  const zelAttributeType type_;
};

}  // namespace zelxml
