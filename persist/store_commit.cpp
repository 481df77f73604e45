#include "persist/store_commit.h"

#include <utility>

#include "persist/store_journal.h"
#include "server/file_system.h"

namespace zelxml {

void StoreCommit::Add(std::unique_ptr<FileReplacement> sealed) {
  files_.push_back(std::move(sealed));
}

HRESULT StoreCommit::AddBytes(const std::string& path, std::string_view bytes, mode_t mode_limit,
                              struct stat* sealed) {
  auto file = std::make_unique<FileReplacement>();
  HRESULT hr = file->Begin(path, mode_limit);
  if (SUCCEEDED(hr)) hr = file->Write(bytes);
  if (SUCCEEDED(hr)) hr = file->Seal(sealed);
  if (FAILED(hr)) return hr;
  Add(std::move(file));
  return S_OK;
}

HRESULT StoreCommit::Commit() {
  std::vector<JournalEntry> entries;
  entries.reserve(files_.size());
  for (const auto& file : files_) entries.push_back({file->temporary(), file->target()});
  HRESULT hr = WriteJournal(index_path_, entries);
  if (FAILED(hr)) {
    // Nothing is renamed yet: without its journal (which a failed sync may
    // have left in place) the store is the old one, and the destructors
    // remove the temporaries.
    FileSystem().unlink(JournalPathOf(index_path_).c_str());
    return hr;
  }
  committed_ = true;
  for (const auto& file : files_) file->Disown();
  return RollForward(index_path_, entries);
}

}  // namespace zelxml
