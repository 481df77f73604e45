// A program that links the installed module directly (zelxml::zelmsxml)
// and asks it for the class object of Zel.Storage.
#include <cstdio>

#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"
#include "zelxml/module.h"

int main() {
  HRESULT hr;
  {
    comrt::ComPtr<IClassFactory> factory;
    comrt::ComPtr<IzelStorage> storage;
    hr = DllGetClassObject(CLSID_ZelXmlStorage, IID_IClassFactory, factory.OutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IzelStorage, storage.OutVoid());
  }
  std::printf("linked module: Zel.Storage 0x%08X\n", static_cast<unsigned>(hr));
  const bool can_unload = DllCanUnloadNow() == S_OK;
  std::printf("linked module: can unload after release: %s\n", can_unload ? "yes" : "no");
  return SUCCEEDED(hr) && can_unload ? 0 : 1;
}
