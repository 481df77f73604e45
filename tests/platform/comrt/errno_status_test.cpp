/*
 * Checks how errno values turn into COM status codes, running each row through both the read and
 * the write mapping. The two agree on most causes and differ for denied access, for EIO and in the
 * fallback, E_FAIL against STG_E_WRITEFAULT.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "comrt/platform.h"

namespace {

TEST(ErrnoStatus, MapsReadAndWriteFailures) {
  struct Case {
    int error;
    HRESULT status;
    HRESULT write_status;
  };
  // The last three rows get the general failure of each mapping. 0 is among them, so a failed call
  // that left errno unset is still reported as a failure.
  const Case kCases[] = {
      {ENOENT, HRESULT_FILE_NOT_FOUND, HRESULT_FILE_NOT_FOUND},
      {ENOTDIR, HRESULT_PATH_NOT_FOUND, HRESULT_PATH_NOT_FOUND},
      {EACCES, E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {EPERM, E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {EISDIR, E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {EROFS, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED},
      {ENOSPC, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {EDQUOT, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {EFBIG, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL},
      {EIO, STG_E_READFAULT, STG_E_WRITEFAULT},
      {ENOMEM, E_OUTOFMEMORY, E_OUTOFMEMORY},
      {ENAMETOOLONG, HRESULT_FILENAME_TOO_LONG, HRESULT_FILENAME_TOO_LONG},
      {EMFILE, MakeStatus(0x80070004u), MakeStatus(0x80070004u)},
      {ENFILE, MakeStatus(0x80070004u), MakeStatus(0x80070004u)},
      {EEXIST, MakeStatus(0x80070050u), MakeStatus(0x80070050u)},
      {EXDEV, E_FAIL, STG_E_WRITEFAULT},
      {EINVAL, E_FAIL, STG_E_WRITEFAULT},
      {0, E_FAIL, STG_E_WRITEFAULT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(comrt::StatusFromErrno(c.error), c.status);
    EXPECT_EQ(comrt::WriteStatusFromErrno(c.error), c.write_status);
  }
}

}  // namespace
