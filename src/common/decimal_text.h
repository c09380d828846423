// Fixed-decimal number text, as C's "%.3f" / "%.2f" would write it on a sound C library:
// exactly `places` digits after the point, rounded to nearest from the exact binary value with
// ties to even (2.675 with two places is "2.67", 0.125 is "0.12"); the sign of a negative value
// that rounds to zero stays ("-0.000"); an integral value gets its places ("3.000"); every NaN
// is "nan" (never "-nan"), infinities "inf" and "-inf".
// Pure, thread-safe; the append form writes into the caller's buffer without other allocation.
#pragma once

#include <string>

namespace skyrook {

void append_fixed(std::string& out, double x, int places);  // 0 <= places <= 17
std::string fixed_text(double x, int places);

}  // namespace skyrook
