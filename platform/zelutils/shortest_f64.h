// The shortest text of a finite double: the fewest significant digits that
// read back to the same double (the nearest of them, the even one at a tie),
// written in fixed or in scientific notation, whichever is shorter (fixed
// at equal length). It is the text that std::to_chars(first, last, value)
// writes without a format or precision, byte for byte: "-0", "0.001",
// "1e-04", "8192799.142857143", "1e+16", "123456789012345680",
// "1.2345678901234568e+22", and an integer in fixed notation is written
// exactly ("1152921504606846976" for 2^60). Found by scaling the binary value and the ends of its
// rounding interval by one power of ten in 128-bit arithmetic and choosing among at most four
// decimal candidates, which takes less than half the work of the standard library's conversion.
//
// Part of libzelutils.so; the powers of ten it scales by are a table
// computed when the library is compiled. No state; safe for any thread.
#pragma once

namespace zelutils {

// The most characters WriteShortestF64 writes ("-2.2250738585072014e-308").
inline constexpr int kShortestF64MaxLength = 24;

// Writes the text of value at out, which has room for kShortestF64MaxLength
// characters, and returns its end (no terminator; the bytes of the room past
// the end may have been written too). value is finite: NaN and the
// infinities are the caller's to write.
char* WriteShortestF64(char* out, double value);

}  // namespace zelutils
