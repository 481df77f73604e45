/// @file
/// zel::Range<T>: a single-pass input range for range-for over what a store
/// hands out one element at a time (classes, attributes, values, objects,
/// enumerations, members). The range is fed by a source, any callable
/// bool(T* next) that fills the next element and says whether there was one;
/// the enumerator protocol of the interfaces stays underneath, and other
/// sources (a list, a future "all objects" call) feed the same type.
///
/// Range<T> keeps its source type-erased (AnySource): a source of up to
/// kInlineSize bytes lives inside the range, a larger one on the heap.
/// Range<T, Source> keeps a source of a known type as it is, which the walks
/// that must cost no more than the enumerator they wrap use
/// (Object::Values()).
///
/// A range owns its source and whatever the source holds (enumerators,
/// handles); its elements are handles that own what they need themselves. A
/// range moves but does not copy; an iterator refers to its range and is not
/// valid past it. A failure of the source throws zel::Error from begin() or
/// ++.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel {

/// A type-erased source of T: any callable bool(T* next), kept inside when
/// it is small and moves without throwing, else on the heap.
template <class T>
class AnySource {
 public:
  /// The size of a source kept inside.
  static constexpr std::size_t kInlineSize = 64;

  /// Keeps source.
  template <class Source>
  explicit AnySource(Source source) {
    Emplace(std::move(source));
  }
  /// Takes over other's source.
  AnySource(AnySource&& other) noexcept { Take(other); }
  /// Takes over other's source.
  AnySource& operator=(AnySource&& other) noexcept {
    if (this != &other) {
      Drop();
      Take(other);
    }
    return *this;
  }
  /// Not copied: a source walks once.
  AnySource(const AnySource&) = delete;
  /// Not copied: a source walks once.
  AnySource& operator=(const AnySource&) = delete;
  /// Releases the source and what it holds.
  ~AnySource() { Drop(); }

  /// Fills *next and returns true, or returns false at the end.
  bool operator()(T* next) { return next_ && next_(storage_, next); }

 private:
  template <class Source>
  static constexpr bool kFitsInline =
      sizeof(Source) <= kInlineSize &&
      alignof(Source) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<Source>;

  template <class Source>
  void Emplace(Source&& source) {
    using Callable = std::decay_t<Source>;
    using Stored = std::conditional_t<kFitsInline<Callable>, Callable, std::unique_ptr<Callable>>;
    if constexpr (kFitsInline<Callable>) {
      new (storage_) Stored(std::forward<Source>(source));
    } else {
      new (storage_) Stored(std::make_unique<Callable>(std::forward<Source>(source)));
    }
    next_ = [](void* stored, T* next) -> bool {
      Stored& held = *std::launder(static_cast<Stored*>(stored));
      if constexpr (kFitsInline<Callable>) {
        return held(next);
      } else {
        return (*held)(next);
      }
    };
    relocate_ = [](void* from, void* to) noexcept {
      Stored* held = std::launder(static_cast<Stored*>(from));
      new (to) Stored(std::move(*held));
      held->~Stored();
    };
    destroy_ = [](void* stored) noexcept { std::launder(static_cast<Stored*>(stored))->~Stored(); };
  }

  void Take(AnySource& other) noexcept {
    next_ = std::exchange(other.next_, nullptr);
    relocate_ = other.relocate_;
    destroy_ = other.destroy_;
    if (next_) relocate_(other.storage_, storage_);
  }

  void Drop() noexcept {
    if (next_) destroy_(storage_);
    next_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
  bool (*next_)(void* stored, T* next) = nullptr;
  void (*relocate_)(void* from, void* to) noexcept = nullptr;
  void (*destroy_)(void* stored) noexcept = nullptr;
};

/// A single-pass range of T fed by a Source; iterate it once, with range-for.
template <class T, class Source = AnySource<T>>
class Range {
 public:
  /// The size of a source kept inside a type-erased range.
  static constexpr std::size_t kInlineSize = AnySource<T>::kInlineSize;

  /// A range over what source gives: source(&next) fills next and returns
  /// true, or returns false at the end.
  template <class Callable>
  explicit Range(Callable source) : source_(std::move(source)) {}
  /// A range whose source is made in place from args.
  template <class... Args>
  explicit Range(std::in_place_t, Args&&... args) : source_{std::forward<Args>(args)...} {}
  /// A range over the elements of a list, in order.
  static Range FromVector(std::vector<T> elements) {
    return Range([list = std::move(elements), position = std::size_t{0}](T* next) mutable {
      if (position == list.size()) return false;
      *next = std::move(list[position++]);
      return true;
    });
  }

  /// Takes over other's source and position.
  Range(Range&& other) noexcept = default;
  /// Takes over other's source and position.
  Range& operator=(Range&& other) noexcept = default;
  /// Not copied: a walk is single-pass.
  Range(const Range&) = delete;
  /// Not copied: a walk is single-pass.
  Range& operator=(const Range&) = delete;

  /// The end of every range.
  struct Sentinel {};

  /// An input iterator; it refers to its range, which must outlive it.
  class Iterator {
   public:
    /// The element type.
    using value_type = T;
    /// Unused; iterators of a range are not subtracted.
    using difference_type = std::ptrdiff_t;
    /// What * gives.
    using reference = const T&;
    /// A single-pass iterator.
    using iterator_category = std::input_iterator_tag;

    /// An iterator of no range.
    Iterator() = default;
    /// The current element.
    const T& operator*() const { return *range_->current_; }
    /// A pointer to the current element.
    const T* operator->() const { return &*range_->current_; }
    /// Moves to the next element (throws zel::Error when the source fails).
    Iterator& operator++() {
      range_->Advance();
      return *this;
    }
    /// Moves to the next element.
    void operator++(int) { ++*this; }
    /// Whether the range is used up.
    friend bool operator==(const Iterator& it, Sentinel) { return it.AtEnd(); }

   private:
    friend class Range;
    explicit Iterator(Range* range) : range_(range) {}
    bool AtEnd() const { return !range_->current_; }
    Range* range_ = nullptr;
  };

  /// Starts the walk: fetches the first element.
  Iterator begin() {
    Advance();
    return Iterator(this);
  }
  /// The end.
  Sentinel end() const { return {}; }

  /// The remaining elements, in order, in a list.
  std::vector<T> ToVector() {
    std::vector<T> elements;
    for (const T& element : *this) elements.push_back(element);
    return elements;
  }

 private:
  void Advance() {
    T next{};
    if (source_(&next)) {
      current_ = std::move(next);
    } else {
      current_.reset();
    }
  }

  Source source_;
  std::optional<T> current_;
};

}  // namespace zel
