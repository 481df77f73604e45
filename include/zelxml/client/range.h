// zel::Range<T>: a single-pass input range for range-for over what a store
// hands out one element at a time (classes, attributes, values, objects,
// enumerations, members). The range is fed by a source function that fills
// the next element and says whether there was one; the enumerator protocol
// of the interfaces stays underneath, and other sources (a list, a future
// "all objects" call) feed the same type.
//
// A range owns its source and whatever the source holds (enumerators,
// handles); its elements are handles that own what they need themselves.
// A failure of the source throws zel::Error from begin() or ++.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zel {

/// A single-pass range of T; iterate it once, with range-for.
template <class T>
class Range {
 public:
  /// The source: fills *next and returns true, or returns false at the end.
  using Source = std::function<bool(T* next)>;

  /// A range over what source gives.
  explicit Range(Source source) : source_(std::move(source)) {}
  /// A range over the elements of a list, in order.
  static Range FromVector(std::vector<T> elements) {
    auto list = std::make_shared<std::vector<T>>(std::move(elements));
    std::size_t position = 0;
    return Range([list, position](T* next) mutable {
      if (position == list->size()) return false;
      *next = std::move((*list)[position++]);
      return true;
    });
  }

  /// The end of every range.
  struct Sentinel {};

  /// An input iterator; it refers to its range, which must outlive it.
  class Iterator {
   public:
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using iterator_category = std::input_iterator_tag;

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
