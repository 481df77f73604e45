// An object of tens of thousands of values through a temporary storage file:
// what the load allocates and how long it and a value call on every id take
// grow with the number of values, in any order of the ids in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "tests/support/faulty_allocator.h"
#include "tests/support/test_support.h"
#include "tests/temporary/temporary_test_support.h"

namespace {

using comrt::ComPtr;
using zeltest::FaultyAllocator;
using zeltest::TempDir;

const GUID kObject = zeltest::Guid("01000000-0000-0000-0000-000000000001");

constexpr std::size_t kValues = 60000;

// The file the writer makes for one object whose values are i32 records of
// ids, each holding its position in ids.
std::string FileOfOneObject(const std::vector<ULONG>& ids) {
  std::string text =
      "<?xml version=\"1.0\"?>\r\n<tarn version=\"0\">\r\n  <objects>\r\n"
      "    <object id=\"01000000-0000-0000-0000-000000000001\" "
      "class=\"c1000000-0000-0000-0000-0000000000c1\">\r\n      <attributes>\r\n";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    text += "        <attribute id=\"" + std::to_string(ids[i]) +
            "\">\r\n          <i32>\r\n            <![CDATA[" + std::to_string(i) +
            "]]>\r\n          </i32>\r\n        </attribute>\r\n";
  }
  return text + "      </attributes>\r\n    </object>\r\n  </objects>\r\n</tarn>\r\n";
}

class TemporaryManyValuesTest : public zeltest::TemporaryTest {};

TEST_F(TemporaryManyValuesTest, LoadAndLookupsAreLinearInAnyOrderOfIds) {
  for (const auto& c : zeltest::IdsInThreeOrders(kValues)) {
    SCOPED_TRACE(c.order);
    TempDir dir;
    const std::string file = FileOfOneObject(c.ids);
    ASSERT_TRUE(zeltest::WriteFile(dir.File("in.xml"), file));
    ComPtr<IzelStorage> storage = zeltest::NewTemporaryStorage();
    FaultyAllocator allocations;
    const double start = zeltest::ThreadSeconds();
    {
      FaultyAllocator::Armed counting(allocations, 0);
      ASSERT_EQ(zeltest::LoadFrom(storage.Get(), dir.File("in.xml")), S_OK);
    }
    ComPtr<IzelObject> object;
    ASSERT_EQ(storage->GetObject(kObject, object.Out()), S_OK);
    for (std::size_t i = 0; i < kValues; ++i) {
      LONG value = -1;
      ASSERT_EQ(object->GetI32(c.ids[i], &value), S_OK);
      ASSERT_EQ(value, static_cast<LONG>(i));
    }
    const double seconds = zeltest::ThreadSeconds() - start;
    // Each shape of a chain of n fields keeping all of them asked for
    // n²/2 × 8 bytes: 14 GB here. A value takes a field and a place in the
    // index, and its part of the document's text, whose own copies are
    // counted too.
    EXPECT_LT(allocations.bytes(), static_cast<std::int64_t>(2 * file.size() + 200 * kValues))
        << allocations.bytes() << " bytes for a file of " << file.size();
    // A scan of the list for each lookup alone takes seconds.
    EXPECT_LT(seconds, 2.0);

    ASSERT_EQ(zeltest::SaveTo(storage.Get(), dir.File("out.xml")), S_OK);
    EXPECT_TRUE(zeltest::ReadFile(dir.File("out.xml")) == file) << "the records keep their order";
  }
}

}  // namespace
