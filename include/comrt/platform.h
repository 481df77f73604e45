/// @file
/// Platform helpers of the component runtime for C++ callers: text
/// conversion between UTF-8 and UTF-16, lexical full-path expansion, and the
/// mapping of errno values to statuses. Safe for any thread. The conversions
/// throw std::bad_alloc when memory runs out; everything else returns statuses.
#pragma once

#include <string>
#include <string_view>

#include "comrt/types.h"

namespace comrt {

/// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
/// UTF-8 to UTF-16. Malformed sequences become U+FFFD, one per bad byte.
std::u16string Utf8ToUtf16(std::string_view text);

/// Lexical absolute path: a relative path is joined with the working
/// directory, "." and ".." are folded ("/.." is "/"), repeated and trailing
/// slashes dropped; symlinks are not resolved. E_FAIL for an empty path, a
/// path with a NUL byte, an unreadable working directory, or a result of
/// PATH_MAX characters or more; E_POINTER for a null out argument.
HRESULT GetFullPath(std::string_view path, std::string* full_path);

/// The status of a failed file operation other than a write (opening,
/// reading, stat): ENOENT 0x80070002, ENOTDIR 0x80070003, EACCES/EPERM/EISDIR
/// 0x80070005, EROFS STG_E_ACCESSDENIED, ENOSPC/EDQUOT/EFBIG
/// STG_E_MEDIUMFULL, EIO STG_E_READFAULT, ENOMEM
/// E_OUTOFMEMORY, ENAMETOOLONG 0x800700CE, EMFILE/ENFILE 0x80070004, EEXIST
/// 0x80070050, anything else (0 included) E_FAIL. docs/platform-statuses.md
/// lists the table.
HRESULT StatusFromErrno(int error);
/// As above, but for failures while writing a file: EACCES, EPERM, EISDIR and
/// EROFS give STG_E_ACCESSDENIED, EIO and errors outside the table
/// STG_E_WRITEFAULT.
HRESULT WriteStatusFromErrno(int error);

}  // namespace comrt
