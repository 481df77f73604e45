#include "fuzz/call_program.h"

#include <bit>
#include <limits>

namespace zelfuzz {
namespace {

// The input, read from the front; 0 once it has run out.
class ByteSource {
 public:
  explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}
  bool Done() const { return at_ >= bytes_.size(); }
  std::uint8_t Byte() { return Done() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  // The high half first (two reads in one expression would come in an
  // order that differs between compilers).
  std::uint64_t U64() {
    const std::uint64_t high = U32();
    return high << 32 | U32();
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The pieces texts are made of: ASCII that markup escapes, the white space
// that files must keep, characters above U+007F (one of them outside the
// basic plane), and characters the files cannot carry (a C0 control, an
// unpaired surrogate, U+FFFF), which names refuse and other texts read back
// as U+FFFD. "/" and "." make names that cannot name a class file, "]]>"
// ends a CDATA section of the temporary file.
constexpr std::u16string_view kPieces[] = {
    u"a",      u"b",      u"Z",          u"7",      u" ",    u"&",      u"<",
    u">",      u"\"",     u"'",          u"\t",     u"\n",   u"\r",     u"\u00E9",
    u"\u20AC", u"\u4E2D", u"\U0001F600", u"\uFFFD", u"\x01", u"\xD800", u"\uFFFF",
    u"/",      u".",      u"]]>",        u"\u0085", u"\x7F", u"ab",     u"xyz",
};

std::u16string Text(ByteSource& in) {
  std::u16string text;
  const int length = in.Byte() % 8;
  for (int i = 0; i < length; ++i) text += kPieces[in.Byte() % std::size(kPieces)];
  return text;
}

// Mostly small numbers near 0, sometimes any 32 bits.
std::uint32_t Number(ByteSource& in) {
  const std::uint8_t choice = in.Byte();
  return choice < 224 ? static_cast<std::uint32_t>(choice) - 112 : in.U32();
}

constexpr double kDoubles[] = {0.0,
                               -0.0,
                               1.5,
                               -2.25,
                               0.1,
                               1e300,
                               5e-324,
                               std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(),
                               123456789.0};

double Double(ByteSource& in) {
  const std::uint8_t choice = in.Byte();
  if (choice < 200) return kDoubles[choice % std::size(kDoubles)];
  return std::bit_cast<double>(in.U64());
}

ValueSeed Seed(ByteSource& in) {
  ValueSeed seed;
  const std::uint8_t type = in.Byte();
  seed.type = type < 192 ? 0 : static_cast<std::uint8_t>(type % 14);
  seed.count = in.Byte() % 5;
  for (int i = 0; i < (seed.count == 0 ? 1 : seed.count); ++i) {
    seed.numbers.push_back(Number(in));
    seed.texts.push_back(Text(in));
    seed.doubles.push_back(Double(in));
  }
  return seed;
}

}  // namespace

std::vector<Call> DecodeCalls(std::string_view bytes) {
  ByteSource in(bytes);
  std::vector<Call> calls;
  while (!in.Done() && calls.size() < kMaxCalls) {
    Call call;
    call.kind = static_cast<CallKind>(in.Byte() % static_cast<int>(CallKind::kCount));
    call.a = in.Byte();
    call.b = in.Byte();
    call.c = in.Byte();
    switch (call.kind) {
      case CallKind::kDefineClass:
      case CallKind::kDefineAttribute:
      case CallKind::kDefineEnumeration:
      case CallKind::kAddMember:
      case CallKind::kRemoveMember:
      case CallKind::kSetMemberValue:
      case CallKind::kSetGenerator:
      case CallKind::kSetClassDescription:
      case CallKind::kSetMetaDescription:
        call.text = Text(in);
        call.number = static_cast<std::int32_t>(Number(in));
        break;
      case CallKind::kSetVersion:
        call.number = static_cast<std::int32_t>(Number(in));
        break;
      case CallKind::kSetClassValue:
      case CallKind::kSetObjectValue:
      case CallKind::kTempSet:
        call.value = Seed(in);
        break;
      default:
        break;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string DescribeCall(const Call& call) {
  static constexpr const char* kNames[] = {
      "DefineClass",
      "UndefineClass",
      "DefineAttribute",
      "UndefineAttribute",
      "SetClassValue",
      "SetObjectValue",
      "ReadClassValue",
      "ReadObjectValue",
      "CreateObject",
      "ReleaseHandle",
      "RemoveObject",
      "DefineEnumeration",
      "UndefineEnumeration",
      "AddMember",
      "RemoveMember",
      "SetMemberValue",
      "SetVersion",
      "SetGenerator",
      "SetClassDescription",
      "SetMetaDescription",
      "Save",
      "SaveAs",
      "Reload",
      "TempCreate",
      "TempSet",
      "TempRead",
      "TempRemove",
      "TempReload",
  };
  static_assert(std::size(kNames) == static_cast<std::size_t>(CallKind::kCount));
  return std::string(kNames[static_cast<int>(call.kind)]) + "(" + std::to_string(call.a) + ", " +
         std::to_string(call.b) + ", " + std::to_string(call.c) + ")";
}

}  // namespace zelfuzz
