// Long chains of owned objects: 100,000 objects each owning the next, built
// through the interfaces or read from a class file written here, are walked,
// saved, loaded and released without the stack growing with the chain, in
// every way that a chain can be let go of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/storage/storage_test_support.h"
#include "tests/support/long_chain_store.h"
#include "tests/support/test_support.h"
#include "zelxml/module.h"

namespace zeltest {
namespace {

using comrt::ComPtr;

constexpr std::size_t kChain = 100000;
constexpr ULONG kNext = kChainNext;  // an object's reference to the next link
constexpr ULONG kLinks = 2;          // an object's reference array: the next link and a leaf
constexpr ULONG kHead = kChainHead;  // the class's reference to the first link
const GUID kLinkClass = Guid(kChainClassId);

ComPtr<IzelClassEx> DefineLinkClass(IzelStorageEx* storage) {
  ComPtr<IzelClassEx> link = Define(storage, kLinkClass, 1, "Link");
  DefineAttribute(link.Get(), kNext, "Next", zelReferenceType);
  DefineAttribute(link.Get(), kLinks, "Links", zelReferenceArrayType);
  DefineAttribute(link.Get(), kHead, "Head", zelReferenceType);
  return link;
}

ComPtr<IzelObject> NewLink(IzelStorageEx* storage) {
  ComPtr<IzelObject> link;
  EXPECT_EQ(storage->CreateInstance(kLinkClass, 0, link.Out()), S_OK);
  return link;
}

enum class Shape {
  kScalar,  // each link names the next through kNext
  kArray,   // each link names the next and a leaf through kLinks
};

// A chain of count links made through the interfaces, held by the links
// themselves (none has a home yet); *middle, when asked for, holds the link
// at half the length.
ComPtr<IzelObject> BuildChain(IzelStorageEx* storage, Shape shape, std::size_t count,
                              ComPtr<IzelObject>* middle = nullptr) {
  ComPtr<IzelObject> head = NewLink(storage);
  ComPtr<IzelObject> last = head;
  for (std::size_t i = 1; i < count; ++i) {
    ComPtr<IzelObject> next = NewLink(storage);
    if (shape == Shape::kScalar) {
      EXPECT_EQ(last->SetReference(kNext, next.Get()), S_OK);
    } else {
      ComPtr<IzelObject> leaf = NewLink(storage);
      IzelObject* const links[] = {next.Get(), leaf.Get()};
      EXPECT_EQ(last->SetReferenceArray(kLinks, 2, links), S_OK);
    }
    if (middle && i == count / 2) *middle = next;
    last = std::move(next);
  }
  return head;
}

// The next link of link, or null at the end.
ComPtr<IzelObject> NextLink(IzelObject* link, Shape shape) {
  ComPtr<IzelObject> next;
  if (shape == Shape::kScalar) {
    EXPECT_EQ(link->GetReference(kNext, next.Out()), S_OK);
    return next;
  }
  IzelObject* links[2] = {nullptr, nullptr};
  ULONG fetched = 0;
  EXPECT_EQ(link->GetReferenceArray(kLinks, 2, links, &fetched), S_OK);
  next.Attach(links[0]);
  if (links[1]) links[1]->Release();
  return next;
}

// The number of links from head to the end of its chain.
std::size_t ChainLength(IzelObject* head, Shape shape) {
  std::size_t length = 0;
  for (ComPtr<IzelObject> link(head); link; link = NextLink(link.Get(), shape)) ++length;
  return length;
}

TEST_F(StorageTest, LongChainsAreReleasedWhicheverWayTheyAreLetGo) {
  for (Shape shape : {Shape::kScalar, Shape::kArray}) {
    SCOPED_TRACE(shape == Shape::kScalar ? "scalar references" : "reference arrays");
    {
      SCOPED_TRACE("held by the client only");
      ComPtr<IzelStorageEx> storage = NewStorage();
      DefineLinkClass(storage.Get());
      ComPtr<IzelObject> head = BuildChain(storage.Get(), shape, kChain);
      EXPECT_EQ(ChainLength(head.Get(), shape), kChain);
    }
    {
      SCOPED_TRACE("owned by a class value, the storage let go first");
      ComPtr<IzelStorageEx> storage = NewStorage();
      ComPtr<IzelClassEx> link = DefineLinkClass(storage.Get());
      ComPtr<IzelObject> middle;
      ComPtr<IzelObject> head = BuildChain(storage.Get(), shape, kChain, &middle);
      ASSERT_EQ(link->SetReference(kHead, head.Get()), S_OK);
      EXPECT_EQ(ChainLength(head.Get(), shape), kChain);
      head = nullptr;
      link = nullptr;
      storage = nullptr;
      // The middle link keeps the second half of the chain.
      EXPECT_EQ(ChainLength(middle.Get(), shape), kChain - kChain / 2);
    }
    {
      SCOPED_TRACE("owned by a class value, the class value cleared");
      ComPtr<IzelStorageEx> storage = NewStorage();
      ComPtr<IzelClassEx> link = DefineLinkClass(storage.Get());
      ASSERT_EQ(link->SetReference(kHead, BuildChain(storage.Get(), shape, kChain).Get()), S_OK);
      ASSERT_EQ(link->SetReference(kHead, nullptr), S_OK);
    }
  }
}

// The head of the chain that class Link of storage owns.
ComPtr<IzelObject> ChainHead(IzelStorageEx* storage) {
  ComPtr<IzelClass> link;
  EXPECT_EQ(storage->GetClass(kLinkClass, link.Out()), S_OK);
  ComPtr<IzelObject> head;
  if (link) {
    EXPECT_EQ(link->GetReference(kHead, head.Out()), S_OK);
  }
  return head;
}

TEST_F(StorageTest, ALongChainReadFromAClassFileIsWalkedAndReleased) {
  TempDir dir;
  const std::string index = WriteLongChainStore(dir.path(), kChain);
  ASSERT_FALSE(index.empty());
  {
    SCOPED_TRACE("the storage let go first, the client holding the head");
    ComPtr<IzelObject> head;
    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(index);
      ASSERT_TRUE(storage);
      head = ChainHead(storage.Get());
      ASSERT_TRUE(head);
      EXPECT_EQ(ChainLength(head.Get(), Shape::kScalar), kChain);
    }
    EXPECT_EQ(ChainLength(head.Get(), Shape::kScalar), kChain) << "the head keeps its chain";
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  {
    SCOPED_TRACE("the storage let go first, the client holding the middle link");
    ComPtr<IzelObject> middle;
    {
      ComPtr<IzelStorageEx> storage = LoadedStorage(index);
      ASSERT_TRUE(storage);
      middle = ChainHead(storage.Get());
      for (std::size_t i = 0; middle && i < kChain / 2; ++i) {
        middle = NextLink(middle.Get(), Shape::kScalar);
      }
      ASSERT_TRUE(middle);
      GUID id = GUID_NULL;
      EXPECT_EQ(middle->GetID(&id), S_OK);
      EXPECT_EQ(id, Guid(ChainLinkId(kChain / 2).c_str()));
    }
    EXPECT_EQ(ChainLength(middle.Get(), Shape::kScalar), kChain - kChain / 2);
  }
  {
    SCOPED_TRACE("the storage let go of with nothing else held");
    ComPtr<IzelStorageEx> storage = LoadedStorage(index);
    ASSERT_TRUE(storage);
    ComPtr<IzelObject> head = ChainHead(storage.Get());
    EXPECT_EQ(ChainLength(head.Get(), Shape::kScalar), kChain);
    // A new instance starts from deep copies of the class's values, and a
    // deep copy follows the chain only to its bound.
    ComPtr<IzelObject> instance;
    EXPECT_EQ(storage->CreateInstance(kLinkClass, 0, instance.Out()), E_FAIL);
  }
}

TEST_F(StorageTest, ALongChainBuiltThroughTheInterfacesIsSavedAndLoaded) {
  TempDir dir;
  const std::string index = dir.File("index.xml");
  for (Shape shape : {Shape::kScalar, Shape::kArray}) {
    SCOPED_TRACE(shape == Shape::kScalar ? "scalar references" : "reference arrays");
    {
      ComPtr<IzelStorageEx> storage = NewStorage();
      ComPtr<IzelClassEx> link = DefineLinkClass(storage.Get());
      ASSERT_EQ(link->SetReference(kHead, BuildChain(storage.Get(), shape, kChain).Get()), S_OK);
      ASSERT_EQ(SaveTo(storage.Get(), index, true), S_OK);
    }
    ComPtr<IzelStorageEx> loaded = LoadedStorage(index);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ChainLength(ChainHead(loaded.Get()).Get(), shape), kChain);
    ASSERT_EQ(SaveTo(loaded.Get(), dir.File("again.xml"), false), S_OK);
  }
}

}  // namespace
}  // namespace zeltest
