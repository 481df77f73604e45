/// @file
/// ComPtr<T>: an owning smart pointer for one counted reference to an
/// interface (or to an implementation object with AddRef and Release).
///
/// Ownership: a non-null ComPtr owns exactly one reference. Copying adds a
/// reference, moving transfers it, destruction and Reset release it.
/// Attach() adopts a reference the caller already owns; Detach() hands it back.
/// Out() clears the pointer and returns its address for an out-parameter that
/// receives a new reference.
#pragma once

#include <cstddef>
#include <utility>

#include "comrt/unknown.h"

/// The component runtime's C++ helpers.
namespace comrt {

/// An owning pointer to one counted reference of T (see the file comment).
/// Not thread-safe: one ComPtr is used by one thread at a time.
template <class T>
class ComPtr {
 public:
  /// An empty pointer.
  ComPtr() = default;
  /// An empty pointer.
  ComPtr(std::nullptr_t) {}
  /// Takes a new reference to p (AddRef), so the caller keeps its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  /// Adds a reference to other's object.
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  /// Takes other's reference; other is left empty.
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  /// Releases the reference.
  ~ComPtr() { Reset(); }

  /// Adds a reference to other's object and releases the old one.
  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  /// Takes other's reference and releases the old one.
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  /// Releases the reference.
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  /// Releases the reference, if any; the pointer becomes empty.
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  /// Adopts a reference that the caller owns (no AddRef); the old one is
  /// released.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  /// Gives up ownership of the reference without releasing it; the caller
  /// now owns it.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
  /// Exchanges the two pointers.
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  /// For out-parameters: releases the current reference and returns the
  /// slot, which then receives a reference the ComPtr owns.
  T** Out() {
    Reset();
    return &p_;
  }
  /// Out() as void**, for QueryInterface and the creation functions.
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  /// The pointer, without a reference for the caller.
  T* Get() const { return p_; }
  /// Calls through the pointer (which must not be empty).
  T* operator->() const { return p_; }
  /// The object (the pointer must not be empty).
  T& operator*() const { return *p_; }
  /// Whether the pointer is not empty.
  explicit operator bool() const { return p_ != nullptr; }

  /// Queries for interface U into out (which then owns the new reference);
  /// returns the query's status; E_POINTER when this pointer is empty.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(U::kIid, out->OutVoid());
  }

  /// Hands a new reference to an out-parameter (null when empty). E_POINTER
  /// for a null out; S_OK.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

/// Whether two ComPtrs point at the same object (pointer comparison).
template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return a.Get() == b.Get();
}
/// Whether the ComPtr is empty.
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

}  // namespace comrt
