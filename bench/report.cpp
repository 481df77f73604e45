/*
 * Turns the figures of one run into Markdown tables on a stream and, separately, into plain rows
 * of numbers for plotting. A warm figure is found by rebuilding the name its benchmark was
 * registered under, such as label/load/store; fresh-process figures and instruction counts come
 * straight from ReportInput. A missing figure becomes an empty optional that passes through the
 * ratio and text helpers, so a partial run still prints, with dashes or "not measured" in the
 * gaps. The sections run in a fixed order and share nothing but the input and the stream. All
 * measuring must be over before PrintReport is called, since it only reads results.
 */
#include "bench/report.h"

#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <pugixml.hpp>

#include "bench/finder_benchmarks.h"
#include "bench/floors.h"

namespace zelbench {
namespace {

using Figure = std::optional<double>;

// Targets of docs/performance.md.
constexpr double kFreshLoadRatio = 2.0;
// Limits on a ratio are upper bounds on store divided by floor, and a value equal to the limit
// still meets it.
constexpr double kWarmLoadRatio = 3.0;
constexpr double kLoadInstructionRatio = 2.0;
constexpr double kSaveRatio = 2.5;
constexpr double kKeptBytesPerObject = 250;
constexpr double kKeptToFiles = 1.2;
constexpr double kPeakToLargestFile = 4.0;
// Limits on time are in seconds, like the figures they are compared with. The target texts of
// ValueTable and FinderTable ("≤ 20 ns", "≤ 100 ns") are written out by hand, so a change here
// must be made there too.
constexpr double kValueCallSeconds = 20e-9;
// The object finder (bench/finder_benchmarks.h).
constexpr double kFindByIdSeconds = 100e-9;
// The one lower bound among the targets: its row passes at_least to FinderRow, which turns the
// comparison round.
constexpr double kScanObjectsPerSecond = 20e6;
constexpr double kReferrersSeconds = 50e-3;
constexpr double kBytesPerResult = 16;
// Time or memory per object may grow by at most this factor over any
// smaller size for the growth to count as linear.
constexpr double kLinearGrowth = 1.5;

// The format must take exactly one double. Text beyond 63 bytes is cut off, and "µ", "×" and "≤"
// count as more than one byte each.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The unit is chosen before rounding: 25e-6 s prints as "25.00 µs", while 999.96e-9 s is still
// below the first bound and prints as "1000.0 ns".
std::string Time(Figure seconds) {
  if (!seconds) return "—";
  double s = *seconds;
  if (s < 1e-6) return Format("%.1f ns", s * 1e9);
  if (s < 1e-3) return Format("%.2f µs", s * 1e6);
  if (s < 1) return Format("%.2f ms", s * 1e3);
  return Format("%.3f s", s);
}

std::string Bytes(Figure bytes) {
  if (!bytes) return "—";
  double b = *bytes;
  if (std::fabs(b) < 10 * 1024) return Format("%.0f B", b);
  if (std::fabs(b) < 10 * 1024 * 1024) return Format("%.1f KiB", b / 1024);
  return Format("%.1f MiB", b / (1024 * 1024));
}

// Steps are decimal here, unlike in Bytes: 2500000 prints as "2.5 M", and anything below a million
// is written in full.
std::string Count(Figure value) {
  if (!value) return "—";
  if (*value >= 1e9) return Format("%.2f G", *value / 1e9);
  if (*value >= 1e6) return Format("%.1f M", *value / 1e6);
  return Format("%.0f", *value);
}

// Empty when either side is missing or the floor is not above zero, which also keeps a division by
// zero out of the table. The numerator may be negative, as the memory difference in MainTable can
// be.
Figure Ratio(Figure a, Figure b) {
  if (!a || !b || *b <= 0) return std::nullopt;
  return *a / *b;
}

std::string RatioText(Figure ratio) { return ratio ? Format("%.2f×", *ratio) : "—"; }

// Judges the unrounded value, so a ratio of 2.004 against a limit of 2.0 shows as "2.00×" and is
// still missed.
std::string Verdict(Figure value, double limit) {
  if (!value) return "not measured";
  return *value <= limit ? "met" : "**missed**";
}

// FreshFigures start at zero, so the measured flag is what tells a real zero from a task that was
// not run. This helper and the two after it turn that flag into an empty Figure.
Figure Fresh(const FreshFigures& figures) {
  return figures.measured ? Figure(figures.seconds) : std::nullopt;
}
Figure Kept(const FreshFigures& figures) {
  return figures.measured ? Figure(figures.heap_kept) : std::nullopt;
}
Figure Peak(const FreshFigures& figures) {
  return figures.measured ? Figure(figures.peak) : std::nullopt;
}

// Tasks are keyed by bare names such as "load", without the size label that benchmark names carry.
// With no counts in the map, each lookup is empty and the row shows dashes.
Figure Instructions(const ReportInput& input, const std::string& task) {
  auto found = input.instructions.find(task);
  return found == input.instructions.end() ? std::nullopt : Figure(found->second);
}

// Keeps references to the input and the stream, not copies, so both must outlive the object.
class Report {
 public:
  Report(const ReportInput& input, std::ostream& out) : in_(input), out_(out) {}

