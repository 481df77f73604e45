// The temporary storage's side of the store_calls fuzz target: runs the
// temporary calls of a program (fuzz/call_program.h) on a
// ZelXmlTemporaryStorage, predicts each status from the model
// (fuzz/store_model.h) and keeps the model in step. A reload saves the
// storage into a file of the sandbox, loads it into a new storage and
// compares that whole with the model (fuzz/store_compare.h).
//
// The runner holds the storage and up to kHandles objects. For the thread
// that runs the inputs only.
#pragma once

#include <array>
#include <string>

#include "comrt/com_ptr.h"
#include "fuzz/call_program.h"
#include "fuzz/store_model.h"
#include "zelxml/interfaces.h"

namespace zelfuzz {

class TemporaryCalls {
 public:
  static constexpr int kHandles = 8;

  TemporaryCalls();
  // Empty when the call did what the model said; otherwise what differed.
  std::string Run(const Call& call);
  // A last reload, compared.
  std::string Finish();

 private:
  std::string Create(const Call& call);
  std::string Set(const Call& call);
  std::string Read(const Call& call);
  std::string Remove(const Call& call);
  std::string Reload();
  void Hold(int handle, comrt::ComPtr<IzelObject> object, int index);

  comrt::ComPtr<IzelStorage> storage_;
  TempModel model_;
  std::array<comrt::ComPtr<IzelObject>, kHandles> handles_;
  std::array<int, kHandles> handle_objects_;
  int saves_ = 0;
};

}  // namespace zelfuzz
