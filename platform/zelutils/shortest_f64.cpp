// The shortest decimal of a double and its text (shortest_f64.h).
//
// A finite positive double is v = c * 2^q. Every decimal in its rounding
// interval R (the reals that round to v; its ends belong to it when c is
// even) reads back as v. The decimal exponent k is chosen so that R is
// between 1 and 10 units of 10^k wide; then R holds at most one multiple of
// ten units, and if it holds one, that is the shortest decimal (after its
// trailing zeros are dropped). Otherwise the answer is the nearer of the
// two whole units s and s + 1 around v, or s + 1 where s is not in R.
//
// The values compared are v, the ends of R and the candidates, all in
// units of 10^k with two bits of fraction. They are computed as products of
// the binary value and a 126-bit approximation g of a power of ten, rounded
// to odd: the result's lowest bit is set when the product has a fraction,
// so that an exact quarter unit (an end of R falling on a candidate, or v
// halfway between s and s + 1) is told from one only near it. g is at most
// one unit of its last bit above the true power; the error that adds stays
// below the 64 bits of fraction under the result that are looked at, and
// no product that is not exact has a fraction that small (which is what
// the method rests on, and what the tests check across the whole range).
#include "platform/zelutils/shortest_f64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/zelutils/decimal_digits.h"

namespace zelutils {
namespace {

using Uint128 = unsigned __int128;

constexpr int kFractionBits = 52;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << kFractionBits;
constexpr int kExponentBias = 1075;        // q = biased exponent - kExponentBias
constexpr int kMinBinaryExponent = -1074;  // q of the subnormals
constexpr double kExactIntegers = 0x1p53;  // every integer below is a double

// The powers 10^e of the table: e = -k runs from the largest doubles' to
// the smallest subnormals'.
constexpr int kMinPower = -292;
constexpr int kMaxPower = 324;

// floor(e * log2(10)), floor(q * log10(2)) and floor(q * log10(3/4)); the
// integer forms are exact over far more than the exponents of a double (the
// first is checked against the table below when it is built).
constexpr int FloorLog2Pow10(int e) { return (e * 1741647) >> 19; }
constexpr int FloorLog10Pow2(int q) { return (q * 315653) >> 20; }
constexpr int FloorLog10ThreeQuartersPow2(int q) { return (q * 631305 - 261663) >> 21; }

// g = floor(10^e * 2^(125 - FloorLog2Pow10(e))) + 1, in [2^125, 2^126].
struct Power {
  std::uint64_t high;
  std::uint64_t low;
};

// A natural number of 41 limbs of 32 bits, least significant first: just
// enough arithmetic to build the table at compile time.
class BigNumber {
 public:
  static constexpr int kBits = 41 * 32;

  static constexpr BigNumber PowerOfTwo(int exponent) {
    BigNumber number;
    number.limbs_[exponent / 32] = std::uint32_t{1} << (exponent % 32);
    return number;
  }

  constexpr void MultiplyBy10() {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      carry += std::uint64_t{limb} * 10;
      limb = static_cast<std::uint32_t>(carry);
      carry >>= 32;
    }
  }

  // Rounds the quotient down.
  constexpr void DivideBy10() {
    std::uint64_t remainder = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      const std::uint64_t dividend = remainder << 32 | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(dividend / 10);
      remainder = dividend % 10;
    }
  }

  constexpr int BitLength() const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limbs_[i]) return 32 * i + std::bit_width(limbs_[i]);
    }
    return 0;
  }

  // The 64 bits from bit `from` up; those beyond the number are 0.
  constexpr std::uint64_t Bits64(int from) const {
    Uint128 window = 0;
    for (int i = from / 32 + 2; i >= from / 32; --i) {
      window = window << 32 | (i < kLimbs ? limbs_[i] : 0);
    }
    return static_cast<std::uint64_t>(window >> (from % 32));
  }

  // floor(this * 2^(126 - BitLength())) + 1: the top 126 bits, plus one.
  // The number has at least 126 bits.
  constexpr Power Top126PlusOne() const {
    const int from = BitLength() - 126;
    Power power{Bits64(from + 64) & ((std::uint64_t{1} << 62) - 1), Bits64(from)};
    if (++power.low == 0) ++power.high;
    return power;
  }

 private:
  static constexpr int kLimbs = kBits / 32;
  std::array<std::uint32_t, kLimbs> limbs_{};
};

struct PowerTable {
  std::array<Power, kMaxPower - kMinPower + 1> powers{};
  bool exponents_agree = true;  // FloorLog2Pow10 matched every power
};