  // Each section that prints ends with an empty line, without which Markdown would take the next
  // section's text as part of the table before it.
  void Print() {
    Header();
    MainTable();
    ValueTable();
    FinderTable();
    ScalingTable();
    WorstCaseTable();
    Machine();
  }

 private:
  // These lookups dereference results without a test, so the caller must have set it; its default
  // is nullptr.
  Figure Seconds(const std::string& name) const { return in_.results->Seconds(name); }
  Figure CpuSeconds(const std::string& name) const { return in_.results->CpuSeconds(name); }
  // Empty both when the benchmark did not run and when it ran without setting that counter.
  Figure Counter(const std::string& name, const std::string& counter) const {
    const BenchmarkResult* result = in_.results->Find(name);
    if (!result) return std::nullopt;
    auto found = result->counters.find(counter);
    return found == result->counters.end() ? std::nullopt : Figure(found->second);
  }
  // With the label "n=1000", "load/store" becomes "n=1000/load/store". The result must match the
  // registered name letter for letter: a misspelt one shows up as a dash, not as an error.
  std::string Ref(const std::string& measurement) const {
    return in_.reference_label + "/" + measurement;
  }

  void Row(const std::string& what, const std::string& store, const std::string& floor,
           Figure ratio, const std::string& target, const std::string& result) {
    out_ << "| " << what << " | " << store << " | " << floor << " | " << RatioText(ratio) << " | "
         << target << " | " << result << " |\n";
  }
  // A limit of 0 means the row has no target: the ratio is still shown, but target and result are
  // dashes.
  void TimedRow(const std::string& what, Figure store, Figure floor, double limit) {
    Figure ratio = Ratio(store, floor);
    Row(what, Time(store), Time(floor), ratio, limit > 0 ? Format("≤ %.1f×", limit) : "—",
        limit > 0 ? Verdict(ratio, limit) : "—");
  }
  // An empty floor_task marks work that has no countable floor. Such a row needs a limit of 0,
  // because its ratio is always empty and any other limit would print "not measured".
  void InstructionRow(const std::string& what, const std::string& store_task,
                      const std::string& floor_task, double limit) {
    Figure store = Instructions(in_, store_task);
    Figure floor = floor_task.empty() ? std::nullopt : Instructions(in_, floor_task);
    Figure ratio = Ratio(store, floor);
    Row(what, Count(store), floor_task.empty() ? "— (in the kernel)" : Count(floor), ratio,
        limit > 0 ? Format("≤ %.1f×", limit) : "—", limit > 0 ? Verdict(ratio, limit) : "—");
  }

