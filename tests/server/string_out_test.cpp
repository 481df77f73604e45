/*
 * Checks that CopyStringOut gives the caller a terminated copy of its own, to be freed with
 * zelFree, even for empty text, and refuses a null out pointer.
 */
#include "server/string_out.h"

#include <gtest/gtest.h>

#include "zelutils/zelutils.h"

namespace zelxml {
namespace {

TEST(StringOutTest, CopyStringOut) {
  for (std::u16string_view text : {std::u16string_view(u""), std::u16string_view(u"Valve\u00E9")}) {
    LPOLESTR copy = nullptr;
    ASSERT_EQ(CopyStringOut(text, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string_view(copy), text);
    EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(text.data()));
    zelFree(copy);
  }
  EXPECT_EQ(CopyStringOut(u"x", nullptr), E_POINTER);
}

}  // namespace
}  // namespace zelxml
