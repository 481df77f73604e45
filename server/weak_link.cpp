/*
 * Allocates and releases weak-link control blocks.
 */
#include "server/weak_link.h"

namespace zelxml {

WeakBlock* NewWeakBlock(void* target) { return new WeakBlock{target, 1}; }

// The caller's pointer may dangle after this call.
void DropWeakBlock(WeakBlock* block) {
  if (--block->users == 0) delete block;
}

}  // namespace zelxml