  void Header() {
    const StoreFiles& files = in_.reference;
    std::vector<std::string> classes = files.class_paths;
    out_ << "Reference shape: " << files.shape.Describe() << ".\n";
    out_ << "Persistent store: index " << Bytes(double(TotalSize({files.index_path}))) << ", "
         << classes.size() << " class files of " << Bytes(double(TotalSize(classes)))
         << " (largest " << Bytes(double(LargestSize(classes))) << "); temporary store file "
         << Bytes(double(TotalSize({files.temporary_path}))) << ".\n";
    // The 1.5 s, the 100 MiB and the three iterations repeat kMinSeconds, kLargeStoreBytes and
    // StoreSideIterations of the store benchmarks. The text does not follow those constants, so
    // they have to be changed together.
    out_ << "Warm times are the fastest of Google Benchmark's iterations, after an untimed "
            "warm-up run (at least 1.5 s of iterations; three for stores of 100 MiB or more); "
            "fresh-process times are the median of five processes; "
            "instruction counts (callgrind, Ir) are of one warm run at "
         << in_.instructions_objects
         << " objects of the same shape (a plain write's work is in the kernel, which callgrind "
            "does not count). \"no fsync\" means fsync returned at once: the store's writer "
            "always syncs each file and its directory. Every save and write iteration starts "
            "with the page cache written back (sync, untimed).\n\n";
  }

  void MainTable() {
    // The counts may be taken at another size than the reference store, so each instruction row
    // names its own number of objects.
    const std::string ir_at = " (Ir, " + std::to_string(in_.instructions_objects) + " objects)";
    out_ << "| Measurement | Store | Floor | Ratio | Target | Result |\n";
    out_ << "|---|---|---|---|---|---|\n";
    TimedRow("Open, index only, warm (vs pugixml parse of the index)", Seconds(Ref("open/store")),
             Seconds(Ref("open/parse")), 0);
    TimedRow("Full load, fresh process (vs parse of all files)", Fresh(in_.load), Fresh(in_.parse),
             kFreshLoadRatio);
    TimedRow("Full load, warm", Seconds(Ref("load/store")), Seconds(Ref("load/parse")),
             kWarmLoadRatio);
    InstructionRow("Full load, warm" + ir_at, "load", "parse", kLoadInstructionRatio);
    // Names ending in "-sync" exist only when the save_sync group was registered; otherwise this
    // row prints dashes.
    TimedRow("Save, every class changed, fsync (vs one write + fsync per file)",
             Seconds(Ref("save/store-sync")), Seconds(Ref("save/write-sync")), 0);
    TimedRow("Save, every class changed, no fsync (vs one write per file)",
             Seconds(Ref("save/store")), Seconds(Ref("save/write")), kSaveRatio);
    TimedRow("Save, no fsync, CPU time (user and system)", CpuSeconds(Ref("save/store")),
             CpuSeconds(Ref("save/write")), 0);
    InstructionRow("Save, no fsync" + ir_at, "save", "", 0);
    TimedRow("Temporary load, fresh process (vs parse of its file)", Fresh(in_.temp_load),
             Fresh(in_.temp_parse), kFreshLoadRatio);
    TimedRow("Temporary load, warm", Seconds(Ref("temp-load/store")),
             Seconds(Ref("temp-load/parse")), kWarmLoadRatio);
    InstructionRow("Temporary load, warm" + ir_at, "temp-load", "temp-parse",
                   kLoadInstructionRatio);
    TimedRow("Temporary save, fsync (vs one write + fsync)", Seconds(Ref("temp-save/store-sync")),
             Seconds(Ref("temp-save/write-sync")), 0);
    TimedRow("Temporary save, no fsync (vs one write)", Seconds(Ref("temp-save/store")),
             Seconds(Ref("temp-save/write")), kSaveRatio);
    TimedRow("Temporary save, no fsync, CPU time (user and system)",
             CpuSeconds(Ref("temp-save/store")), CpuSeconds(Ref("temp-save/write")), 0);
    InstructionRow("Temporary save, no fsync" + ir_at, "temp-save", "", 0);

    // From here on the rows are about memory, and each picks its own divisor: the number of
    // objects, all persistent files together, the largest class file, or the temporary file.
    const double objects = double(in_.reference.shape.TotalObjects());
    const std::vector<std::string> paths = in_.reference.PersistentPaths();
    const double files = double(TotalSize(paths));
    const double largest = double(LargestSize(in_.reference.class_paths));
    Figure kept = Kept(in_.load);
    Figure per_object = kept ? Figure(*kept / objects) : std::nullopt;
    // The target is an absolute size, so the ratio column stays empty and the bytes themselves are
    // judged: 25,000,000 bytes kept for 100,000 objects is 250 B each and just meets it.
    Row("Memory kept after full load, per object", Bytes(per_object), "—", std::nullopt,
        Format("≤ %.0f B", kKeptBytesPerObject),
        per_object ? (*per_object <= kKeptBytesPerObject ? "met" : "**missed**") : "—");
    Row("Memory kept after full load (vs the files' size)", Bytes(kept), Bytes(files),
        Ratio(kept, files), Format("≤ %.1f×", kKeptToFiles),
        Verdict(Ratio(kept, files), kKeptToFiles));
    Figure peak = Peak(in_.load);
    Row("Peak memory during full load (vs the largest class file)", Bytes(peak), Bytes(largest),
        Ratio(peak, largest), Format("≤ %.1f×", kPeakToLargestFile),
        Verdict(Ratio(peak, largest), kPeakToLargestFile));
    // The peak is growth of the resident set and the kept figure growth of the heap, two different
    // measures, so the difference can fall below zero. With a peak of 30 MiB, 18 MiB kept and a
    // largest file of 6 MiB, the row above shows 5.00× and is missed, and this one shows 12.0 MiB
    // and 2.00×.
    Figure transient = peak && kept ? Figure(*peak - *kept) : std::nullopt;
    Row("… of which not kept after the load (vs the largest class file)", Bytes(transient),
        Bytes(largest), Ratio(transient, largest), "—", "—");
    Figure parse_peak = Peak(in_.parse);
    Row("Peak memory of the pugixml parse of the same files (vs the largest class file)",
        Bytes(parse_peak), Bytes(largest), Ratio(parse_peak, largest), "—", "—");
    Figure temp_kept = Kept(in_.temp_load);
    const double temp_file = double(TotalSize({in_.reference.temporary_path}));
    Row("Temporary store: memory kept after load (vs its file)", Bytes(temp_kept), Bytes(temp_file),
        Ratio(temp_kept, temp_file), "—", "—");
    Figure temp_peak = Peak(in_.temp_load);
    Row("Temporary store: peak memory during load (vs its file)", Bytes(temp_peak),
        Bytes(temp_file), Ratio(temp_peak, temp_file), "—", "—");
    out_ << "\n";
  }

