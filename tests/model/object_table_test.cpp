#include "model/object_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "model/collection_cursors.h"
#include "model/object.h"
#include "tests/support/module_test.h"

namespace {

using comrt::ComPtr;
using zelxml::DceGuidLess;
using zelxml::ObjectTable;
using zelxml::ZelXmlObject;

// Ids whose order differs from the order of their numbers in every field.
GUID IdOf(std::uint32_t n) {
  const std::uint32_t mixed = n * 2654435761u;
  return {mixed,
          static_cast<unsigned short>(n),
          0x4000,
          {static_cast<unsigned char>(n >> 8), 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(n)}};
}

class ObjectTableTest : public zeltest::ModuleTest {
 protected:
  void TearDown() override {
    objects_.clear();
    zeltest::ModuleTest::TearDown();
  }

  ZelXmlObject* Object(std::uint32_t n) {
    ComPtr<ZelXmlObject>& object = objects_[n];
    if (!object) {
      EXPECT_EQ(zelxml::CreateObject(&object), S_OK);
      EXPECT_EQ(object->InitObject(nullptr, IdOf(n)), S_OK);
    }
    return object.Get();
  }

  // The table agrees with a std::map of the same entries: its size, its
  // walk in id order, and a lookup of every id ever used.
  void ExpectSame(const ObjectTable& table,
                  const std::map<GUID, ZelXmlObject*, DceGuidLess>& model) {
    ASSERT_EQ(table.size(), model.size());
    EXPECT_EQ(table.empty(), model.empty());
    auto expected = model.begin();
    for (const auto& [id, object] : table) {
      ASSERT_NE(expected, model.end());
      EXPECT_FALSE(DceGuidLess()(id, expected->first) || DceGuidLess()(expected->first, id));
      EXPECT_EQ(object.Get(), expected->second);
      ++expected;
    }
    EXPECT_EQ(expected, model.end());
    // Every id ever used, held or not, and the ids next to it.
    auto expect_id = [](const GUID* got, auto want, auto end) {
      if (want == end) {
        EXPECT_EQ(got, nullptr);
      } else {
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, want->first);
      }
    };
    for (const auto& [n, object] : objects_) {
      auto found = model.find(IdOf(n));
      EXPECT_EQ(table.Find(IdOf(n)), found == model.end() ? nullptr : found->second);
      expect_id(table.IdFrom(IdOf(n), true), model.lower_bound(IdOf(n)), model.end());
      expect_id(table.IdFrom(IdOf(n), false), model.upper_bound(IdOf(n)), model.end());
    }
  }

  std::map<std::uint32_t, ComPtr<ZelXmlObject>> objects_;
};

