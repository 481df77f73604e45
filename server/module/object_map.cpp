/*
 * Finds the class object for a class id by walking kRows, whose index also picks the slot in
 * g_class_objects. GetClassObject fills an empty slot under the lock and then queries the factory
 * in it. Until ReleaseClassObjects empties the slots under the same lock, later requests for that
 * row reach the same factory.
 */
#include "server/module/object_map.h"

#include <atomic>
#include <mutex>

#include "model/class.h"
#include "storage/storage.h"
#include "temporary/temporary_storage.h"

namespace zelxml {
namespace {

constexpr ObjectMapRow kRows[] = {
    {&CLSID_ZelXmlClass, 101, &CreateInstanceOf<ZelXmlClass>},
    {&CLSID_ZelXmlStorage, 102, &CreateInstanceOf<ZelXmlStorage>},
    {&CLSID_ZelXmlTemporaryStorage, 103, &CreateInstanceOf<ZelXmlTemporaryStorage>},
};
constexpr std::size_t kRowCount = std::size(kRows);

std::mutex g_class_object_lock;
std::atomic<IClassFactory*> g_class_objects[kRowCount];

// Releases the cached class objects when the module unloads.
struct ClassObjectCache {
  // g_cache is declared after the lock and the slots, so it is destroyed first and can still use
  // both.
  ~ClassObjectCache() { ReleaseClassObjects(); }
} g_cache;

}  // namespace

std::span<const ObjectMapRow> ObjectMapRows() { return kRows; }

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (std::size_t row = 0; row < kRowCount; ++row) {
    if (*kRows[row].clsid != clsid) continue;
    IClassFactory* factory = g_class_objects[row].load(std::memory_order_acquire);
    if (!factory) {
      std::lock_guard<std::mutex> guard(g_class_object_lock);
      // The mutex already orders this second load, so relaxed is enough.
      factory = g_class_objects[row].load(std::memory_order_relaxed);
      if (!factory) {
        try {
          factory = new ZelXmlClassFactory(kRows[row].creator);
        } catch (const std::bad_alloc&) {
          return E_OUTOFMEMORY;
        }
        // Raises the count from 0 to 1; a successful QueryInterface below makes it 2, which takes
        // the module lock.
        factory->AddRef();  // the cache's reference
        g_class_objects[row].store(factory, std::memory_order_release);
      }
    }
    return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ReleaseClassObjects() {
  std::lock_guard<std::mutex> guard(g_class_object_lock);
  for (auto& slot : g_class_objects) {
    if (IClassFactory* factory = slot.exchange(nullptr)) factory->Release();
  }
}

}  // namespace zelxml
