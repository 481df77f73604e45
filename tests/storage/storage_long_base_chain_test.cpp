// Long chains of base classes read from files: class k derives from class
// k-1 by name. Loading every class costs time linear in the chain and a
// stack that does not grow with it; cycles of base names are refused; and
// a class in the middle undefined, given a definition or defined again
// keeps the base-class rules of storage_base_chain_test.cpp down the chain.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/storage/storage_test_support.h"
#include "tests/support/test_support.h"
#include "zelxml/object_finder.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

constexpr ULONG kRootAttribute = 1;  // the root's i32, inherited by every class

// The id of class k.
std::string ClassIdText(std::size_t k) {
  char text[48];
  std::snprintf(text, sizeof text, "c1a50000-0000-4000-8000-%012zx", k + 1);
  return text;
}
GUID ClassIdOf(std::size_t k) { return Guid(ClassIdText(k).c_str()); }
std::string ClassName(std::size_t k) { return "Level" + std::to_string(k); }

// A class of the chain: its name, its base's name (empty for none) and
// what it defines (the ids of i32 attributes).
struct ChainClass {
  std::string name;
  std::string base;
  std::vector<ULONG> defines;
};

std::string ClassFileText(std::size_t k, const ChainClass& c) {
  std::string metas;
  for (ULONG aid : c.defines) {
    metas += "   <meta-attribute id='" + std::to_string(aid) + "'>\r\n    <name>a" +
             std::to_string(aid) +
             "</name>\r\n    <storage>static</storage>\r\n    <comment></comment>\r\n"
             "    <type>i32</type>\r\n   </meta-attribute>\r\n";
  }
  // Every class holds a value of the root's attribute: its own number.
  const std::string value = "   <attribute id='" + std::to_string(kRootAttribute) +
                            "'>\r\n    <i32>" + std::to_string(k) + "</i32>\r\n   </attribute>\r\n";
  return "<?xml version='1.0'?>\r\n<zel>\r\n <class id='" + ClassIdText(k) + "' neoid='" +
         std::to_string(k + 1) + "'>\r\n  <name>" + c.name + "</name>\r\n  <base>" + c.base +
         "</base>\r\n  <meta-attributes>\r\n" + metas +
         "  </meta-attributes>\r\n  <attributes>\r\n" + value +
         "  </attributes>\r\n </class>\r\n <objects>\r\n </objects>\r\n</zel>\r\n";
}

// Writes the classes (class k with the id ClassIdOf(k)) and an index that
// lists them from the last to the first, so that the most derived class is
// met first. The index's path.
std::string WriteClasses(const TempDir& dir, const std::vector<ChainClass>& classes) {
  std::string items;
  for (std::size_t k = classes.size(); k-- > 0;) {
    items += "  <item>\r\n   <name>" + classes[k].name + "</name>\r\n   <id>" + ClassIdText(k) +
             "</id>\r\n   <base>" + classes[k].base + "</base>\r\n  </item>\r\n";
    EXPECT_TRUE(WriteFile(dir.File(classes[k].name + ".xml"), ClassFileText(k, classes[k])));
  }
  const std::string index =
      "<?xml version='1.0'?>\r\n<index version='1' id='c1a60000-0000-4000-8000-000000000001'>\r\n"
      " <generator>\r\n  <header></header>\r\n  <source></source>\r\n  <constants></constants>\r\n"
      "  <library></library>\r\n  <prefix></prefix>\r\n </generator>\r\n <paths>\r\n </paths>\r\n"
      " <enumerations>\r\n </enumerations>\r\n <items>\r\n" +
      items + " </items>\r\n</index>\r\n";
  EXPECT_TRUE(WriteFile(dir.File("index.xml"), index));
  return dir.File("index.xml");
}