  void ValueTable() {
    static const char* const kCalls[] = {"GetI32", "SetI32", "GetString", "GetReference",
                                         "EnumAttributes"};
    out_ << "Value operations through IzelObject, per call (last attribute of its type in the "
            "object's list; strings freed and objects released as a caller must):\n\n";
    out_ << "| Call | persistent, 5 attributes | persistent, 50 | temporary, 5 | temporary, 50 "
            "| Target (5 attributes) | Result |\n";
    out_ << "|---|---|---|---|---|---|---|\n";
    for (const char* call : kCalls) {
      // These names carry no size label: the call gives, for example, "value/persistent/5/GetI32".
      auto name = [&](const char* store, int attributes) {
        return std::string("value/") + store + "/" + std::to_string(attributes) + "/" + call;
      };
      Figure p5 = Seconds(name("persistent", 5));
      Figure t5 = Seconds(name("temporary", 5));
      const bool targeted = std::string(call) != "EnumAttributes";
      std::string result = "—";
      if (targeted) {
        if (!p5 || !t5) {
          result = "not measured";
        } else {
          // The slower of the two stores decides: 12 ns persistent and 25 ns temporary is a miss.
          // The figures for 50 attributes are shown but not judged.
          result = std::max(*p5, *t5) <= kValueCallSeconds ? "met" : "**missed**";
        }
      }
      out_ << "| " << call << " | " << Time(p5) << " | " << Time(Seconds(name("persistent", 50)))
           << " | " << Time(t5) << " | " << Time(Seconds(name("temporary", 50))) << " | "
           << (targeted ? "≤ 20 ns" : "—") << " | " << result << " |\n";
    }
    out_ << "\n";
  }

