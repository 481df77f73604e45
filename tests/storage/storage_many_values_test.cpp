// A class of thousands of meta-attributes and class values through its class
// file: what the load allocates and how long it and a value call on every id
// take grow with the number of values, in any order of the ids in the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comrt/com_ptr.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/faulty_allocator.h"
#include "tests/support/test_support.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

const GUID kWideId = Guid("c0000000-0000-0000-0000-0000000000d1");
constexpr std::size_t kValues = 5000;

std::vector<ULONG> AllAttributeIds(IzelEnumAttributeID* ids) {
  std::vector<ULONG> all;
  ULONG id;
  while (ids->Next(1, &id, nullptr) == S_OK) all.push_back(id);
  return all;
}

TEST_F(StorageTest, ClassOfManyValuesLoadsInLinearMemoryAndTime) {
  for (const auto& c : zeltest::IdsInThreeOrders(kValues)) {
    SCOPED_TRACE(c.order);
    TempDir dir;
    const std::string index = dir.File("index.xml");
    {
      ComPtr<IzelStorageEx> storage = NewStorage();
      ComPtr<IzelClassEx> wide = Define(storage.Get(), kWideId, 1, "Wide");
      for (std::size_t i = 0; i < kValues; ++i) {
        DefineAttribute(wide.Get(), c.ids[i], "A" + std::to_string(c.ids[i]), zelI32Type);
        ASSERT_EQ(wide->SetI32(c.ids[i], static_cast<LONG>(i)), S_OK);
      }
      ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    }
    const std::string class_file = ReadFile(dir.File("Wide.xml"));
    ASSERT_FALSE(class_file.empty());

    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    ComPtr<IzelClassEx> wide;
    ASSERT_EQ(storage->GetClassByName(u"Wide", wide.Out()), S_OK);
    FaultyAllocator allocations;
    const double start = ThreadSeconds();
    LONG value = -1;
    {
      FaultyAllocator::Armed counting(allocations, 0);
      ASSERT_EQ(wide->GetI32(c.ids[0], &value), S_OK);  // reads the class file
    }
    for (std::size_t i = 0; i < kValues; ++i) {
      ASSERT_EQ(wide->GetI32(c.ids[i], &value), S_OK);
      ASSERT_EQ(value, static_cast<LONG>(i));
    }
    const double seconds = ThreadSeconds() - start;
    // Shapes that each kept all their fields asked for n²/2 × 8 bytes for
    // the class values: 100 MB here. The rest asks for about 1.2 KB per
    // attribute (its meta-attribute, names, the reader's copies of texts).
    EXPECT_LT(allocations.bytes(), static_cast<std::int64_t>(class_file.size() + 2000 * kValues))
        << allocations.bytes() << " bytes for a class file of " << class_file.size();
    EXPECT_LT(seconds, 3.0);

    // The values and the definitions in the order of the file.
    ComPtr<IzelEnumAttributeID> values, metas;
    ASSERT_EQ(wide->EnumAttributes(values.Out()), S_OK);
    EXPECT_TRUE(AllAttributeIds(values.Get()) == c.ids);
    ASSERT_EQ(wide->EnumMetaAttributes(metas.Out()), S_OK);
    EXPECT_TRUE(AllAttributeIds(metas.Get()) == c.ids);
  }
}

}  // namespace
}  // namespace zeltest
