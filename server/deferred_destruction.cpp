#include "server/deferred_destruction.h"

#include <cstddef>
#include <new>
#include <vector>

namespace zelxml {
namespace {

struct Deletion {
  void* object;
  DeleteFunction destroy;
};

// The deletions waiting on this thread: the first kInline in place, the rest
// in overflow. Lives on the stack of the outermost deletion. Taken last in,
// first out, so that a chain keeps one entry at a time and a tree as many as
// the widths along one path.
class Worklist {
 public:
  bool Push(Deletion deletion) noexcept {
    if (count_ < kInline) {
      inline_[count_++] = deletion;
      return true;
    }
    try {
      overflow_.push_back(deletion);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  bool Pop(Deletion* deletion) noexcept {
    if (!overflow_.empty()) {
      *deletion = overflow_.back();
      overflow_.pop_back();
      return true;
    }
    if (count_ == 0) return false;
    *deletion = inline_[--count_];
    return true;
  }

 private:
  static constexpr std::size_t kInline = 32;
  Deletion inline_[kInline];
  std::size_t count_ = 0;
  std::vector<Deletion> overflow_;
};

thread_local Worklist* running = nullptr;  // set while a deletion runs on this thread

}  // namespace

void DestroyWithoutRecursion(void* object, DeleteFunction destroy) noexcept {
  if (running) {
    if (!running->Push({object, destroy})) destroy(object);
    return;
  }
  Worklist worklist;
  running = &worklist;
  destroy(object);
  for (Deletion next; worklist.Pop(&next);) next.destroy(next.object);
  running = nullptr;
}

}  // namespace zelxml
