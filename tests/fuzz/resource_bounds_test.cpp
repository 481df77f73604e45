// What hostile shapes cost: each store of tests/fuzz/hostile_shapes.h is
// loaded, walked whole through the public interfaces, saved into another
// directory and released, in a child process of its own that measures the
// processor time it takes and the growth of its peak resident memory. Both
// must stay within a bound linear in the shape's size: a cost per unit, set
// at about five times what a quiet machine measures (the suite runs many
// tests at once, and a fault of this kind costs a hundred times more, not
// two), plus a fixed allowance. Processor time, not elapsed time, so that
// waiting for a busy machine does not count.
//
// The suite runs every shape at a size that takes a fraction of a second;
// ZEL_BOUNDS_SCALE=10 runs them ten times larger against the same bounds
// per unit (bench/bounds), which is what shows that the cost is linear.
// Under the sanitizers time counts ten times more and memory is not checked
// (their shadow memory and quarantine are not the store's).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "comrt/com_ptr.h"
#include "comrt/platform.h"
#include "comrt/runtime.h"
#include "fuzz/store_walk.h"
#include "tests/fuzz/hostile_shapes.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/module_test.h"
#include "tests/support/test_support.h"
#include "zelxml/ids.h"
#include "zelxml/interfaces.h"
#include "zelxml/module.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEL_BOUNDS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEL_BOUNDS_SANITIZED 1
#endif
#endif

namespace zeltest {
namespace {

using comrt::ComPtr;

#ifdef ZEL_BOUNDS_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// How much of the store a case reads after loading it.
enum class Walk {
  // every value of every class and object (fuzz/store_walk.h)
  kEverything,
  // each class's definition only: a walk of every value of every class
  // reads each inherited class-level value once per class below it
  kDefinitions,
};

struct Bound {
  const char* shape;
  Walk walk;
  HRESULT load;  // what Load must give
  std::size_t units;  // the size in the suite
  double nanoseconds_per_unit;
  double bytes_per_unit;
  std::size_t expected_objects;  // at least this many ids walked, per unit
};

// Fixed allowances beside the costs per unit: the module's first use, the
// files' directory entries, the allocator's arenas.
constexpr double kFixedSeconds = 0.25;
constexpr double kFixedBytes = 24.0 * 1024 * 1024;

// Base storages nest at most 256 levels deep: a deeper line is refused at
// once, which must cost no more than reading it.
const Bound kBounds[] = {
    {"ClassWithManyAttributes", Walk::kEverything, S_OK, 20000, 10000, 2500, 0},
    {"ManyObjects", Walk::kEverything, S_OK, 40000, 35000, 2000, 1},
    {"OwnedChain", Walk::kEverything, S_OK, 150000, 25000, 1500, 1},
    {"BaseStorageChain", Walk::kEverything, E_FAIL, 10000, 200000, 20000, 0},
    {"BaseClassChain", Walk::kDefinitions, S_OK, 2000, 400000, 20000, 1},
    {"DeepNesting", Walk::kEverything, S_OK, 200000, 1000, 200, 0},
    {"LongLine", Walk::kEverything, S_OK, 16 << 20, 65, 12, 0},
    {"ManyClasses", Walk::kEverything, S_OK, 4000, 500000, 20000, 1},
    {"TemporaryManyAttributes", Walk::kEverything, S_OK, 20000, 10000, 1500, 0},
    {"TemporaryChain", Walk::kEverything, S_OK, 40000, 17000, 1500, 1},
};

void PrintTo(const Bound& bound, std::ostream* out) { *out << bound.shape; }

std::size_t Scale() {
  const char* text = std::getenv("ZEL_BOUNDS_SCALE");
  const long scale = text ? std::strtol(text, nullptr, 10) : 1;
  return scale > 0 ? static_cast<std::size_t>(scale) : 1;
}

const HostileShape& ShapeNamed(const std::string& name) {
  for (std::size_t i = 0; i < kHostileShapeCount; ++i) {
    if (name == kHostileShapes[i].name) return kHostileShapes[i];
  }
  ADD_FAILURE() << "no shape " << name;
  return kHostileShapes[0];
}

// What the child measured and found.
struct Outcome {
  HRESULT load = E_FAIL;
  HRESULT save = E_FAIL;
  HRESULT unload = E_FAIL;
  std::size_t objects = 0;
  double seconds = 0;
  long peak_growth_kib = 0;
};

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

// Starts the peak resident memory afresh at the current one.
void ResetPeak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!write(fd, "5", 1);
  close(fd);
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

HRESULT Persist(IUnknown* storage, const std::string& path, bool save) {
  ComPtr<IPersistFile> file;
  HRESULT hr = storage->QueryInterface(IID_IPersistFile, file.OutVoid());
  if (FAILED(hr)) return hr;
  const std::u16string name = comrt::Utf8ToUtf16(path);
  return save ? file->Save(name.c_str(), TRUE) : file->Load(name.c_str(), 0);
}

ComPtr<IzelStorage> NewStore(StoreKind kind) {
  const CLSID& clsid =
      kind == StoreKind::kTemporary ? CLSID_ZelXmlTemporaryStorage : CLSID_ZelXmlStorage;
  ComPtr<IClassFactory> factory;
  ComPtr<IzelStorage> storage;
  if (SUCCEEDED(DllGetClassObject(clsid, IID_IClassFactory, factory.OutVoid()))) {
    factory->CreateInstance(nullptr, IID_IzelStorage, storage.OutVoid());
  }
  return storage;
}

// Reads the definition of every class of storage: the first attribute,
// which every class of the base-class chain defines or inherits. The number
// of classes that gave it.
std::size_t ReadEveryDefinition(IzelStorage* storage) {
  ComPtr<IzelEnumID> ids;
  if (FAILED(storage->EnumClasses(nullptr, ids.Out())) || !ids) return 0;
  std::size_t read = 0;
  GUID id;
  while (ids->Next(1, &id, nullptr) == S_OK) {
    ComPtr<IzelClass> clazz;
    ComPtr<IzelMetaAttribute> first;
    if (SUCCEEDED(storage->GetClass(id, clazz.Out())) &&
        SUCCEEDED(clazz->GetMetaAttribute(1, first.Out()))) {
      ++read;
    }
  }
  return read;
}

// What the store costs, not the disk: syncs are counted but skipped (a save
// of n class files syncs each of them).
Outcome LoadWalkSave(StoreKind kind, Walk walk, const std::string& file, const std::string& copy) {
  FaultyFileSystem files;
  files.SkipSyncs(true);
  Outcome outcome;
  const long start_kib = StatusKib("VmRSS");
  ResetPeak();
  const double start = ProcessorSeconds();
  {
    ComPtr<IzelStorage> storage = NewStore(kind);
    if (!storage) return outcome;
    outcome.load = Persist(storage.Get(), file, false);
    outcome.objects = walk == Walk::kEverything
                          ? zelfuzz::WalkStorage(storage.Get(), ULONG(-1)).objects
                          : ReadEveryDefinition(storage.Get());
    outcome.save = Persist(storage.Get(), copy, true);
  }
  outcome.seconds = ProcessorSeconds() - start;
  outcome.peak_growth_kib = StatusKib("VmHWM") - start_kib;
  outcome.unload = DllCanUnloadNow();
  return outcome;
}

// Runs LoadWalkSave in a child process, so that each shape's peak memory is
// its own and a crash fails only this case.
bool MeasureInChild(StoreKind kind, Walk walk, const std::string& file, const std::string& copy,
                    Outcome* outcome) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const Outcome measured = LoadWalkSave(kind, walk, file, copy);
    (void)!write(pipe_fds[1], &measured, sizeof measured);
    _exit(0);
  }
  close(pipe_fds[1]);
  const ssize_t got = child > 0 ? read(pipe_fds[0], outcome, sizeof *outcome) : -1;
  close(pipe_fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof *outcome)) {
    ADD_FAILURE() << "the measuring process ended without a result (status " << status << ")";
    return false;
  }
  return true;
}