// 10^e for e >= 0 is kept times 2^128, and 10^e for e < 0 as the quotient
// floor(2^1280 / 10^-e), so that each has more than 126 bits and its top
// bits are exact (the quotient's floor only drops bits below them).
constexpr PowerTable BuildPowerTable() {
  PowerTable table;
  constexpr int kPositiveScale = 128;
  constexpr int kNegativeScale = 1280;
  BigNumber number = BigNumber::PowerOfTwo(kPositiveScale);
  for (int e = 0; e <= kMaxPower; ++e) {
    table.powers[e - kMinPower] = number.Top126PlusOne();
    if (number.BitLength() - 1 - kPositiveScale != FloorLog2Pow10(e)) {
      table.exponents_agree = false;
    }
    number.MultiplyBy10();
  }
  number = BigNumber::PowerOfTwo(kNegativeScale);
  for (int e = -1; e >= kMinPower; --e) {
    number.DivideBy10();
    table.powers[e - kMinPower] = number.Top126PlusOne();
    if (number.BitLength() - 1 - kNegativeScale != FloorLog2Pow10(e)) {
      table.exponents_agree = false;
    }
  }
  return table;
}

constexpr PowerTable kPowerTable = BuildPowerTable();
static_assert(kPowerTable.exponents_agree);

// (power * scaled) / 2^128, rounded to odd from the 64 bits of fraction
// below it (the bits below those are left out, see above).
std::uint64_t MultiplyRoundOdd(const Power& power, std::uint64_t scaled) {
  const Uint128 low = Uint128{power.low} * scaled;
  const Uint128 high = Uint128{power.high} * scaled + (low >> 64);
  return static_cast<std::uint64_t>(high >> 64) | (static_cast<std::uint64_t>(high) != 0);
}

constexpr std::array<std::uint64_t, 20> kPowersOf10 = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

int DigitCount(std::uint64_t value) {
  // bit_width * log10(2) is the count or one less.
  const int estimate = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;
  return estimate + (value >= kPowersOf10[estimate]);
}

// digits * 10^exponent, where digits has `width` digits, or is 10^width
// where rounding up carried into one more; it may end in zeros.
struct Decimal {
  std::uint64_t digits;
  int exponent;
  int width;
};

Decimal ShortestDecimal(std::uint64_t c, int q) {
  // Below a power of two the next double down is half as far away.
  const bool regular = c != kHiddenBit || q == kMinBinaryExponent;
  const int k = regular ? FloorLog10Pow2(q) : FloorLog10ThreeQuartersPow2(q);
  const Power& power = kPowerTable.powers[-k - kMinPower];
  // Quarter ulps, shifted so that the product has the scale of 10^k units
  // with two bits of fraction (a shift of 3 to 6).
  const int shift = q + FloorLog2Pow10(-k) + 3;
  const std::uint64_t quarters = c << 2;
  const std::uint64_t v = MultiplyRoundOdd(power, quarters << shift);
  const std::uint64_t lower = MultiplyRoundOdd(power, (quarters - (regular ? 2 : 1)) << shift);
  const std::uint64_t upper = MultiplyRoundOdd(power, (quarters + 2) << shift);
  // With an odd c the ends of R are not in it. s and the multiple of ten
  // below it are not above v, s + 1 and the multiple above are: each is
  // checked against the end of R on its side only.
  const std::uint64_t open = c & 1;
  const auto not_below = [&](std::uint64_t candidate) { return lower + open <= candidate << 2; };
  const auto not_above = [&](std::uint64_t candidate) { return (candidate << 2) + open <= upper; };

  const std::uint64_t s = v >> 2;
  const std::uint64_t tens = s / 10;
  // R is less than ten units wide, so at most one of these is in it.
  const bool lower_ten_in = not_below(tens * 10);
  const bool upper_ten_in = not_above(tens * 10 + 10);
  // Otherwise the answer is s or s + 1: the nearer to v (the even one at a
  // tie), which R holds, since R reaches at least half a unit beyond v on
  // either side (just half only where v is a whole unit); but at a power
  // of two R reaches only a third of its width below v, and when s is
  // outside it the answer is s + 1.
  const std::uint64_t middle = (s << 2) + 2;
  const bool above = v + (s & 1) > middle || !not_below(s);
  const bool shorter = lower_ten_in || upper_ten_in;
  // A normal double's s is in [2^52, 10 * 2^53), so it has 16 or 17 digits.
  const int width = c >= kHiddenBit ? 16 + (s >= kPowersOf10[16]) : DigitCount(s);
  return {shorter ? 10 * (tens + upper_ten_in) : s + above, k, width};
}

// The two digits of every number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The 17 digits of a value < 10^17, leading zeros included: the first, and
// the next eight and the last eight as the bytes of a word each.
struct SeventeenDigits {
  char first;
  std::uint64_t middle;
  std::uint64_t last;

  [[gnu::always_inline]] explicit SeventeenDigits(std::uint64_t value) {
    constexpr std::uint64_t kEightDigits = 100'000'000;
    constexpr std::uint64_t kSixteenDigits = kEightDigits * kEightDigits;
    const std::uint64_t head = value / kSixteenDigits;
    const std::uint64_t tail = value - head * kSixteenDigits;
    first = static_cast<char>('0' + head);
    middle = EightDigits(tail / kEightDigits);
    last = EightDigits(tail % kEightDigits);
  }