  // The object finder on the loaded reference store and, with --large, at
  // 1000000 objects, beside the full load of the same run; the targets hold
  // for every size measured.
  void FinderTable() {
    // The reference store always has the first column. The test on the label keeps it from getting
    // a second one when it is itself of kFinderObjects objects.
    std::vector<std::string> labels{in_.reference_label};
    for (const SizeRun& run : in_.sizes) {
      if (run.label != in_.reference_label && run.files.shape.TotalObjects() == kFinderObjects) {
        labels.push_back(run.label);
      }
    }
    out_ << "Finding objects on the fully loaded store (IzelObjectFinder; the scan is a "
            "whole-store query with one F64 predicate that about half the objects meet, on "
            "one core):\n\n";
    out_ << "| Measurement |";
    for (const std::string& label : labels) out_ << " " << label << " |";
    // The separator must have as many cells as the heading, the number of labels plus three: one
    // for the measurement here, one per label in the loop, and two for target and result. Two
    // labels make five.
    out_ << " Target | Result |\n|---|";
    for (std::size_t i = 0; i < labels.size(); ++i) out_ << "---|";
    out_ << "---|---|\n";
    FinderRow(labels, "Full load, warm (the same run)", "load/store", "", 0, false, "—");
    FinderRow(labels, "Object by id after load, per call", "find/by-id", "", kFindByIdSeconds,
              false, "≤ 100 ns");
    FinderRow(labels, "… the same objects through pointers kept beforehand (floor)",
              "find/by-id-floor", "", 0, false, "—");
    FinderRow(labels, "Scan with one numeric predicate, objects per second", "find/scan",
              "objects_per_second", kScanObjectsPerSecond, true, "≥ 20 M");
    FinderRow(labels, "Who names an object", "find/referrers", "", kReferrersSeconds, false,
              "≤ 50 ms");
    FinderRow(labels, "Heap kept per result of a query", "find/results", "bytes_per_result",
              kBytesPerResult, false, "≤ 16 B");
    out_ << "\n";
  }

  // One row of FinderTable: the time of measurement (or its counter) for
  // each label, and whether every one meets limit (is at most limit, or at
  // least limit when at_least; no verdict for a limit of 0).
  void FinderRow(const std::vector<std::string>& labels, const std::string& what,
                 const std::string& measurement, const std::string& counter, double limit,
                 bool at_least, const std::string& target) {
    out_ << "| " << what << " |";
    bool measured = true;
    bool met = true;
    for (const std::string& label : labels) {
      const std::string name = label + "/" + measurement;
      Figure figure = counter.empty() ? Seconds(name) : Counter(name, counter);
      // The counter's name picks the unit: none means a time, objects_per_second is shown in
      // millions, and any other is taken as bytes, so a counter in another unit needs a branch of
      // its own. Bytes are rounded before they are judged: 16.04 becomes 16.0 and meets a limit of
      // 16, while 16.06 becomes 16.1 and misses.
      if (counter.empty()) {
        out_ << " " << Time(figure) << " |";
      } else if (counter == "objects_per_second") {
        out_ << " " << (figure ? Format("%.1f M", *figure / 1e6) : std::string("—")) << " |";
      } else {
        // Bytes are judged as shown, to a tenth: the ids' one block carries
        // a header of its own, a few millionths of a byte per result.
        if (figure) figure = std::round(*figure * 10) / 10;
        out_ << " " << (figure ? Format("%.1f B", *figure) : std::string("—")) << " |";
      }
      if (!figure) {
        measured = false;
      } else {
        met = met && (at_least ? *figure >= limit : *figure <= limit);
      }
    }
    // The order of the tests matters: a row without a limit never gets a verdict, and one missing
    // label makes the whole row "not measured", even if another label has already missed the
    // limit.
    const std::string result =
        limit <= 0 ? "—" : (!measured ? "not measured" : (met ? "met" : "**missed**"));
    out_ << " " << target << " | " << result << " |\n";
  }

