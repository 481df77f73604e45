// The one implementation of IUnknown that every class of the module uses.
//
// A class derives from ComObject<Derived, Groups...>, where each Group is the
// most derived interface of one interface group (IzelClassEx for the group
// IzelObject, IzelClass, IzelClassEx), or a mixin that derives from it and
// implements some of its methods (model/value_methods.h). Derived declares its interface table,
//
//   static constexpr InterfaceEntry<Derived> kInterfaces[] = {
//       Expose<Derived, IzelObject, IzelClassEx>(), ...};
//
// whose first entry is the object's identity (answered for IUnknown). The
// table is searched in order; a miss gives E_NOINTERFACE and a null pointer.
//
// Lifetime: a new object has reference count 0 and has taken one module lock;
// its creator takes the first reference (AddRef or a query). The last Release
// deletes it and gives the module lock back; a Release made by a destructor
// deletes after that destructor, so that chains of owners never recurse
// (server/deferred_destruction.h). Counts are plain integers: an
// object must be used from one thread at a time.
//
// The three creatable classes derive from CreatableComObject instead, which
// adds aggregation: an aggregated instance forwards QueryInterface, AddRef
// and Release of all its interfaces to the outer unknown, and its inner
// unknown, handed to the outer, controls its lifetime.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "comrt/com_ptr.h"
#include "server/deferred_destruction.h"
#include "server/module_state.h"

namespace zelxml {

template <class Derived>
struct InterfaceEntry {
  const IID* iid;
  void* (*cast)(Derived* self);  // the interface pointer, no reference added
};

template <class Derived, class Itf, class Via>
void* CastToInterface(Derived* self) {
  return static_cast<Itf*>(static_cast<Via*>(self));
}

template <class Derived>
void* CastToSelf(Derived* self) {
  return self;
}

// Answers Itf with the pointer of the group whose most derived interface is
// Via (Via is Itf itself for a group of one). The casts are function
// templates so that the table can be written inside the incomplete class.
template <class Derived, class Itf, class Via = Itf>
constexpr InterfaceEntry<Derived> Expose() {
  static_assert(std::is_base_of_v<Itf, Via>);
  return {&Itf::kIid, &CastToInterface<Derived, Itf, Via>};
}

// Answers a class id of the module with the implementation object itself, so
// that the module can recognise its own objects behind an interface pointer.
template <class Derived>
constexpr InterfaceEntry<Derived> ExposeSelf(const CLSID& clsid) {
  return {&clsid, &CastToSelf<Derived>};
}

// Tag for the one class that does not take part in the module lock count.
struct WithoutModuleLock {};

template <class Derived, class... Groups>
class ComObject : public Groups... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
  ULONG AddRef() override { return InternalAddRef(); }
  ULONG Release() override { return InternalRelease(); }

  // The identity pointer: the first entry of the interface table.
  IUnknown* Identity() {
    return static_cast<IUnknown*>(Derived::kInterfaces[0].cast(static_cast<Derived*>(this)));
  }

 protected:
  ComObject() { ModuleLock(); }
  explicit ComObject(WithoutModuleLock) : counts_module_(false) {}
  // Derived is deleted only by InternalRelease.
  ~ComObject() {
    if (counts_module_) ModuleUnlock();
  }

  HRESULT InternalQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = Identity();
    } else if (!FindInterface(iid, out)) {
      return E_NOINTERFACE;
    }
    InternalAddRef();
    return S_OK;
  }
  // Looks iid up in the table only; no reference is added.
  bool FindInterface(REFIID iid, void** out) {
    for (const auto& entry : Derived::kInterfaces) {
      if (*entry.iid == iid) {
        *out = entry.cast(static_cast<Derived*>(this));
        return true;
      }
    }
    return false;
  }
  ULONG InternalAddRef() { return ++refs_; }
  ULONG InternalRelease() {
    ULONG left = --refs_;
    if (left == 0) {
      // Deleted from here on, possibly after waiting in the worklist: a
      // reference taken and given back meanwhile must not delete it again.
      refs_ = kDeleting;
      DestroyWithoutRecursion(static_cast<Derived*>(this), &DeleteObject);
    }
    return left;
  }

 private:
  static constexpr ULONG kDeleting = 0x40000000;
  static void DeleteObject(void* object) { delete static_cast<Derived*>(object); }

  ULONG refs_ = 0;
  bool counts_module_ = true;
};

