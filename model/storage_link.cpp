#include "model/storage_link.h"

#include <atomic>

namespace zelxml {

std::uint64_t StorageLink::NewSchemaEpoch() {
  // Storages on different threads draw from it.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace zelxml
