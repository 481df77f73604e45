// A sample store for the persistence tests: generator settings, a version,
// an enumeration, a base class with an attribute of every stored type, a
// derived class with values of all of them, objects owned through a
// reference, a reference array and an object's own reference, and a class
// that no test touches ("Spare") with a value of its own.
#pragma once

#include <string>

#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"

namespace zeltest {

// Fills a new storage with the sample store.
void BuildSampleStore(IzelStorageEx* storage);
// Checks (with test failures) that storage holds the sample store.
void ExpectSampleStore(IzelStorageEx* storage);

// The derived class "Pump" and its F64 attribute that tests change.
comrt::ComPtr<IzelClassEx> ClassNamed(IzelStorageEx* storage, const char16_t* name);
inline constexpr ULONG kSampleFlow = 20;
inline constexpr double kSampleFlowValue = 12.5;

}  // namespace zeltest
