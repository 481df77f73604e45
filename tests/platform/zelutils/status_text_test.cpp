// The symbolic names and sentences of the system's statuses.
#include <gtest/gtest.h>

#include "zelutils/zelutils.h"

namespace {

// Known statuses have a name and a sentence of their own; others an
// answer that says so.
TEST(StatusTextTest, NamesAndSentences) {
  const struct {
    HRESULT status;
    const char* name;
    const char* message;
  } kCases[] = {
      {S_OK, "S_OK", "The operation succeeded."},
      {ZEL_E_CLASSNOTFOUND, "ZEL_E_CLASSNOTFOUND", "No class with that id is known."},
      {HRESULT_PATH_NOT_FOUND, "HRESULT_PATH_NOT_FOUND", "A directory of the path does not exist."},
      {STG_E_MEDIUMFULL, "STG_E_MEDIUMFULL", "The disk or the quota is full."},
      {ZEL_E_STORECHANGED, "ZEL_E_STORECHANGED",
       "The store was saved by another writer since it was read."},
      {MakeStatus(0x80041234u), "unknown status", "The status is not one of this system's."},
      {MakeStatus(0x00041234u), "unknown status", "The operation succeeded."},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(zelStatusName(c.status), c.name);
    EXPECT_STREQ(zelStatusMessage(c.status), c.message);
  }
}

}  // namespace