// Sequences of inserts and takes in the orders that matter: ids in order (a
// file), in interleaved rising runs (the files of several classes; long runs
// are merged whole, short ones go to the side table), out of order (the side
// table and its merges), taken from the front
// (a class letting go), from the back and at random (gaps and their
// squeezing), and ids that come back after they left.
TEST_F(ObjectTableTest, AgreesWithAnOrderedMap) {
  const struct {
    const char* name;
    bool in_order;
    double take_share;  // of the random steps
    bool take_from_front;
    std::uint32_t runs;  // in order within each of this many interleaved runs
  } kCases[] = {
      {"in order", true, 0.0, false, 1},
      {"in order, taken from the front and returned", true, 0.0, true, 1},
      {"random", false, 0.0, false, 1},
      {"random, with random takes and returns", false, 0.6, false, 1},
      {"in order, with random takes and returns", true, 0.6, false, 1},
      {"four long runs", true, 0.0, false, 4},
      {"four long runs, with random takes and returns", true, 0.6, false, 4},
      {"four long runs, taken from the front and returned", true, 0.0, true, 4},
      {"twenty short runs, with random takes and returns", true, 0.3, false, 20},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjectTable table;
    std::map<GUID, ZelXmlObject*, DceGuidLess> model;
    std::mt19937 random(7);
    constexpr std::uint32_t kCount = 600;
    // Ids sorted by the table's order, for the in-order insertion.
    std::vector<std::uint32_t> numbers(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) numbers[i] = i;
    std::sort(numbers.begin(), numbers.end(),
              [](std::uint32_t a, std::uint32_t b) { return DceGuidLess()(IdOf(a), IdOf(b)); });
    if (!c.in_order) std::shuffle(numbers.begin(), numbers.end(), random);
    // Run r takes every runs-th id from the r-th on, so the runs interleave.
    std::vector<std::uint32_t> in_runs;
    for (std::uint32_t r = 0; r < c.runs; ++r) {
      for (std::uint32_t i = r; i < kCount; i += c.runs) in_runs.push_back(numbers[i]);
    }
    numbers = in_runs;
    // Half the ids to begin with; the steps use them all.
    for (std::uint32_t i = 0; i < kCount / 2; ++i) {
      ASSERT_EQ(table.Insert(Object(numbers[i])), S_OK);
      model.emplace(IdOf(numbers[i]), Object(numbers[i]));
    }
    ExpectSame(table, model);
    EXPECT_EQ(table.Insert(Object(numbers[0])), S_FALSE);  // the id is held
    ZelXmlObject* last_taken = nullptr;
    for (std::uint32_t step = 0; step < 3 * kCount; ++step) {
      const std::uint32_t n = numbers[random() % kCount];
      if (c.take_from_front) {
        // The first entry leaves; every third step the last one taken returns.
        if (step % 3 == 2 && last_taken) {
          ASSERT_EQ(table.Insert(last_taken), S_OK);
          model.emplace(last_taken->ObjectId(), last_taken);
          last_taken = nullptr;
        } else if (!model.empty()) {
          const GUID first = (*table.begin()).first;
          ComPtr<ZelXmlObject> taken = table.Take(first);
          ASSERT_EQ(taken.Get(), model.begin()->second);
          model.erase(model.begin());
          last_taken = taken.Get();
        }
      } else if (std::uniform_real_distribution<>(0, 1)(random) < c.take_share) {
        ComPtr<ZelXmlObject> taken = table.Take(IdOf(n));
        auto found = model.find(IdOf(n));
        ASSERT_EQ(taken.Get(), found == model.end() ? nullptr : found->second);
        if (found != model.end()) model.erase(found);
      } else {
        const bool held = model.count(IdOf(n)) != 0;
        ASSERT_EQ(table.Insert(Object(n)), held ? S_FALSE : S_OK);
        model.emplace(IdOf(n), Object(n));
      }
      if (step % 97 == 0) ExpectSame(table, model);
    }
    ExpectSame(table, model);
  }
}

// A rising run whose ids interleave with the array's is looked up from
// where its last id went: an id the array holds is still refused wherever
// it lies, also after the array lost entries beside the run.
TEST_F(ObjectTableTest, RefusesHeldIdsInARisingRun) {
  std::vector<std::uint32_t> numbers(400);
  for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
  std::sort(numbers.begin(), numbers.end(),
            [](std::uint32_t a, std::uint32_t b) { return DceGuidLess()(IdOf(a), IdOf(b)); });
  ObjectTable table;
  std::map<GUID, ZelXmlObject*, DceGuidLess> model;
  auto insert = [&](std::uint32_t n) {
    const bool held = model.count(IdOf(n)) != 0;
    EXPECT_EQ(table.Insert(Object(n)), held ? S_FALSE : S_OK);
    model.emplace(IdOf(n), Object(n));
  };
  // The array: every third id; the run: the others, each held one repeated
  // in its place, and the array losing entries as the run grows.
  for (std::size_t i = 0; i < numbers.size(); i += 3) insert(numbers[i]);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i % 3 == 0) {
      insert(numbers[i]);  // held by the array: refused
    } else {
      insert(numbers[i]);
      insert(numbers[i]);  // held by the run: refused
    }
    if (i % 50 == 49) {
      // An entry of the array before the run's end and one after it leave.
      for (std::size_t gone : {i - 48, std::min(i + 30, numbers.size() - 1)}) {
        gone -= gone % 3;
        table.Take(IdOf(numbers[gone]));
        model.erase(IdOf(numbers[gone]));
      }
    }
  }
  ExpectSame(table, model);
}