  // Per-object figure of a size; nullopt when not measured.
  Figure PerObject(const SizeRun& size, Figure total) const {
    if (!total) return std::nullopt;
    return *total / double(size.files.shape.TotalObjects());
  }

  // The largest factor by which a per-object figure grows over any smaller
  // size, and the sizes where it does.
  std::string Growth(const std::vector<Figure>& per_object, bool* linear) const {
    // Each figure is compared with the smallest one before it, not with its neighbour, so that
    // slow creep is seen: 1.0, 1.3, 1.6 grows by only 1.30 and 1.23 per step, but by 1.60 in all,
    // which is not linear. The sizes must be in ascending order for "before" to mean "smaller".
    double worst = 0;
    std::size_t at = 0;
    std::optional<double> smallest;
    for (std::size_t i = 0; i < per_object.size(); ++i) {
      // A missing size is skipped but keeps its place, because the index is used again below to
      // look up the size in in_.sizes.
      if (!per_object[i]) continue;
      if (smallest && *smallest > 0) {
        double growth = *per_object[i] / *smallest;
        if (growth > worst) {
          worst = growth;
          at = i;
        }
      }
      smallest = smallest ? std::min(*smallest, *per_object[i]) : *per_object[i];
    }
    // Stays 0 when fewer than two sizes have a figure, as there is nothing to compare;
    // ScalingTable recognises the dash. A figure that only falls, say from 2.0 to 1.0, is still
    // reported, as "0.50×".
    if (worst == 0) {
      *linear = true;
      return "—";
    }
    *linear = worst <= kLinearGrowth;
    return Format("%.2f×", worst) + " at " +
           std::to_string(in_.sizes[at].files.shape.TotalObjects());
  }

