// The one mapping from errno values to statuses. The table is listed in
// docs/platform-statuses.md; keep the two in step.
#include <cerrno>

#include "comrt/platform.h"

namespace comrt {
namespace {

constexpr HRESULT kTooManyOpenFiles = MakeStatus(0x80070004u);
constexpr HRESULT kFileExists = MakeStatus(0x80070050u);

}  // namespace

HRESULT StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FILE_NOT_FOUND;
    case ENOTDIR:
      return HRESULT_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return E_ACCESSDENIED;
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return STG_E_MEDIUMFULL;
    case EIO:
      return STG_E_READFAULT;
    case ENOMEM:
      return E_OUTOFMEMORY;
    case ENAMETOOLONG:
      return HRESULT_FILENAME_TOO_LONG;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EEXIST:
      return kFileExists;
    default:
      return E_FAIL;  // also for 0: a failure is never reported as success
  }
}

HRESULT WriteStatusFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case EIO:
      return STG_E_WRITEFAULT;
    default: {
      HRESULT status = StatusFromErrno(error);
      return status == E_FAIL ? STG_E_WRITEFAULT : status;
    }
  }
}

}  // namespace comrt
