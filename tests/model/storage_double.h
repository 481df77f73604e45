// StorageDouble: the smallest storage that classes and objects can live in,
// for the model's tests. It keeps registered classes and an object table
// (one reference each, as the storage does), a changed flag and a file
// name; FindClass and FindClassByName search its own classes only.
//
// Define makes a class complete, as DefineClass does (without copying the
// base class's values); NewObject makes an object as CreateInstance does.
// Destroying the double cuts every link to it first, then releases its
// classes and objects, as the storage does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/class.h"
#include "model/dce_guid_less.h"
#include "model/object.h"
#include "model/storage_link.h"

namespace zeltest {

class StorageDouble final : public zelxml::StorageLink {
 public:
  StorageDouble() = default;
  ~StorageDouble();

  HRESULT FindClass(REFGUID id, zelxml::ZelXmlClass** clazz) override;
  HRESULT FindClassByName(std::u16string_view name, zelxml::ZelXmlClass** clazz) override;
  HRESULT AddObject(zelxml::ZelXmlObject* object) override;
  HRESULT DropObject(zelxml::ZelXmlObject* object) override;
  void VisitClassesNamingBase(std::u16string_view name,
                              const std::function<void(zelxml::ZelXmlClass*)>& visit) override;
  void VisitObjects(const std::function<void(zelxml::ZelXmlObject*)>& visit) override;
  void SetDirty(bool flag) override { dirty = flag; }
  const std::u16string& FileName() const override { return file_name; }
  IzelGeneratorInfo* GeneratorInfo() override { return generator; }
  // The double is no IzelStorage: the query's refusal is what passes through.
  HRESULT QueryStorage(IzelStorage** storage) override;

  // A new complete class registered here; base (when given) becomes its
  // resolved base class.
  comrt::ComPtr<zelxml::ZelXmlClass> Define(const std::u16string& name,
                                            zelxml::ZelXmlClass* base = nullptr);
  // A class that names its base by name only, left to be resolved.
  comrt::ComPtr<zelxml::ZelXmlClass> DefineNamingBase(const std::u16string& name,
                                                      const std::u16string& base_name);
  // MakeObject with copies of the class's values, then AddObject.
  comrt::ComPtr<zelxml::ZelXmlObject> NewObject(zelxml::ZelXmlClass* clazz);
  bool Holds(const zelxml::ZelXmlObject* object) const;

  bool dirty = false;
  // When not negative: AddObject enters that many more objects, then refuses.
  int refuse_objects_after = -1;
  // Empty: a storage that has no file yet, so its classes have none either
  // and nothing is ever written.
  std::u16string file_name;
  IzelGeneratorInfo* generator = nullptr;
  std::vector<comrt::ComPtr<zelxml::ZelXmlClass>> classes;
  std::map<GUID, comrt::ComPtr<zelxml::ZelXmlObject>, zelxml::DceGuidLess> objects;

 private:
  std::uint32_t next_class_ = 1;
};

}  // namespace zeltest
