/*
 * Counts in one atomic; the acquire load pairs with ModuleUnlock's release, so a thread reading 0
 * sees the work done before the unlocks.
 */
#include "server/module_state.h"

#include <atomic>

namespace zelxml {
namespace {

std::atomic<LONG> g_lock_count{0};

}  // namespace

void ModuleLock() { g_lock_count.fetch_add(1, std::memory_order_relaxed); }
void ModuleUnlock() { g_lock_count.fetch_sub(1, std::memory_order_acq_rel); }
LONG ModuleLockCount() { return g_lock_count.load(std::memory_order_acquire); }

}  // namespace zelxml
