/*
 * Tests the reference counting, interface lookup and deferred destruction that ComObject gives its
 * subclasses. Objects come from CreateObject or CreateAndQuery, which pass their extra arguments
 * to the constructor, and QueryInterface answers from the class's kInterfaces table. The test
 * objects report their end through a flag or counter owned by the test, which must therefore
 * outlive them. The module lock count is checked beside these, since each live object holds one
 * lock.
 */
#include "server/com_object.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/module_test.h"
#include "zelxml/interfaces.h"

namespace zelxml {
namespace {

// A small object with two interface groups: IzelEnumerationEx (the identity)
// and IzelNumericID.
class TwoGroups final : public ComObject<TwoGroups, IzelEnumerationEx, IzelNumericID> {
 public:
  static constexpr InterfaceEntry<TwoGroups> kInterfaces[] = {
      Expose<TwoGroups, IzelEnumerationEx>(),
      Expose<TwoGroups, IzelNumericID>(),
      ExposeSelf<TwoGroups>(CLSID_ZelXmlStorage),
  };
  explicit TwoGroups(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TwoGroups() {
    if (destroyed_) *destroyed_ = true;
  }

  // The tests call none of these methods; they are overridden only so that the class is not
  // abstract and can be created.
  HRESULT GetID(GUID*) override { return E_NOTIMPL; }
  HRESULT GetName(LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT GetLocality(zelLocality*) override { return E_NOTIMPL; }
  HRESULT AddMember(LPCOLESTR, LONG) override { return E_NOTIMPL; }
  HRESULT RemoveMember(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT GetMemberValue(LPCOLESTR, LONG*) override { return E_NOTIMPL; }
  HRESULT SetMemberValue(LPCOLESTR, LONG) override { return E_NOTIMPL; }
  HRESULT EnumNames(IEnumString**) override { return E_NOTIMPL; }
  HRESULT SetNumericID(LONG) override { return S_OK; }

 private:
  bool* destroyed_;
};

using ComObjectTest = zeltest::ModuleTest;

TEST_F(ComObjectTest, NewObjectHoldsAModuleLockUntilItsLastRelease) {
  bool destroyed = false;
  TwoGroups* raw = nullptr;
  ASSERT_EQ(CreateObject(&raw, &destroyed), S_OK);
  EXPECT_EQ(ModuleLockCount(), 1);
  // A raw new object starts at a count of zero, yet already holds its lock. The count then runs 1,
  // 2, 1, 0, and only the last step destroys it.
  EXPECT_EQ(raw->AddRef(), 1u);
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST_F(ComObjectTest, IdentityIsTheFirstGroupAndEachGroupAnswersItsOwnPointer) {
  comrt::ComPtr<TwoGroups> object;
  ASSERT_EQ(CreateObject(&object), S_OK);

  comrt::ComPtr<IUnknown> identity;
  comrt::ComPtr<IzelEnumerationEx> first;
  comrt::ComPtr<IzelNumericID> second;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  ASSERT_EQ(object.As(&first), S_OK);
  ASSERT_EQ(object.As(&second), S_OK);
  EXPECT_EQ(static_cast<void*>(identity.Get()), static_cast<void*>(first.Get()));
  // Each interface is a separate base with its own place in the object, so the second group's
  // pointer differs from the identity.
  EXPECT_NE(static_cast<void*>(second.Get()), static_cast<void*>(first.Get()));

  // IUnknown from any group leads back to the identity.
  comrt::ComPtr<IUnknown> again;
  ASSERT_EQ(second->QueryInterface(IID_IUnknown, again.OutVoid()), S_OK);
  EXPECT_EQ(again.Get(), identity.Get());
}

TEST_F(ComObjectTest, RefusedQueryClearsOutAndNullOutIsRefused) {
  comrt::ComPtr<TwoGroups> object;
  ASSERT_EQ(CreateObject(&object), S_OK);
  // Starts non-null so that the clearing shows.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(object->QueryInterface(IID_IzelStorage, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The object does support this interface, so only the null out pointer can cause the refusal.
  EXPECT_EQ(object->QueryInterface(IID_IzelNumericID, nullptr), E_POINTER);
}

TEST_F(ComObjectTest, SelfEntryGivesTheImplementationWithAReference) {
  comrt::ComPtr<TwoGroups> object;
  ASSERT_EQ(CreateObject(&object), S_OK);
  void* self = nullptr;
  ASSERT_EQ(object->QueryInterface(CLSID_ZelXmlStorage, &self), S_OK);
  EXPECT_EQ(self, object.Get());
  // The ComPtr and the query hold one reference each, so 2 falls to 1 and the ComPtr drops the
  // last.
  EXPECT_EQ(object->Release(), 1u);  // the reference the query added
}

TEST_F(ComObjectTest, CreateAndQueryDestroysTheObjectWhenTheQueryFails) {
  bool destroyed = false;
  void* out = nullptr;
  EXPECT_EQ(CreateAndQuery<TwoGroups>(IID_IzelStorage, &out, &destroyed), E_NOINTERFACE);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(out, nullptr);
}

// A link of a chain: it owns the next link and counts the links alive. Its
// destructor releases the next link, and, to try the window in which a
// released link waits for its deletion, takes and gives back a reference to
// a link that is already waiting.
class Link final : public ComObject<Link, IzelNumericID> {
 public:
  static constexpr InterfaceEntry<Link> kInterfaces[] = {Expose<Link, IzelNumericID>()};
  Link(comrt::ComPtr<Link> next, long* alive) : next_(std::move(next)), alive_(alive) { ++*alive_; }
  ~Link() {
    Link* waiting = next_.Get();
    // The raw pointer stays usable after this only because a link released inside a destructor is
    // not deleted until later. The AddRef and Release below take its count from 0 to 1 and back,
    // and that second fall to zero must not get it deleted twice.
    next_ = nullptr;
    if (waiting && touch_waiting_) {
      waiting->AddRef();
      waiting->Release();
    }
    --*alive_;
  }
  HRESULT SetNumericID(LONG) override { return S_OK; }
  bool touch_waiting_ = false;

 private:
  comrt::ComPtr<Link> next_;
  long* alive_;
};

TEST_F(ComObjectTest, AChainOfOwnersIsDestroyedWithoutRecursionBeforeTheLastReleaseReturns) {
  constexpr long kLinks = 1000000;  // far deeper than the stack could take one frame a link
  for (bool touch_waiting : {false, true}) {
    long alive = 0;
    comrt::ComPtr<Link> head;
    // Builds from the tail: each new link takes over the old head, and the first gets a null next.
    // Every link thus has exactly one owner, so dropping head sets off the whole chain.
    for (long i = 0; i < kLinks; ++i) {
      comrt::ComPtr<Link> link;
      ASSERT_EQ(CreateObject(&link, std::move(head), &alive), S_OK);
      link->touch_waiting_ = touch_waiting;
      head = std::move(link);
    }
    EXPECT_EQ(alive, kLinks);
    EXPECT_EQ(ModuleLockCount(), kLinks);
    head = nullptr;
    EXPECT_EQ(alive, 0) << "every link is gone when the last Release returns";
    EXPECT_EQ(ModuleLockCount(), 0);
  }
}

}  // namespace
}  // namespace zelxml
