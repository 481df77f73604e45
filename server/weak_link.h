// Weak back-links: a link that holds no reference and reads as null once its
// target is destroyed.
//
// The target owns a WeakAnchor<T>; each WeakLink<T> shares a small control
// block with it. The block counts its users (the anchor and every link); the
// anchor's destructor clears the block's target pointer, and the last user
// frees the block. A link costs one pointer. Not thread-safe: links and
// their target belong to one storage and share its single-thread rule.
#pragma once

#include <cstdint>
#include <utility>

namespace zelxml {

// The control block shared by an anchor and its links.
struct WeakBlock {
  void* target;
  std::uint32_t users;  // the anchor plus every link
};

// Makes a block for target with the anchor as its one user.
WeakBlock* NewWeakBlock(void* target);
// Gives up one use of the block; the last user frees it.
void DropWeakBlock(WeakBlock* block);

template <class T>
class WeakLink;

template <class T>
class WeakAnchor {
 public:
  explicit WeakAnchor(T* target) : target_(target) {}
  WeakAnchor(const WeakAnchor&) = delete;
  WeakAnchor& operator=(const WeakAnchor&) = delete;
  ~WeakAnchor() {
    if (!block_) return;
    block_->target = nullptr;
    DropWeakBlock(block_);
  }

 private:
  friend class WeakLink<T>;
  WeakBlock* Share() {
    if (!block_) block_ = NewWeakBlock(target_);
    ++block_->users;
    return block_;
  }

  T* target_;
  WeakBlock* block_ = nullptr;  // made on first link
};

template <class T>
class WeakLink {
 public:
  WeakLink() = default;
  explicit WeakLink(WeakAnchor<T>& anchor) : block_(anchor.Share()) {}
  WeakLink(const WeakLink& other) : block_(other.block_) {
    if (block_) ++block_->users;
  }
  WeakLink& operator=(const WeakLink& other) {
    WeakLink(other).Swap(*this);
    return *this;
  }
  WeakLink(WeakLink&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  WeakLink& operator=(WeakLink&& other) noexcept {
    WeakLink(std::move(other)).Swap(*this);
    return *this;
  }
  ~WeakLink() { Reset(); }

  void Reset() {
    if (WeakBlock* block = std::exchange(block_, nullptr)) DropWeakBlock(block);
  }
  void Swap(WeakLink& other) noexcept { std::swap(block_, other.block_); }

  // The target, or null when the link is empty or the target is gone.
  T* Get() const { return block_ ? static_cast<T*>(block_->target) : nullptr; }
  // True when the link was set, whether or not the target still lives.
  bool IsSet() const { return block_ != nullptr; }

 private:
  WeakBlock* block_ = nullptr;
};

}  // namespace zelxml