// n classes, class k deriving from class k-1; the root defines the one
// attribute, and extra[k], when given, more attributes of class k.
std::string WriteChain(const TempDir& dir, std::size_t n,
                       const std::vector<std::pair<std::size_t, ULONG>>& extra = {}) {
  std::vector<ChainClass> classes(n);
  for (std::size_t k = 0; k < n; ++k) {
    classes[k].name = ClassName(k);
    if (k > 0) classes[k].base = ClassName(k - 1);
  }
  classes[0].defines.push_back(kRootAttribute);
  for (const auto& [k, aid] : extra) classes[k].defines.push_back(aid);
  return WriteClasses(dir, classes);
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ComPtr<IzelClass> ClassAt(IzelStorage* storage, std::size_t k) {
  ComPtr<IzelClass> clazz;
  EXPECT_EQ(storage->GetClass(ClassIdOf(k), clazz.Out()), S_OK) << ClassName(k);
  return clazz;
}

HRESULT FindAttribute(IzelClass* clazz, ULONG aid) {
  ComPtr<IzelMetaAttribute> meta;
  return clazz->GetMetaAttribute(aid, meta.Out());
}

// The statuses of reading aid through each of the classes first .. last-1,
// with the number of classes per status, in the order they are met.
std::string StatusesOf(IzelStorage* storage, std::size_t first, std::size_t last, ULONG aid) {
  std::vector<std::pair<HRESULT, std::size_t>> runs;
  for (std::size_t k = first; k < last; ++k) {
    ComPtr<IzelClass> clazz = ClassAt(storage, k);
    const HRESULT hr = clazz ? FindAttribute(clazz.Get(), aid) : E_UNEXPECTED;
    if (runs.empty() || runs.back().first != hr) runs.emplace_back(hr, 0);
    ++runs.back().second;
  }
  std::string text;
  for (const auto& [hr, count] : runs) {
    char piece[48];
    std::snprintf(piece, sizeof piece, "%s%08X x%zu", text.empty() ? "" : ", ",
                  static_cast<unsigned>(hr), count);
    text += piece;
  }
  return text;
}

// 20,000 classes: the most derived one is read first and loads the whole
// chain at once; a chain read from its root down loads one class per read.
// Both take well under a second of processor time (a load that walked the
// chain for each class took minutes), and neither uses a level of the stack
// per class.
TEST_F(StorageTest, ALongChainOfBaseClassesLoadsInLinearTime) {
  constexpr std::size_t kClasses = 20000;
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kBoundSeconds = 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr double kBoundSeconds = 20;
#else
  constexpr double kBoundSeconds = 2;
#endif
#else
  constexpr double kBoundSeconds = 2;
#endif
  TempDir dir;
  const std::string index = WriteChain(dir, kClasses);
  for (bool from_the_root : {false, true}) {
    SCOPED_TRACE(from_the_root ? "read from the root down" : "most derived class read first");
    const double start = ProcessorSeconds();
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    std::size_t read = 0;
    for (std::size_t i = 0; i < kClasses; ++i) {
      const std::size_t k = from_the_root ? i : kClasses - 1 - i;
      ComPtr<IzelClass> clazz = ClassAt(storage.Get(), k);
      ASSERT_TRUE(clazz);
      LONG value = -1;
      if (FindAttribute(clazz.Get(), kRootAttribute) == S_OK &&
          clazz->GetI32(kRootAttribute, &value) == S_OK && value == static_cast<LONG>(k)) {
        ++read;
      }
    }
    const double seconds = ProcessorSeconds() - start;
    EXPECT_EQ(read, kClasses);
    EXPECT_LE(seconds, kBoundSeconds);
    std::printf("[ chain    ] %zu classes loaded and read in %.3f s of processor time\n", kClasses,
                seconds);
  }
}

// The object finder over the same chain: the scope of the root with its
// derived classes, and attributes by name and by id in every class, cost
// time linear in the chain (a walk up the chain from each class took
// minutes).
TEST_F(StorageTest, AQueryOverALongChainOfBaseClassesTakesLinearTime) {
  constexpr std::size_t kClasses = 20000;
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kBoundSeconds = 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr double kBoundSeconds = 20;
#else
  constexpr double kBoundSeconds = 2;
#endif
#else
  constexpr double kBoundSeconds = 2;
#endif
  TempDir dir;
  ComPtr<IzelStorageEx> storage = LoadedStorage(WriteChain(dir, kClasses));
  ASSERT_TRUE(storage);
  ComPtr<IzelObjectFinder> finder;
  ASSERT_EQ(storage->QueryInterface(IID_IzelObjectFinder, finder.OutVoid()), S_OK);
  const double start = ProcessorSeconds();
  for (const GUID scope : {ClassIdOf(0), GUID_NULL}) {
    ComPtr<IzelObjectQuery> query;
    ASSERT_EQ(finder->CreateQuery(scope, TRUE, query.Out()), S_OK);
    EXPECT_EQ(query->WhereI32(0, u"a1", zelFindEqual, 0, 0), S_OK);
    EXPECT_EQ(query->WhereI32(kRootAttribute, nullptr, zelFindEqual, 0, 0), S_OK);
    ULONG count = 1;
    EXPECT_EQ(query->Count(&count), S_OK);
    EXPECT_EQ(count, 0u) << "the chain has classes, not objects";
  }
  const double seconds = ProcessorSeconds() - start;
  EXPECT_LE(seconds, kBoundSeconds);
  std::printf("[ chain    ] %zu classes queried in %.3f s of processor time\n", kClasses, seconds);
}

// Base names that come back: the classes of the cycle and every class that
// derives from one of them fail to load, each time, and the classes below a
// sound part of the chain still load.
TEST_F(StorageTest, ACycleOfBaseClassesIsRefusedAtAnyLength) {
  struct Case {
    const char* name;
    std::size_t cycle;  // classes 0 .. cycle-1 name each other in a ring
  };
  const Case kCases[] = {{"itself", 1}, {"two", 2}, {"five hundred", 500}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The ring, then a chain of 100 classes hanging below it, and a sound
    // chain of two classes beside it.
    std::vector<ChainClass> classes;
    for (std::size_t k = 0; k < c.cycle; ++k) {
      classes.push_back({ClassName(k),
                         ClassName((k + 1) % c.cycle),
                         {static_cast<ULONG>(kRootAttribute + 1 + k)}});
    }
    for (std::size_t k = c.cycle; k < c.cycle + 100; ++k) {
      classes.push_back({ClassName(k), ClassName(k - 1), {}});
    }
    classes.push_back({"Sound", "", {kRootAttribute}});
    classes.push_back({"SoundBelow", "Sound", {}});
    const std::size_t n = classes.size();
    ComPtr<IzelStorageEx> storage = LoadedStorage(WriteClasses(dir, classes));
    ASSERT_TRUE(storage);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(StatusesOf(storage.Get(), 0, n - 2, kRootAttribute + 1),
                "80004005 x" + std::to_string(n - 2));
    }
    ComPtr<IzelClass> ring = ClassAt(storage.Get(), 0);
    ASSERT_TRUE(ring);
    ComPtr<IzelClass> base;
    EXPECT_EQ(ring->GetBaseClass(base.Out()), E_FAIL);
    EXPECT_EQ(StatusesOf(storage.Get(), n - 2, n, kRootAttribute), "00000000 x2");
  }
}

