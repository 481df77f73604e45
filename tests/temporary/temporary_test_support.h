// Helpers of the temporary storage tests: a fixture that checks the module
// can unload once a test has let go of everything, and short ways to make a
// storage, reach its implementation, make objects with fixed ids and read
// values back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "temporary/temporary_storage.h"
#include "tests/support/module_test.h"
#include "zelxml/interfaces.h"

namespace zeltest {

// Every test of the temporary storage: no object and no lock may be left
// once the test body has released what it made.
class TemporaryTest : public ModuleTest {
 protected:
  void TearDown() override;
};

// A new temporary storage, created the way the class object creates it.
comrt::ComPtr<IzelStorage> NewTemporaryStorage();

// The implementation behind a temporary storage's interface, with a
// reference.
comrt::ComPtr<zelxml::ZelXmlTemporaryStorage> ImplOf(IzelStorage* storage);

// An object with a fixed id in storage, entered as the file reader enters
// objects, so that saved files are the same on every run.
comrt::ComPtr<IzelObject> AddObjectWithId(IzelStorage* storage, const GUID& class_id,
                                          const GUID& object_id);

// The implementation behind an object of a temporary storage.
zelxml::ZelXmlTemporaryObject* ObjectImpl(IzelStorage* storage, const GUID& object_id);

GUID Guid(const char* text);
std::u16string U16(const std::string& utf8);

// The ids an enumerator hands out, in order, until it runs out.
std::vector<GUID> AllIds(IzelEnumID* ids);
std::vector<ULONG> AllIds(IzelEnumAttributeID* ids);

// The object ids of a storage, in table order.
std::vector<GUID> ObjectIds(IzelStorage* storage);

// A string value read with GetString (the copy is freed here).
HRESULT ReadString(IzelObject* object, ULONG aid, std::u16string* text);

HRESULT SaveTo(IzelStorage* storage, const std::string& path);
HRESULT LoadFrom(IzelStorage* storage, const std::string& path);

}  // namespace zeltest
