// The journal of a store save: the file "<index file>.journal" beside an
// index, which lists the new files of one save (each a synced temporary file
// beside its target) and makes them the store once it exists. Writing it is
// the commit point of the save: before it, the store on disk is the old one;
// from it on, the store is the new one, whatever renames are still to be
// done, and the next load or save of the store finishes them (roll forward).
//
// Format (ASCII, LF line ends; names are the exact bytes of the given
// length, so that any byte of a path can be carried):
//
//   zelxml store journal 1
//   file <length> <temporary> <length> <target>     one line per file
//   checksum <16 hex digits>                        FNV-1a 64 of the lines above
//
// A path without "/" names a file in the journal's directory; others are
// absolute. A journal that does not follow the format, or whose checksum
// does not match, was never committed (it cannot be written part-way: it is
// itself put in place by a rename) and is removed. Recovery only ever renames
// a store's temporary file (".<name>.tmp-<12 hex digits>" in the directory of
// the target "<name>") over its own target, so that a planted journal can move
// nothing else.
//
// All file calls go through FileSystem() but the directory listing of
// RemoveStrayTemporaries. Safe for any thread; the caller holds the store's
// lock (storage/store_lock.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"

namespace zelxml {

struct JournalEntry {
  std::string temporary;  // full path of the synced temporary file
  std::string target;     // full path of the file it becomes
};

// "<index path>.journal".
std::string JournalPathOf(const std::string& index_path);

// Whether a journal lies beside the index: S_OK and *exists; the status of a
// failing stat other than a missing file.
HRESULT JournalExists(const std::string& index_path, bool* exists);

// Writes the journal of entries beside the index and syncs its directory:
// the commit point. On failure no journal is left. May throw std::bad_alloc.
HRESULT WriteJournal(const std::string& index_path, const std::vector<JournalEntry>& entries);

// Renames every temporary of entries that still exists over its target,
// syncs the directories, then removes the journal and syncs its directory.
// The first failure ends it; the journal then stays for the next recovery.
// May throw std::bad_alloc.
HRESULT RollForward(const std::string& index_path, const std::vector<JournalEntry>& entries);

// Completes or undoes an interrupted save of the store of that index: a
// valid journal is rolled forward, an invalid one removed. *recovered
// tells whether there was a journal. May throw std::bad_alloc.
HRESULT RecoverStore(const std::string& index_path, bool* recovered);

// Removes the temporary files ".<name>.tmp-<12 hex digits>" in directory
// for which is_ours(name) holds: what a save that died before its commit
// left. Failures are ignored (the files are harmless). May throw
// std::bad_alloc.
void RemoveStrayTemporaries(const std::string& directory,
                            const std::function<bool(std::string_view name)>& is_ours);

}  // namespace zelxml