// Class 500 of a chain of 1,000 undefined, defined anew and given a
// definition. In the session that read the chain, the classes below keep
// the base they were read with; after a save and a reload they lose their
// base chain and are never written over, also once the class is defined
// anew.
TEST_F(StorageTest, AMiddleClassOfALongChainUndefinedAndDefinedAgain) {
  constexpr std::size_t kClasses = 1000;
  constexpr std::size_t kMiddle = 500;
  constexpr ULONG kMiddleAttribute = 2;  // the middle class's own i32
  constexpr ULONG kLater = 7;            // defined on a class of the chain once it is read
  const GUID kNewMiddle = Guid("c1a70000-0000-4000-8000-000000000001");
  TempDir dir;
  const std::string index = WriteChain(dir, kClasses, {{kMiddle, kMiddleAttribute}});
  {
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    ASSERT_EQ(StatusesOf(storage.Get(), 0, kClasses, kRootAttribute), "00000000 x1000");
    // A definition on a class that the lookups below it passed over.
    ComPtr<IzelClass> quiet = ClassAt(storage.Get(), 300);
    ComPtr<IzelClassEx> quiet_ex;
    ASSERT_TRUE(quiet && SUCCEEDED(quiet.As(&quiet_ex)));
    DefineAttribute(quiet_ex.Get(), kLater, "Later", zelI32Type);
    EXPECT_EQ(StatusesOf(storage.Get(), 0, kClasses, kLater), "80040305 x300, 00000000 x700");

    ASSERT_EQ(storage->UndefineClass(ClassIdOf(kMiddle), 0), S_OK);
    ComPtr<IzelClassEx> middle =
        Define(storage.Get(), kNewMiddle, 9000, ClassName(kMiddle), ClassIdOf(kMiddle - 1));
    ASSERT_TRUE(middle);
    DefineAttribute(middle.Get(), 3, "New", zelI32Type);
    // Below the middle the classes keep the middle they were read with.
    EXPECT_EQ(StatusesOf(storage.Get(), kMiddle + 1, kClasses, kMiddleAttribute), "00000000 x499");
    EXPECT_EQ(StatusesOf(storage.Get(), kMiddle + 1, kClasses, 3), "80040305 x499");
    EXPECT_EQ(StatusesOf(storage.Get(), kMiddle + 1, kClasses, kLater), "00000000 x499");
    EXPECT_EQ(FindAttribute(middle.Get(), kMiddleAttribute), ZEL_E_ATTRIBUTENOTDEFINED);
    EXPECT_EQ(FindAttribute(middle.Get(), kLater), S_OK);
    EXPECT_EQ(FindAttribute(middle.Get(), 3), S_OK);
    // The new middle is not saved: the index lists no class of its name.
    ASSERT_EQ(storage->UndefineClass(kNewMiddle, 0), S_OK);
    ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
  }
  const std::string last_file = ReadFile(dir.File(ClassName(kClasses - 1) + ".xml"));
  for (bool defined_anew : {false, true}) {
    SCOPED_TRACE(defined_anew ? "the middle defined anew" : "the middle gone");
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    if (defined_anew) {
      ASSERT_TRUE(
          Define(storage.Get(), kNewMiddle, 9000, ClassName(kMiddle), ClassIdOf(kMiddle - 1)));
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(StatusesOf(storage.Get(), kMiddle + 1, kClasses, kRootAttribute), "80004005 x499");
    }
    EXPECT_EQ(StatusesOf(storage.Get(), 0, kMiddle, kRootAttribute), "00000000 x500");
    ASSERT_EQ(SaveInPlace(storage.Get(), false), S_OK);
    EXPECT_EQ(ReadFile(dir.File(ClassName(kClasses - 1) + ".xml")), last_file);
  }
}

}  // namespace
}  // namespace zeltest
