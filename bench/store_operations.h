// The operations the benchmarks time, each through the public interfaces
// only: opening and fully loading a persistent store, marking every class
// changed and saving, loading and saving a temporary store, and walking
// every reference of a loaded store. Each throws BenchFailure when a call
// fails. Used on the benchmark's thread.
#pragma once

#include <cstddef>
#include <string>

#include "bench/store_shape.h"
#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"

namespace zelbench {

// A new Zel.Storage loaded from index_path: the index only.
comrt::ComPtr<IzelStorageEx> OpenStore(const std::string& index_path);
// OpenStore, then every class that EnumClasses lists asked for its
// meta-attributes, which reads its class file (after its base class's).
comrt::ComPtr<IzelStorageEx> LoadWholeStore(const std::string& index_path);
// Changes the description of every class (alternating between two texts of
// one length, by round), so that Save writes every class file.
void MarkEveryClassChanged(IzelStorageEx* storage, int round);
// Save to index_path, remembering it.
void SaveStore(IzelStorageEx* storage, const std::string& index_path);

comrt::ComPtr<IzelStorage> LoadTemporaryStore(const std::string& path);
void SaveTemporaryStore(IzelStorage* storage, const std::string& path);

// Follows every reference of every object of a loaded generated store, from
// the folders down (GetReferenceArray and GetReference); the number of
// references followed.
std::size_t FollowEveryReference(IzelStorageEx* storage, const StoreShape& shape);

// GetNextNeoID, and GetNextAttributeID of item class index.
LONG NextNeoId(IzelStorageEx* storage);
ULONG NextAttributeId(IzelStorageEx* storage, int index);

}  // namespace zelbench