  void ScalingTable() {
    out_ << "Scaling (reference shape, five classes; time per object in µs, memory per object "
            "in bytes; load and save warm, \"fresh\" in a new process):\n\n";
    out_ << "| Objects | load | parse | ratio | fresh load | fresh parse | save | write | "
            "temp load | temp parse | temp save | temp write | kept B/object | peak |\n";
    out_ << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    struct Column {
      const char* name;
      std::vector<Figure> values;
    };
    // The order is tied to the indices used in the loop below, so a column added or moved here
    // must be moved there as well.
    std::vector<Column> columns = {{"full load, warm", {}}, {"full load, fresh", {}},
                                   {"save, no fsync", {}},  {"temporary load, warm", {}},
                                   {"temporary save", {}},  {"memory kept", {}}};
    auto us = [](Figure f) { return f ? Format("%.3f", *f * 1e6) : std::string("—"); };
    for (const SizeRun& size : in_.sizes) {
      // The table prints real time through per, while growth is judged on cpu_per for the warm
      // columns. A row can therefore show a jump that the growth table does not.
      auto per = [&](const std::string& measurement) {
        return PerObject(size, Seconds(size.label + "/" + measurement));
      };
      auto cpu_per = [&](const std::string& measurement) {
        return PerObject(size, CpuSeconds(size.label + "/" + measurement));
      };
      Figure load = per("load/store");
      Figure parse = per("load/parse");
      Figure fresh_load = PerObject(size, Fresh(size.load));
      Figure fresh_parse = PerObject(size, Fresh(size.parse));
      Figure save = per("save/store");
      Figure temp_load = per("temp-load/store");
      Figure temp_save = per("temp-save/store");
      Figure kept = PerObject(size, Kept(size.load));
      Figure peak = Peak(size.load);
      out_ << "| " << size.files.shape.TotalObjects() << " | " << us(load) << " | " << us(parse)
           << " | " << RatioText(Ratio(load, parse)) << " | " << us(fresh_load) << " | "
           << us(fresh_parse) << " | " << us(save) << " | " << us(per("save/write")) << " | "
           << us(temp_load) << " | " << us(per("temp-load/parse")) << " | " << us(temp_save)
           << " | " << us(per("temp-save/write")) << " | " << (kept ? Format("%.0f", *kept) : "—")
           << " | " << Bytes(peak) << " |\n";
      // Pushed for each size even when empty: Growth relies on entry i belonging to in_.sizes[i].
      columns[0].values.push_back(cpu_per("load/store"));
      columns[1].values.push_back(fresh_load);
      columns[2].values.push_back(cpu_per("save/store"));
      columns[3].values.push_back(cpu_per("temp-load/store"));
      columns[4].values.push_back(cpu_per("temp-save/store"));
      columns[5].values.push_back(kept);
    }
    out_ << "\nGrowth: the largest factor by which a per-object figure exceeds its value at any "
            "smaller size (linear: ≤ "
         << Format("%.1f", kLinearGrowth)
         << "×), judged on the CPU time of the fastest warm iteration (the disk and the other "
            "work of the machine add only to the real time) and on the median of the fresh "
            "processes.\n\n";
    out_ << "| Figure per object | Largest growth | Result |\n|---|---|---|\n";
    for (const Column& column : columns) {
      bool linear = true;
      std::string growth = Growth(column.values, &linear);
      // The dash is tested first because Growth also sets linear to true when it had nothing to
      // compare.
      out_ << "| " << column.name << " | " << growth << " | "
           << (growth == "—" ? "not measured"
               : linear      ? "linear"
                             : "**not linear**")
           << " |\n";
    }
    out_ << "\n";
  }

  void WorstCaseTable() {
    // Returns before the heading, so that a run without worst cases leaves no empty table.
    if (in_.worst_cases.empty()) return;
    out_ << "Worst cases (warm):\n\n";
    out_ << "| Case | Measurement | Store | Floor | Ratio |\n|---|---|---|---|---|\n";
    for (const WorstCase& wc : in_.worst_cases) {
      const std::string head = wc.title + " — " + wc.files.shape.Describe();
      // A case need not have run each measurement, so a row without a store figure is left out
      // here rather than filled with dashes. An empty floor name means there is nothing to compare
      // with.
      auto row = [&](const std::string& what, const std::string& store, const std::string& floor) {
        Figure s = Seconds(wc.label + "/" + store);
        Figure f = floor.empty() ? std::nullopt : Seconds(wc.label + "/" + floor);
        if (!s) return;
        out_ << "| " << head << " | " << what << " | " << Time(s) << " | "
             << (floor.empty() ? "—" : Time(f)) << " | " << RatioText(Ratio(s, f)) << " |\n";
      };
      row("open, index only", "open/store", "open/parse");
      row("full load", "load/store", "load/parse");
      row("save, no fsync", "save/store", "save/write");
      row("temporary load", "temp-load/store", "temp-load/parse");
      row("temporary save, no fsync", "temp-save/store", "temp-save/write");
      row("GetNextNeoID, per call", "next-neo-id", "");
      row("GetNextAttributeID, per call", "next-attribute-id", "");
      // The time covers one pass over all references, so it is divided by the number followed: 3
      // ms for 60,000 references gives "50.0 ns" per reference.
      if (Figure follow = Seconds(wc.label + "/refs/follow")) {
        Figure references = Counter(wc.label + "/refs/follow", "references");
        out_ << "| " << head << " | follow every reference once after load | " << Time(follow)
             << " (" << (references ? Time(*follow / *references) : "—")
             << " per reference) | — | — |\n";
      }
    }
    out_ << "\n";
  }

