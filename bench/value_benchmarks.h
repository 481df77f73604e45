// Google Benchmark registrations of single value operations through
// IzelObject, on an object of a persistent store (owned by a class, as
// loaded objects are) and on an object of a temporary store, with 5 and
// with 50 value attributes:
//
//   value/<persistent|temporary>/<attributes>/<GetI32|SetI32|GetString|
//       GetStringU16|GetStringUtf8|GetReference|EnumAttributes>
//   value/<persistent|temporary>/<attributes>/layer/<GetI32|SetI32|
//       GetStringU16|GetStringUtf8|GetReference|EnumAttributes>
//   value/persistent/<attributes>/layer/GetI32ByName
//
// The layer/ rows make the same calls through the client layer (zel::Object),
// in the same run. A layer call hands out C++ values, so its string rows
// stand beside the raw rows that make the same values: GetStringU16 copies
// the string into a std::u16string, GetStringUtf8 converts it to UTF-8;
// EnumAttributes makes the range of Values() and drops it.
//
// Each call works on the last attribute of its type in the object's list;
// GetString frees the string, GetReference and EnumAttributes release what
// they hand out, as a caller must. The object lives among 10,000 others of
// its store, which is made on first use and kept until
// ReleaseValueFixtures. Used on the benchmark's thread.
#pragma once

namespace zelbench {

void RegisterValueBenchmarks();
// Releases the stores the value benchmarks made.
void ReleaseValueFixtures();

}  // namespace zelbench
