// The class object of one creatable class: answers IUnknown and
// IClassFactory, and creates plain or aggregated instances through the
// instance creator of its object map row.
//
// Counting: references are counted atomically under the factory's own lock.
// The object map's cache holds one reference; when the count rises to 2 (the
// first outside reference) the module lock count goes up, and when it falls
// back to 1 it goes down, so that outside references keep the module loaded
// and the cache's does not. Safe for any thread.
#pragma once

#include <mutex>

#include "comrt/unknown.h"

namespace zelxml {

using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

class ZelXmlClassFactory final : public IClassFactory {
 public:
  explicit ZelXmlClassFactory(InstanceCreator creator) : creator_(creator) {}

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  ~ZelXmlClassFactory() = default;

  const InstanceCreator creator_;
  std::mutex count_lock_;
  ULONG refs_ = 0;
};

}  // namespace zelxml
