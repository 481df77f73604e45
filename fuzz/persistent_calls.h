// The persistent storage's side of the store_calls fuzz target: runs the
// calls of a program (fuzz/call_program.h) on a ZelXmlStorage, predicts the
// status of each from the model (fuzz/store_model.h) and keeps the model in
// step. Saves go into directories of the sandbox; a reload loads one of them
// into a new storage and compares it whole with the model of what was saved
// there (fuzz/store_compare.h), at once or, so that classes are also saved
// without having been read, at the next reload that compares.
//
// The runner holds the storage and up to kHandles objects (the client's
// hands); classes and enumerations are looked up again for every call. A
// call whose outcome the model cannot tell is not made: one on a stale
// value or an uncertain object, and the paths of faults that are known and
// being mended (the runner says which where it skips them).
//
// For the thread that runs the inputs only.
#pragma once

#include <array>
#include <map>
#include <string>

#include "comrt/com_ptr.h"
#include "fuzz/call_program.h"
#include "fuzz/store_model.h"
#include "zelxml/interfaces.h"

namespace zelfuzz {

class PersistentCalls {
 public:
  static constexpr int kHandles = 8;

  PersistentCalls();
  // Empty when the call did what the model said; otherwise what differed.
  std::string Run(const Call& call);
  // A save into a new directory and a reload of it, compared.
  std::string Finish();

 private:
  comrt::ComPtr<IzelClassEx> ClassOf(int slot);
  comrt::ComPtr<IzelEnumerationEx> EnumerationOf(int slot);
  // The model object of a handle; -1 when the handle is empty or its object
  // uncertain.
  int HandleObject(int handle) const;
  void Hold(int handle, comrt::ComPtr<IzelObject> object, int index);
  // The class of slot, or the object of handle.
  comrt::ComPtr<IzelObject> HolderOf(bool of_class, int slot, int handle);

  std::string DefineClass(const Call& call);
  std::string UndefineClass(const Call& call);
  // Whether the store may refuse a new type for aid on slot: another class
  // has a base (and so may hold a value of aid left from an attribute
  // undefined since), or another class or an object holds a value of aid
  // of a type other than type.
  bool MayRefuseNewType(int slot, ULONG aid, zelAttributeType type) const;
  std::string DefineAttribute(const Call& call);
  std::string UndefineAttribute(const Call& call);
  // A value of a class (holder -1) or of a handle's object.
  std::string SetValue(const Call& call, bool of_class);
  std::string ReadValue(const Call& call, bool of_class);
  std::string CreateObject(const Call& call);
  std::string RemoveObject(const Call& call);
  std::string Enumeration(const Call& call);
  std::string Settings(const Call& call);
  std::string Description(const Call& call);
  std::string Save(bool new_directory);
  // compare: the whole store is read back and compared at once.
  std::string Reload(const std::string& directory, bool compare);

  // The reference-setting rules: the status a set of fresh over old gives
  // and, when it is S_OK, the model brought up to date. table is the class
  // slot whose table holds the holder's objects, or -1 for an object
  // (self) that keeps what it names itself. *known is false when the model
  // cannot tell (the call is then not made).
  HRESULT PredictReferences(int table, int self, const std::vector<int>& old,
                            const std::vector<int>& fresh, bool array, bool* known);
  void ApplyReferences(int table, const std::vector<int>& old, const std::vector<int>& fresh);
  void Release(int table, int object);
  // After CreateInstance or DefineClass: the ids of the copies the store
  // made, learnt by reading the holder's references; false when the store's
  // copies do not have the shape of the model's.
  bool LearnCopies(IzelObject* holder, const std::map<ULONG, ModelValue>& values);
  // After a class is undefined: values naming uncertain objects turn stale.
  void StaleNamesOfUncertain();

  comrt::ComPtr<IzelStorageEx> storage_;
  PersistentModel model_;
  std::array<comrt::ComPtr<IzelObject>, kHandles> handles_;
  std::array<int, kHandles> handle_objects_;
  std::map<std::string, PersistentModel> saved_;  // sandbox directory: what it holds
  std::string current_;                           // the directory of the remembered file, if any
  int next_directory_ = 0;
};

}  // namespace zelfuzz
