// The input decoder of the store_calls fuzz target: any bytes become a
// program, a sequence of calls on a persistent and a temporary storage.
//
// Every byte string is a valid program. Each call takes the bytes it needs
// from the front of the input, and bytes past the end read as 0, so a cut
// call still decodes. A call names what it acts on by small numbers (a class
// slot, an attribute, a handle slot, an element of a reference value) that
// the runner maps onto what the store holds when the call runs; the values
// to set come as a seed from which the runner builds a value of whatever
// type the attribute has. Plain data; no state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelfuzz {

enum class CallKind : std::uint8_t {
  // The persistent storage.
  kDefineClass,
  kUndefineClass,
  kDefineAttribute,
  kUndefineAttribute,
  kSetClassValue,
  kSetObjectValue,
  kReadClassValue,
  kReadObjectValue,
  kCreateObject,
  kReleaseHandle,
  kRemoveObject,
  kDefineEnumeration,
  kUndefineEnumeration,
  kAddMember,
  kRemoveMember,
  kSetMemberValue,
  kSetVersion,
  kSetGenerator,
  kSetClassDescription,
  kSetMetaDescription,
  kSave,
  kSaveAs,
  kReload,
  // The temporary storage.
  kTempCreate,
  kTempSet,
  kTempRead,
  kTempRemove,
  kTempReload,
  kCount,
};

// What a value is built from. type 0 asks for the attribute's own type;
// any other number picks a type to try, which may be the wrong one.
// An array has count elements; a scalar takes the first element. Each
// element has a number (integers, GUIDs and the handles that references
// name), a text and a double.
struct ValueSeed {
  std::uint8_t type = 0;
  std::uint8_t count = 0;  // 0 to 4; numbers, texts and doubles hold max(count, 1)
  std::vector<std::uint32_t> numbers;
  std::vector<std::u16string> texts;
  std::vector<double> doubles;
};

struct Call {
  CallKind kind = CallKind::kSave;
  std::uint8_t a = 0, b = 0, c = 0;  // the call's choices; their meaning is the runner's
  std::int32_t number = 0;           // versions, member values
  std::u16string text;               // names and descriptions
  ValueSeed value;
};

// The program of an input, at most kMaxCalls calls.
inline constexpr std::size_t kMaxCalls = 200;
std::vector<Call> DecodeCalls(std::string_view bytes);

// The call's name and choices, for the message of a failed check.
std::string DescribeCall(const Call& call);

}  // namespace zelfuzz
