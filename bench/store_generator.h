// Builds stores of a StoreShape through the public interfaces (the layout
// is described in bench/store_shape.h) and keeps their files on disk, so
// that later runs with the same shape reuse them.
//
// Values are drawn from a fixed-seed generator: two stores of one shape
// differ only in their object ids, which the module draws itself. Used on
// one thread.
#pragma once

#include <string>
#include <vector>

#include "bench/store_shape.h"
#include "comrt/com_ptr.h"
#include "zelxml/interfaces.h"

namespace zelbench {

// Where the files of one generated shape are.
struct StoreFiles {
  StoreShape shape;
  std::string directory;                 // of the persistent store
  std::string index_path;                // its index file
  std::vector<std::string> class_paths;  // its class files, item and folder classes
  std::string temporary_path;            // the temporary storage's file

  // The index first, then the class files.
  std::vector<std::string> PersistentPaths() const;
};

// A persistent store of shape, built in memory and not saved.
comrt::ComPtr<IzelStorageEx> BuildPersistentStore(const StoreShape& shape);
// A temporary store of shape, in memory.
comrt::ComPtr<IzelStorage> BuildTemporaryStore(const StoreShape& shape);

// The files of shape under data_root, generated (both stores) when they are
// not there yet or when regenerate is set.
StoreFiles PrepareStore(const StoreShape& shape, const std::string& data_root, bool regenerate);

// The file names the generated persistent store uses, for a directory.
StoreFiles StoreFilesIn(const StoreShape& shape, const std::string& directory,
                        const std::string& temporary_path);

}  // namespace zelbench
