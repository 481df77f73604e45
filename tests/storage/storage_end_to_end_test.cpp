// A whole store through the public interfaces: defined, filled, saved,
// loaded into a new storage and read back; then changed and saved again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/storage/sample_store.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelutils/zelutils.h"
#include "zelxml/module.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

// Two tests take a storage to disk and back inside a temporary directory. The first runs one
// check, ExpectSampleStore, on the store as built and again on the store as loaded, so a
// difference can only come from the trip through the files. It then compares inodes and bytes
// around a second save to tell which files were replaced. The second test offers bad names to the
// naming calls, checks that nothing changed, and sends an unusual but allowed name through a save
// and a load.
TEST_F(StorageTest, AStoreSavedAndLoadedReadsBackIdentical) {
  TempDir dir;
  const std::string index = dir.File("plant.xml");
  {
    ComPtr<IzelStorageEx> storage = NewStorage();
    BuildSampleStore(storage.Get());
    ExpectSampleStore(storage.Get());
    ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  }
  // The block above has released its storage, so the module must have no live object left. This
  // also means the load below cannot draw on anything still in memory.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);

  ComPtr<IzelStorageEx> loaded = LoadedStorage(index);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(IsDirty(loaded.Get()), S_FALSE);
  EXPECT_EQ(CurFile(loaded.Get()), index);
  ExpectSampleStore(loaded.Get());

  // One changed value rewrites the index and that class's file only.
  const std::vector<std::string> files = {"plant.xml", "Equipment.xml", "Pump.xml", "Part.xml",
                                          "Spare.xml"};
  std::vector<std::string> bytes_before;
  std::vector<ino_t> inodes_before;
  for (const std::string& file : files) {
    bytes_before.push_back(ReadFile(dir.File(file)));
    // The inode shows that a file was replaced even where its new bytes equal the old ones, which
    // comparing contents alone would miss.
    inodes_before.push_back(InodeOf(dir.File(file)));
  }
  ASSERT_EQ(ClassNamed(loaded.Get(), u"Pump")->SetF64(kSampleFlow, 13.0), S_OK);
  ASSERT_EQ(SaveInPlace(loaded.Get(), false), S_OK);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const bool rewritten = files[i] == "plant.xml" || files[i] == "Pump.xml";
    // For example, plant.xml gets a new inode with the same bytes, Pump.xml a new inode with new
    // bytes, and Spare.xml keeps both.
    EXPECT_EQ(InodeOf(dir.File(files[i])) != inodes_before[i], rewritten);
    EXPECT_EQ(ReadFile(dir.File(files[i])) != bytes_before[i], files[i] == "Pump.xml");
  }
  // A further storage reads the files, so the 13.0 comes from disk and not from the storage that
  // set it.
  ComPtr<IzelStorageEx> again = LoadedStorage(index);
  ASSERT_TRUE(again);
  double flow = 0;
  EXPECT_EQ(ClassNamed(again.Get(), u"Pump")->GetF64(kSampleFlow, &flow), S_OK);
  EXPECT_EQ(flow, 13.0);
}

