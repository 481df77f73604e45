// Reference arrays of many elements: setting one costs time in proportion to
// its length, whichever objects stay, leave or arrive.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "model/class.h"
#include "model/object.h"
#include "tests/model/model_helpers.h"
#include "tests/model/storage_double.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"

namespace {

using comrt::ComPtr;
using zelxml::ZelXmlClass;
using zelxml::ZelXmlObject;

constexpr ULONG kParts = 1;  // Plant, reference array
constexpr std::size_t kElements = 80000;

class LongReferenceArrayTest : public zeltest::ModuleTest {
 protected:
  LongReferenceArrayTest() {
    plant_ = storage_->Define(u"Plant");
    zeltest::DefineDynamic(plant_.Get(), kParts, u"Parts", zelReferenceArrayType);
    pump_ = storage_->Define(u"Pump");
  }

  void TearDown() override {
    plant_ = nullptr;
    pump_ = nullptr;
    storage_.reset();
    zeltest::ModuleTest::TearDown();
  }

  std::unique_ptr<zeltest::StorageDouble> storage_ = std::make_unique<zeltest::StorageDouble>();
  ComPtr<ZelXmlClass> plant_;
  ComPtr<ZelXmlClass> pump_;
};

// Each set compared every old element with every new one: setting 80,000
// elements to the same list again took 1.5 s. Now it takes about 25 ms (70
// ms under the sanitizers); the bound leaves room for a loaded machine.
TEST_F(LongReferenceArrayTest, SettingIsLinearInTheLength) {
  std::vector<ComPtr<ZelXmlObject>> pumps;
  for (std::size_t i = 0; i < kElements + kElements / 2; ++i) {
    pumps.push_back(storage_->NewObject(pump_.Get()));
    ASSERT_TRUE(pumps.back());
  }
  auto elements = [&](std::size_t first, std::size_t count) {
    std::vector<IzelObject*> raw;
    for (std::size_t i = first; i < first + count; ++i) raw.push_back(pumps[i].Get());
    return raw;
  };
  const std::vector<IzelObject*> first = elements(0, kElements);
  ASSERT_EQ(plant_->SetReferenceArray(kParts, kElements, first.data()), S_OK);
  const double start = zeltest::ThreadSeconds();
  ASSERT_EQ(plant_->SetReferenceArray(kParts, kElements, first.data()), S_OK);
  EXPECT_LT(zeltest::ThreadSeconds() - start, 0.25 * zeltest::kSanitizerSlowdown);
  EXPECT_EQ(plant_->Owned().size(), kElements);

  // The second half stays, the first half leaves and as many arrive.
  const std::vector<IzelObject*> shifted = elements(kElements / 2, kElements);
  ASSERT_EQ(plant_->SetReferenceArray(kParts, kElements, shifted.data()), S_OK);
  EXPECT_EQ(plant_->Owned().size(), kElements);
  EXPECT_EQ(pumps.front()->HomeClass(), nullptr);
  EXPECT_EQ(pumps[kElements / 2]->HomeClass(), plant_.Get());
  EXPECT_EQ(pumps.back()->HomeClass(), plant_.Get());
  ULONG fetched = 0;
  EXPECT_EQ(plant_->GetReferenceArray(kParts, 0, nullptr, &fetched), S_OK);
  EXPECT_EQ(fetched, kElements);
}

}  // namespace