class ResourceBoundsTest : public ModuleTest, public ::testing::WithParamInterface<Bound> {};

TEST_P(ResourceBoundsTest, LoadWalkAndSaveStayWithinLinearBounds) {
  const Bound& bound = GetParam();
  const HostileShape& shape = ShapeNamed(bound.shape);
  const std::size_t units = bound.units * Scale();
  TempDir source, copy;
  const std::string file = shape.write(source.path(), units);
  const std::string copy_file =
      copy.File(shape.kind == StoreKind::kTemporary ? "temporary.xml" : "index.xml");

  Outcome outcome;
  ASSERT_TRUE(MeasureInChild(shape.kind, bound.walk, file, copy_file, &outcome));
  const double second_bound =
      (kFixedSeconds + bound.nanoseconds_per_unit * 1e-9 * units) * (kSanitized ? 10 : 1);
  const double byte_bound = kFixedBytes + bound.bytes_per_unit * units;
  std::printf("[ bounds   ] %s: %zu %s, %.3f s (bound %.3f), peak +%.1f MiB (bound %.1f)\n",
              shape.name, units, shape.unit, outcome.seconds, second_bound,
              outcome.peak_growth_kib / 1024.0, byte_bound / (1024 * 1024));

  EXPECT_EQ(outcome.load, bound.load);
  // A store that could not be loaded has nothing of its own to save.
  if (bound.load == S_OK) {
    EXPECT_EQ(outcome.save, S_OK);
  }
  EXPECT_EQ(outcome.unload, S_OK);
  EXPECT_GE(outcome.objects, bound.expected_objects * units);
  EXPECT_LE(outcome.seconds, second_bound);
  if (!kSanitized) {
    EXPECT_LE(outcome.peak_growth_kib * 1024.0, byte_bound);
  }
}

INSTANTIATE_TEST_SUITE_P(HostileShapes, ResourceBoundsTest, ::testing::ValuesIn(kBounds),
                         [](const ::testing::TestParamInfo<Bound>& param) {
                           return std::string(param.param.shape);
                         });

TEST(HostileShapesTest, EveryShapeHasABound) {
  for (std::size_t i = 0; i < kHostileShapeCount; ++i) {
    bool found = false;
    for (const Bound& bound : kBounds)
      found = found || kHostileShapes[i].name == std::string(bound.shape);
    EXPECT_TRUE(found) << kHostileShapes[i].name;
  }
}

}  // namespace
}  // namespace zeltest