  void Machine() {
    std::string cpu = "unknown";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test. The first match is enough, and "unknown" stays if no line has that
      // prefix.
      if (line.rfind("model name", 0) == 0) {
        cpu = line.substr(line.find(':') + 2);
        break;
      }
    }
    std::string memory = "unknown";
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
      if (line.rfind("MemTotal:", 0) == 0) {
        // The number follows the nine characters of "MemTotal:" and is in units of 1024 bytes;
        // stod skips the blanks before it and stops at the unit. 16384000 kB prints as "16000.0
        // MiB".
        memory = Bytes(std::stod(line.substr(9)) * 1024);
        break;
      }
    }
    utsname system{};
    uname(&system);
    struct statfs fs {};
    std::string fs_type = "unknown";
    if (statfs(in_.data_directory.c_str(), &fs) == 0) {
      // The cast makes the comparison unsigned, since a value such as 0x9123683E does not fit a
      // signed 32-bit type.
      switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53:
          fs_type = "ext4";
          break;
        case 0x01021994:
          fs_type = "tmpfs";
          break;
        case 0x9123683E:
          fs_type = "btrfs";
          break;
        case 0x58465342:
          fs_type = "xfs";
          break;
        case 0x794C7630:
          fs_type = "overlayfs";
          break;
        // A file system not listed is reported by its number. The buffer fits the longest case
        // exactly: 7 characters of "type 0x", 16 hex digits and the closing zero make 24.
        default: {
          char hex[24];
          std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
          fs_type = hex;
        }
      }
    }
    // LoadAverage is read here, while the report is being printed, so PrintReport has to run right
    // after the measurements for "after it" to hold.
    out_ << "Machine: " << cpu << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores online, "
         << memory << " of memory; " << system.sysname << " " << system.release << "; compiler "
#if defined(__clang__)
         << "clang "
#else
         << "g++ "
#endif
         << __VERSION__ << "; pugixml " << PUGIXML_VERSION << "; files on " << fs_type << " ("
         << in_.data_directory << "). Load average " << in_.load_average_before
         << " before the run, " << LoadAverage()
         << " after it. Whole run: " << Format("%.0f", in_.elapsed_seconds) << " s.\n";
  }

  const ReportInput& in_;
  std::ostream& out_;
};

}  // namespace

void PrintReport(const ReportInput& input, std::ostream& out) { Report(input, out).Print(); }

// Reads the first three fields and ignores the rest of the line. If the file cannot be read, the
// strings stay empty and the result is "unknown".
std::string LoadAverage() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one, five, fifteen;
  loadavg >> one >> five >> fifteen;
  return one.empty() ? "unknown" : one + " " + five + " " + fifteen;
}

// Replaces whatever the file at path held. The values must stay in the order of the heading line,
// since they are told apart by position alone.
void WritePlotData(const ReportInput& input, const std::string& path) {
  std::ofstream out(path);
  out << "# objects load parse save write temp_load temp_parse temp_save temp_write "
         "fresh_load fresh_parse kept_bytes (µs per object; bytes per object)\n";
  for (const SizeRun& size : input.sizes) {
    const double objects = double(size.files.shape.TotalObjects());
    // A missing figure is written as NaN so that later values keep their column. 0.0042 s for 1000
    // objects gives "4.200000".
    auto us = [&](Figure seconds) {
      return seconds ? Format("%.6f", *seconds / objects * 1e6) : std::string("NaN");
    };
    auto warm = [&](const std::string& measurement) {
      return us(input.results->Seconds(size.label + "/" + measurement));
    };
    out << size.files.shape.TotalObjects() << " " << warm("load/store") << " " << warm("load/parse")
        << " " << warm("save/store") << " " << warm("save/write") << " " << warm("temp-load/store")
        << " " << warm("temp-load/parse") << " " << warm("temp-save/store") << " "
        << warm("temp-save/write") << " " << us(Fresh(size.load)) << " " << us(Fresh(size.parse))
        << " " << (size.load.measured ? Format("%.1f", size.load.heap_kept / objects) : "NaN")
        << "\n";
  }
}

}  // namespace zelbench
