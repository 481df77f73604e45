// Stand-ins for the value record tests: a referenced object, an owner class
// with an owned-object table, and an object copier; plus TestGuid and
// Describe, which renders any record's value as text so that tests compare
// whole values.
//
// FakeObject counts itself in *live while it exists, so a test sees which
// objects the records keep alive; it is a module object, so ModuleTest also
// catches every leaked reference.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "comrt/com_ptr.h"
#include "model/value_record.h"
#include "server/com_object.h"
#include "tests/support/not_implemented_object.h"

namespace zeltest {

// The text of a view in UTF-16, read through the copy a getter makes, so
// that the terminator that must follow the view is part of the check.
std::u16string WideText(const zelxml::StoredText& text);

// A distinct GUID for each n (the null GUID for 0).
inline GUID TestGuid(std::uint32_t n) { return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }

class FakeObject final : public zelxml::ComObject<FakeObject, zeltest::NotImplementedObject> {
 public:
  static constexpr zelxml::InterfaceEntry<FakeObject> kInterfaces[] = {
      zelxml::Expose<FakeObject, IzelObject, zeltest::NotImplementedObject>()};

  FakeObject(const GUID& id, int* live) : id_(id), live_(live) { ++*live_; }
  ~FakeObject() { --*live_; }

  // The current reference count.
  ULONG References() {
    AddRef();
    return Release();
  }

  // The one value of the object that FakeCopier copies.
  zelxml::ValueRecord refs{1, zelReferenceArrayType};

  HRESULT GetID(GUID* id) override {
    *id = id_;
    return S_OK;
  }

 private:
  GUID id_;
  int* live_;
};

inline comrt::ComPtr<FakeObject> MakeFake(const GUID& id, int* live) {
  comrt::ComPtr<FakeObject> object;
  zelxml::CreateObject(&object, id, live);
  return object;
}

// An owner class: its owned-object table holds one reference per entry.
class FakeOwner final : public zelxml::ReferenceOwner {
 public:
  void Own(FakeObject* object) {
    GUID id;
    object->GetID(&id);
    table_.emplace_back(id, comrt::ComPtr<IzelObject>(object));
  }

  HRESULT FindOwnedObject(REFGUID id, IzelObject** object) override {
    lookups.push_back(id);
    *object = nullptr;
    for (const auto& [key, entry] : table_) {
      if (key == id) {
        *object = entry.Get();
        return S_OK;
      }
    }
    return E_FAIL;
  }

  HRESULT AdoptObject(IzelObject* object) override {
    if (refuse_adoption) return E_FAIL;
    GUID id;
    object->GetID(&id);
    table_.emplace_back(id, comrt::ComPtr<IzelObject>(object));
    adopted.push_back(object);
    return S_OK;
  }

  bool refuse_adoption = false;
  std::vector<GUID> lookups;         // the ids asked for, in order
  std::vector<IzelObject*> adopted;  // the objects adopted, in order

 private:
  std::vector<std::pair<GUID, comrt::ComPtr<IzelObject>>> table_;
};

// Copies a FakeObject with a new id (counting up from first_id) and a deep
// copy of its refs value, made without a new owner as the object code does.
class FakeCopier final : public zelxml::ObjectCopier {
 public:
  FakeCopier(std::uint32_t first_id, int* live) : next_id_(first_id), live_(live) {}

  HRESULT CopyObject(IzelObject* object, zelxml::CopyPath* path,
                     comrt::ComPtr<IzelObject>* copy) override {
    ++copies;
    auto* source = static_cast<FakeObject*>(object);
    comrt::ComPtr<FakeObject> made = MakeFake(TestGuid(next_id_++), live_);
    zelxml::CopyContext context;
    context.copier = this;
    context.path = path;
    HRESULT hr = zelxml::CopyValue(source->refs, context, &made->refs);
    if (FAILED(hr)) return hr;
    *copy = comrt::ComPtr<IzelObject>(made.Get());
    return S_OK;
  }

  int copies = 0;

 private:
  std::uint32_t next_id_;
  int* live_;
};

// The value of a record as text: "type:value", arrays as [a,b], cells as
// id/object-or-null, so that whole values compare with EXPECT_EQ.
std::string Describe(const zelxml::RecordView& record);

}  // namespace zeltest
