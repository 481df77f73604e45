/// @file
/// zel::detail::StateRef: the counted reference to a store's shared state
/// that every handle of the layer holds. The state (client/store_state.h)
/// holds the storage's interfaces and the layer's caches; it goes, and
/// releases the storage, with the last handle.
///
/// The count is a plain counter, as the store's own reference counts are: a
/// store and every handle reached from it, copies and destruction included,
/// are used from one thread at a time.
#pragma once

#include <cstddef>
#include <utility>

namespace zel::detail {

struct StoreState;

/// The count part of a store's shared state.
struct StateCount {
  /// The number of StateRefs to the state.
  std::size_t references = 0;
};

/// Destroys a state whose count fell to 0 (out of line: the state's type is
/// the layer's own).
void DestroyState(StateCount* state) noexcept;

/// A counted reference to a store's shared state (for the layer's own use).
class StateRef {
 public:
  /// No state.
  StateRef() = default;
  /// Takes a reference to state.
  explicit StateRef(StateCount* state) noexcept : state_(state) {
    if (state_) ++state_->references;
  }
  /// Another reference to the same state.
  StateRef(const StateRef& other) noexcept : StateRef(other.state_) {}
  /// Takes over other's reference.
  StateRef(StateRef&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  /// Gives the reference back.
  ~StateRef() { Reset(); }
  /// Refers to other's state.
  StateRef& operator=(const StateRef& other) noexcept {
    StateRef(other).Swap(*this);
    return *this;
  }
  /// Takes over other's reference.
  StateRef& operator=(StateRef&& other) noexcept {
    StateRef(std::move(other)).Swap(*this);
    return *this;
  }

  /// Gives the reference back; the state goes with its last reference.
  void Reset() noexcept {
    if (StateCount* state = std::exchange(state_, nullptr)) {
      if (--state->references == 0) DestroyState(state);
    }
  }
  /// Exchanges two references.
  void Swap(StateRef& other) noexcept { std::swap(state_, other.state_); }
  /// Whether there is a state.
  explicit operator bool() const noexcept { return state_ != nullptr; }
  /// The state (defined where its type is known, in the layer's sources).
  StoreState* operator->() const noexcept;
  /// Whether both refer to the same state.
  friend bool operator==(const StateRef& a, const StateRef& b) noexcept {
    return a.state_ == b.state_;
  }

 private:
  StateCount* state_ = nullptr;
};

}  // namespace zel::detail