// A name the store's files cannot carry would be written as another name,
// and two such names could become one on reading. Where names are set they
// are refused and nothing changes; names with TAB, LF and CR are carried
// and read back as they were set.
TEST_F(StorageTest, NamesTheFilesCannotCarryAreRefusedWhereTheyAreSet) {
  const GUID kPump = Guid("c0000000-0000-0000-0000-000000000001");
  const GUID kOther = Guid("c0000000-0000-0000-0000-000000000002");
  const GUID kColors = Guid("e0000000-0000-0000-0000-000000000001");
  const GUID kSizes = Guid("e0000000-0000-0000-0000-000000000002");
  TempDir dir;
  const std::string index = dir.File("store.xml");
  ComPtr<IzelStorageEx> storage = NewStorage();
  ComPtr<IzelClassEx> pump = Define(storage.Get(), kPump, 20, "Pump");
  DefineAttribute(pump.Get(), 1, "Flow", zelF64Type);
  ComPtr<IzelEnumerationEx> colors;
  ASSERT_EQ(storage->DefineEnumeration(kColors, u"Colors", colors.Out()), S_OK);
  ASSERT_EQ(colors->AddMember(u"Red", 1), S_OK);
  // This save leaves the storage clean, so the dirty check after the loop would notice a refused
  // call that still marked a change.
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);

  // XML 1.0 allows none of these characters: three control characters, the noncharacter U+FFFF and
  // a high surrogate without its partner.
  const std::u16string kRefused[] = {
      u"Red\x01", u"\x1F", u"Red\x0B", u"Red\xFFFF", std::u16string(u"Red") + char16_t{0xD800},
  };
  for (const std::u16string& name : kRefused) {
    // The offending character is the last one in each name and may not print, so the trace shows
    // its number, such as 11 for 0x0B.
    SCOPED_TRACE(static_cast<int>(name.back()));
    // The out pointers start as a non-null dummy, so finding null afterwards proves that the
    // failing call cleared them.
    IzelClassEx* clazz = reinterpret_cast<IzelClassEx*>(1);
    // The id kOther and the number 21 are not in use, which leaves the name as the reason for the
    // refusal.
    EXPECT_EQ(storage->DefineClass(kOther, 21, name.c_str(), GUID_NULL, 0, &clazz), E_INVALIDARG);
    EXPECT_EQ(clazz, nullptr);
    IzelMetaAttributeEx* meta = reinterpret_cast<IzelMetaAttributeEx*>(1);
    EXPECT_EQ(pump->DefineAttribute(2, name.c_str(), zelI32Type, zelDynamicStorage, 0, &meta),
              E_INVALIDARG);
    EXPECT_EQ(meta, nullptr);
    IzelEnumerationEx* made = reinterpret_cast<IzelEnumerationEx*>(1);
    EXPECT_EQ(storage->DefineEnumeration(kSizes, name.c_str(), &made), E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(colors->AddMember(name.c_str(), 2), E_INVALIDARG);
  }
  EXPECT_EQ(IsDirty(storage.Get()), S_FALSE);
  EXPECT_EQ(ClassIds(storage.Get()), std::vector<GUID>{kPump});
  ComPtr<IzelMetaAttribute> meta;
  EXPECT_EQ(pump->GetMetaAttribute(2, meta.Out()), ZEL_E_ATTRIBUTENOTDEFINED);
  ComPtr<IzelEnumerationEx> sizes;
  EXPECT_TRUE(FAILED(storage->GetEnumeration(kSizes, sizes.Out())));
  ComPtr<IEnumString> names;
  ASSERT_EQ(colors->EnumNames(names.Out()), S_OK);
  LPOLESTR first = nullptr;
  ASSERT_EQ(names->Next(1, &first, nullptr), S_OK);
  EXPECT_EQ(Take(first), "Red");
  EXPECT_EQ(names->Next(1, &first, nullptr), S_FALSE) << "no member was added";

  // An XML parser turns a raw CR into LF, and in attribute values raw TAB and LF into spaces. The
  // name comes back equal only if the writer escapes such characters.
  const std::u16string kCarried = u"one\ttwo\nthree\rfour";
  ComPtr<IzelMetaAttributeEx> carried_meta;
  ASSERT_EQ(pump->DefineAttribute(3, kCarried.c_str(), zelI32Type, zelDynamicStorage, 0,
                                  carried_meta.Out()),
            S_OK);
  ASSERT_EQ(storage->DefineEnumeration(kSizes, kCarried.c_str(), sizes.Out()), S_OK);
  ASSERT_EQ(sizes->AddMember(kCarried.c_str(), 3), S_OK);
  ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
  // sizes is filled again from the loaded storage below, so it must not still hold the enumeration
  // of the first one.
  carried_meta.Reset();
  sizes.Reset();

  ComPtr<IzelStorageEx> loaded = LoadedStorage(index);
  ASSERT_TRUE(loaded);
  ComPtr<IzelClassEx> loaded_pump = ClassNamed(loaded.Get(), u"Pump");
  ASSERT_EQ(loaded_pump->GetMetaAttribute(3, meta.Out()), S_OK);
  LPOLESTR text = nullptr;
  ASSERT_EQ(meta->GetName(&text), S_OK);
  EXPECT_EQ(U16(Take(text)), kCarried);
  ASSERT_EQ(loaded->GetEnumeration(kSizes, sizes.Out()), S_OK);
  ASSERT_EQ(sizes->GetName(&text), S_OK);
  EXPECT_EQ(U16(Take(text)), kCarried);
  LONG value = 0;
  // Looking the member up by the full name shows that member names survive the trip as well.
  EXPECT_EQ(sizes->GetMemberValue(kCarried.c_str(), &value), S_OK);
  EXPECT_EQ(value, 3);
}

}  // namespace
}  // namespace zeltest
