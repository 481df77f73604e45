// Output of the store's XML files: XmlOutput builds a whole file in memory,
// and CommitFile puts bytes on disk in place of a file, atomically.
//
// XmlOutput appends to one std::string and never touches the disk. Every
// line ends with "\r\n", written by Line and EndLine themselves, so files are
// byte-identical on every platform. The pieces of a line are literals (const
// char* or std::string_view, written as they are), DataText (text from the
// data, escaped and written as pure ASCII, persist/xml_primitives.h), signed
// and unsigned 32-bit decimals and GUIDs (the 36-character lower-case text
// that zelGuidToString gives, formatted here without allocating):
//
//   out.Line(" <class id='", class_id, "' neoid='", neo_id, "'>");
//   out.Line("  <name>", DataText(name), "</name>");
//
// Running out of memory does not throw: the output stops growing, status()
// becomes E_OUTOFMEMORY and Commit returns it without writing anything.
// One XmlOutput belongs to one thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "comrt/types.h"

namespace zelxml {

// Text from the data (names, comments, string values) for XmlOutput.
struct DataText {
  explicit DataText(std::u16string_view data) : text(data) {}
  std::u16string_view text;
};

class XmlOutput {
 public:
  template <class... Pieces>
  void Line(const Pieces&... pieces) {
    (Append(pieces), ...);
    EndLine();
  }
  void EndLine() { Append(std::string_view("\r\n")); }

  void Append(std::string_view literal);
  void Append(const char* literal) { Append(std::string_view(literal)); }
  void Append(DataText text);
  void Append(LONG value);
  void Append(ULONG value);
  void Append(const GUID& guid);
  // Kept from matching the decimal overloads by promotion.
  void Append(bool) = delete;
  void Append(char) = delete;

  HRESULT status() const { return status_; }
  const std::string& bytes() const { return bytes_; }

  // status() when it is a failure; otherwise CommitFile(path, bytes()).
  HRESULT Commit(const std::string& path) const;

 private:
  template <class AppendFunction>
  void Guarded(AppendFunction append);

  std::string bytes_;
  HRESULT status_ = S_OK;
};

// Replaces the file at path with bytes, atomically: the bytes go to a new
// temporary file in the same directory (every write checked, short writes
// continued), which is synced and renamed over path; then the directory is
// synced. On any failure the temporary file is removed, the old file stays
// as it was and the status is returned: STG_E_MEDIUMFULL for a full disk,
// STG_E_ACCESSDENIED for EACCES and EROFS, otherwise the mapping of
// comrt::WriteStatusFromErrno (STG_E_WRITEFAULT for unknown errors).
//
// The new file keeps the permission bits of the file it replaces; a new file
// gets 0666 minus the umask. When path is a symbolic link, the rename
// replaces the link itself with a regular file (with the permission bits of
// the file the link named, when there is one), and that file is left
// untouched: a save never writes through a link into another directory.
// Owner and group are those of the writing process.
//
// Once the rename is done, a failure to sync the directory is still reported
// (the new file is in place but may not survive a crash); a directory that
// cannot be opened for syncing, or a file system that cannot sync
// directories, is not a failure. Safe for any thread.
HRESULT CommitFile(const std::string& path, std::string_view bytes);

}  // namespace zelxml