// Replace swaps the object of a held id wherever the table keeps it (the
// array, the run, the side table) and changes nothing for an id not held.
TEST_F(ObjectTableTest, ReplaceSwapsTheObjectOfAHeldId) {
  std::vector<std::uint32_t> numbers(300);
  for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
  std::sort(numbers.begin(), numbers.end(),
            [](std::uint32_t a, std::uint32_t b) { return DceGuidLess()(IdOf(a), IdOf(b)); });
  struct Range {
    std::size_t first, last;
  };
  const struct {
    const char* name;
    std::vector<Range> inserted;  // in this order
  } kCases[] = {
      // The upper half in the array, the lower half in a run.
      {"array and run", {{150, 300}, {0, 150}}},
      // A short run that an id below it broke, with the ids after that one,
      // in the side table.
      {"array and side table", {{150, 300}, {120, 150}, {0, 21}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ObjectTable table;
    std::vector<std::size_t> held;
    for (const Range& range : c.inserted) {
      for (std::size_t i = range.first; i < range.last; ++i) {
        ASSERT_EQ(table.Insert(Object(numbers[i])), S_OK);
      }
      held.insert(held.end(), {range.first, range.last - 1});
    }
    const std::size_t size = table.size();
    for (std::size_t i : held) {
      SCOPED_TRACE(i);
      ComPtr<ZelXmlObject> twin;
      ASSERT_EQ(zelxml::CreateObject(&twin), S_OK);
      ASSERT_EQ(twin->InitObject(nullptr, IdOf(numbers[i])), S_OK);
      ComPtr<ZelXmlObject> replaced = table.Replace(twin.Get());
      EXPECT_EQ(replaced.Get(), Object(numbers[i]));
      EXPECT_EQ(table.Find(IdOf(numbers[i])), twin.Get());
      EXPECT_EQ(table.size(), size);
    }
    ComPtr<ZelXmlObject> stranger;
    ASSERT_EQ(zelxml::CreateObject(&stranger), S_OK);
    ASSERT_EQ(stranger->InitObject(nullptr, IdOf(1000)), S_OK);
    EXPECT_EQ(table.Replace(stranger.Get()).Get(), nullptr);
    EXPECT_EQ(table.Find(IdOf(1000)), nullptr);
    EXPECT_EQ(table.size(), size);
  }
}

// The id cursor walks like the map's key cursor while the walk's entries
// leave and new ones arrive behind and ahead of it.
TEST_F(ObjectTableTest, IdCursorWalksLikeTheMapsWhileTheTableChanges) {
  using TableCursor = zelxml::ObjectTableIdCursor<ObjectTable>;
  using Map = std::map<GUID, ZelXmlObject*, DceGuidLess>;
  using MapCursor = zelxml::MapKeyCursor<Map>;
  ObjectTable table;
  Map model;
  for (std::uint32_t n = 0; n < 200; n += 2) {
    ASSERT_EQ(table.Insert(Object(n)), S_OK);
    model.emplace(IdOf(n), Object(n));
  }
  TableCursor::Position at = TableCursor::First(table);
  MapCursor::Position model_at = MapCursor::First(model);
  std::uint32_t step = 0;
  for (; const GUID* id = TableCursor::Peek(table, at); ++step) {
    const GUID* expected = MapCursor::Peek(model, model_at);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(*id, *expected);
    const GUID handed_out = *id;
    if (step % 3 == 0) {  // the entry handed out leaves
      table.Take(handed_out);
      model.erase(handed_out);
    }
    if (step % 4 == 0) {  // an odd id arrives, somewhere in the order
      const std::uint32_t n = 2 * step + 1;
      ASSERT_EQ(table.Insert(Object(n)), S_OK);
      model.emplace(IdOf(n), Object(n));
    }
    TableCursor::Advance(table, &at);
    MapCursor::Advance(model, &model_at);
  }
  EXPECT_EQ(MapCursor::Peek(model, model_at), nullptr);
  EXPECT_GT(step, 50u);
}

// The table holds one reference per entry and hands it over on Take.
TEST_F(ObjectTableTest, HoldsOneReferencePerEntry) {
  ComPtr<ZelXmlObject> object;
  ASSERT_EQ(zelxml::CreateObject(&object), S_OK);
  ASSERT_EQ(object->InitObject(nullptr, IdOf(1)), S_OK);
  ZelXmlObject* raw = object.Get();
  {
    ObjectTable table;
    ASSERT_EQ(table.Insert(raw), S_OK);
    EXPECT_EQ(raw->AddRef(), 3u);
    raw->Release();
    ComPtr<ZelXmlObject> taken = table.Take(IdOf(1));
    EXPECT_EQ(taken.Get(), raw);
    EXPECT_EQ(table.Take(IdOf(1)).Get(), nullptr);
    ASSERT_EQ(table.Insert(raw), S_OK);
  }
  EXPECT_EQ(raw->AddRef(), 2u);  // the table released its reference
  raw->Release();
}

}  // namespace