  // The digits without the zeros they end in.
  int SignificantCount() const {
    constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    // The last digits are the high bytes; a '0' is a zero byte here.
    const int last_zeros = std::countl_zero(last ^ kZeros) / 8;
    const int middle_zeros = last_zeros == 8 ? std::countl_zero(middle ^ kZeros) / 8 : 0;
    return 17 - last_zeros - middle_zeros;
  }

  // The digits at out (17 bytes).
  void Put(char* out) const {
    *out = first;
    std::memcpy(out + 1, &middle, 8);
    std::memcpy(out + 9, &last, 8);
  }

  // The digits with a point after the first `point` of them, 1 <= point
  // <= 16, at out (18 bytes).
  void PutWithPoint(char* out, int point) const {
    // The word with the point inserted after its first `before` digits; its
    // last digit is pushed out.
    const auto insert = [](std::uint64_t word, int before) {
      const int bits = 8 * before;
      const std::uint64_t moved = word & (~std::uint64_t{0} << bits);
      return word + moved * 255 + (std::uint64_t{'.'} << bits);  // moved one byte up
    };
    std::uint64_t words[2] = {middle, last};
    if (point <= 8) {
      words[1] = last << 8 | middle >> 56;
      words[0] = insert(middle, point - 1);
    } else {
      words[1] = insert(last, point - 9);
    }
    *out = first;
    std::memcpy(out + 1, words, 16);
    out[17] = static_cast<char>(last >> 56);
  }
};

// The count lowest decimal digits of value at out, leading zeros included.
void PutDigits(char* out, std::uint64_t value, int count) {
  for (; count >= 2; count -= 2) {
    std::memcpy(out + count - 2, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (count) *out = static_cast<char>('0' + value % 10);
}

// The integer c * 2^q, which has count digits, in full (fixed notation
// writes integers exactly, also where the shortest digits end in zeros).
char* PutInteger(char* out, std::uint64_t c, int q, int count) {
  const Uint128 value = q >= 0 ? Uint128{c} << q : Uint128{c >> -q};
  if (count <= 17) {
    SeventeenDigits(static_cast<std::uint64_t>(value) * kPowersOf10[17 - count]).Put(out);
  } else {
    const std::uint64_t tail = kPowersOf10[count - 17];
    SeventeenDigits(static_cast<std::uint64_t>(value / tail)).Put(out);
    PutDigits(out + 17, static_cast<std::uint64_t>(value % tail), count - 17);
  }
  return out + count;
}

char* PutExponent(char* out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  const int count = magnitude >= 100 ? 3 : 2;
  PutDigits(out, static_cast<std::uint64_t>(magnitude), count);
  return out + count;
}

}  // namespace

char* WriteShortestF64(char* out, double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  if (bits >> 63) *out++ = '-';
  bits &= ~(std::uint64_t{1} << 63);
  if (bits == 0) {
    *out = '0';
    return out + 1;
  }
  // An integer below 2^53 is its own shortest text: every integer there is
  // a double, so no other decimal of as few digits reads back to it. Fixed
  // notation is as short as scientific while it ends in at most four zeros.
  const double magnitude = std::bit_cast<double>(bits);
  if (magnitude < kExactIntegers) {
    const auto integer = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(integer) == magnitude && integer % 100000 != 0) {
      return WriteDecimal(out, integer);
    }
  }
  const int biased_exponent = static_cast<int>(bits >> kFractionBits);
  const std::uint64_t fraction = bits & (kHiddenBit - 1);
  const std::uint64_t c = biased_exponent ? fraction | kHiddenBit : fraction;
  const int q = (biased_exponent ? biased_exponent : 1) - kExponentBias;
  const Decimal decimal = ShortestDecimal(c, q);

  // value = 0.DIGITS * 10^point, with count digits after its trailing
  // zeros are dropped. The digits are written as 17, the zeros after them
  // in the room past the text's end.
  std::uint64_t padded = decimal.digits * kPowersOf10[17 - decimal.width];
  int point = decimal.width + decimal.exponent;
  if (padded == kPowersOf10[17]) {
    padded = kPowersOf10[16];
    ++point;
  }
  const SeventeenDigits digits(padded);
  const int count = digits.SignificantCount();
  // Fixed notation unless scientific is shorter. D.DDDe+XX takes count + 5
  // characters (De+XX four); fixed takes point for an integer, count + 1
  // with the point inside (never more), and 2 - point + count for 0.000DDD.
  // (Where the exponent has three digits, fixed is far longer.)
  const int scientific_extra = count > 1 ? 5 : 4;
  if (point > count + scientific_extra || 2 - point > scientific_extra) {
    if (count > 1) {
      digits.PutWithPoint(out, 1);
      out += count + 1;
    } else {
      *out++ = digits.first;
    }
    return PutExponent(out, point - 1);
  }
  if (point > count) return PutInteger(out, c, q, point);
  if (point == count) {
    digits.Put(out);
    return out + count;
  }
  if (point > 0) {
    digits.PutWithPoint(out, point);
    return out + count + 1;
  }
  std::memcpy(out, "0.000000", 8);  // 0.000DDD: at most three zeros
  digits.Put(out + 2 - point);
  return out + 2 - point + count;
}

}  // namespace zelutils
