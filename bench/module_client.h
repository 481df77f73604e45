// How the benchmarks reach the module: through its exported class objects,
// as any client does, and a few helpers that every benchmark file uses.
//
// The benchmarks are clients, not part of the module: a failing call throws
// BenchFailure (with the call's name and status), which stops the run with
// a message instead of measuring a half-built store. Used on one thread.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"

namespace zelbench {

class BenchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws BenchFailure naming what and the status when hr is a failure.
void Check(HRESULT hr, std::string_view what);

// New instances of the two storage classes, created through the class
// objects that DllGetClassObject hands out.
comrt::ComPtr<IzelStorageEx> NewPersistentStorage();
comrt::ComPtr<IzelStorage> NewTemporaryStorage();

// The storage's IPersistFile, for Load and Save.
comrt::ComPtr<IPersistFile> PersistFileOf(IUnknown* storage);

// UTF-8 path or text to the module's 16-bit strings.
std::u16string Wide(std::string_view text);

}  // namespace zelbench