// A creatable class: a ComObject that can also be aggregated.
template <class Derived, class... Groups>
class CreatableComObject : public ComObject<Derived, Groups...> {
  using Base = ComObject<Derived, Groups...>;

 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!outer_) return Base::InternalQueryInterface(iid, out);
    HRESULT hr = outer_->QueryInterface(iid, out);
    if (SUCCEEDED(hr)) return hr;
    // The outer unknown refused: answer from this class's own table.
    if (!out || !Base::FindInterface(iid, out)) return hr;
    outer_->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return outer_ ? outer_->AddRef() : Base::InternalAddRef(); }
  ULONG Release() override { return outer_ ? outer_->Release() : Base::InternalRelease(); }

  // Makes this object part of outer and returns the inner unknown, which
  // owns the object; the caller takes its first reference.
  IUnknown* Aggregate(IUnknown* outer) {
    outer_ = outer;
    return &inner_;
  }

 protected:
  CreatableComObject() : inner_(this) {}

 private:
  // The controlling unknown of an aggregated instance: IUnknown gives the
  // inner unknown itself, counted on the object; every other id comes from
  // the class's table and, like every interface of the aggregate, is counted
  // on the outer unknown.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(CreatableComObject* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
      if (!out) return E_POINTER;
      *out = nullptr;
      if (iid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
        owner_->InternalAddRef();
        return S_OK;
      }
      if (!owner_->FindInterface(iid, out)) return E_NOINTERFACE;
      owner_->outer_->AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return owner_->InternalAddRef(); }
    ULONG Release() override { return owner_->InternalRelease(); }

   private:
    CreatableComObject* owner_;
  };

  IUnknown* outer_ = nullptr;  // not counted: the outer owns us
  InnerUnknown inner_;
};

// Internal creation: allocates T with reference count 0 (the module lock
// taken by its constructor). E_OUTOFMEMORY when allocation fails.
template <class T, class... Args>
HRESULT CreateObject(T** out, Args&&... args) {
  *out = nullptr;
  try {
    *out = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Internal creation into a ComPtr, which takes the first reference.
template <class T, class... Args>
HRESULT CreateObject(comrt::ComPtr<T>* out, Args&&... args) {
  T* raw = nullptr;
  HRESULT hr = CreateObject(&raw, std::forward<Args>(args)...);
  if (SUCCEEDED(hr)) *out = comrt::ComPtr<T>(raw);
  return hr;
}

// Creates a new T and queries it for iid into out; a refused query destroys
// the new object and its status is returned.
template <class T, class... Args>
HRESULT CreateAndQuery(REFIID iid, void** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  T* raw = nullptr;
  HRESULT hr = CreateObject(&raw, std::forward<Args>(args)...);
  if (FAILED(hr)) return hr;
  raw->AddRef();  // hold it across the query
  hr = raw->QueryInterface(iid, out);
  raw->Release();
  return hr;
}

// The instance creator of a creatable class: plain or aggregated.
template <class T>
HRESULT CreateInstanceOf(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!outer) return CreateAndQuery<T>(iid, out);
  if (iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* raw = nullptr;
  HRESULT hr = CreateObject(&raw);
  if (FAILED(hr)) return hr;
  IUnknown* inner = raw->Aggregate(outer);
  inner->AddRef();
  *out = inner;
  return S_OK;
}

}  // namespace zelxml
