// Number texts against Python's own: a table of named cases, then many random doubles whose
// repr and round(x, 3) the system's Python interpreter writes for comparison.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/num_text.h"

namespace {

using skyrook::Num;

// The text is compared character for character, and the name is printed when a row fails.
struct ReprCase {
    const char* name;
    double x;
    const char* text;
};

// The rows sit on both sides of the limits of Python's positional form, which runs from 1e-4 up to
// but not including 1e16. 9999999999999998.0 is the last double below 1e16, where neighbouring
// doubles are 2 apart. Outside those limits the exponent has a sign and at least two digits. The
// digits are the fewest that read back as the same double, hence the long text for 0.1 + 0.2.
const ReprCase kRepr[] = {
    {"zero", 0.0, "0.0"},
    {"negative zero", -0.0, "-0.0"},
    {"integral real", 3.0, "3.0"},
    {"tenth", 0.1, "0.1"},
    {"sum with round-off", 0.1 + 0.2, "0.30000000000000004"},
    {"lowest positional", 1e-4, "0.0001"},
    {"just under lowest positional", 9.999999999999999e-05, "9.999999999999999e-05"},
    {"exponent pads to two digits", 1e-5, "1e-05"},
    {"negative exponent form", -2.5e-7, "-2.5e-07"},
    {"largest positional", 9999999999999998.0, "9999999999999998.0"},
    {"first exponent form", 1e16, "1e+16"},
    {"exponent form with digits", 1.5e16, "1.5e+16"},
    {"three-digit exponent", 1e100, "1e+100"},
    {"largest double", 1.7976931348623157e308, "1.7976931348623157e+308"},
    {"smallest subnormal", 5e-324, "5e-324"},
    {"trailing zeros before the point", 1234500000.0, "1234500000.0"},
    {"negative", -12.375, "-12.375"},
    {"seventeen digits", 2.0 / 3.0, "0.6666666666666666"},
    {"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"negative nan shows no sign", -std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"infinity", std::numeric_limits<double>::infinity(), "inf"},
    {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
};

TEST(NumText, ReprTable) {
    for (const auto& c : kRepr) EXPECT_EQ(skyrook::py_repr(c.x), c.text) << c.name;
}

struct RoundCase {
    const char* name;
    double x;
    // The rounded value is written as a repr, not padded to three places: 1.0005 gives 1.0, not
    // 1.000.
    const char* text;  // repr(round(x, 3))
};

// A sixteenth is exact in binary, so 0.0625 lies exactly halfway between 0.062 and 0.063 and goes
// to the even digit 2, and 0.1875 goes up to 0.188. A value such as 1.2345 has no exact binary
// form, so its stored error decides the direction instead.
const RoundCase kRound[] = {
    {"binary value below the tie", 1.2345, "1.234"},  // 1.23449999...
    {"binary value above the tie", 2.0005, "2.001"},  // 2.00050000...1
    {"below the tie to a whole", 1.0005, "1.0"},     // 1.000499999...
    {"exact tie to even, down", 0.0625, "0.062"},
    {"exact tie to even, up", 0.1875, "0.188"},
    {"exact tie, negative", -0.0625, "-0.062"},
    {"small negative rounds to negative zero", -0.0004, "-0.0"},
    {"already short", 12.5, "12.5"},
    {"integral real", 7.0, "7.0"},
    {"large value unchanged", 1.5e16, "1.5e+16"},
    {"tiny", 1e-300, "0.0"},
    {"nan", std::numeric_limits<double>::quiet_NaN(), "nan"},
    {"infinity", -std::numeric_limits<double>::infinity(), "-inf"},
    {"ordinary", 123.456789, "123.457"},
};

TEST(NumText, RoundTable) {
    for (const auto& c : kRound) EXPECT_EQ(skyrook::py_round3_text(c.x), c.text) << c.name;
}

Num plus(Num n, long long i) { return n.add_int(i); }

TEST(NumText, NumForms) {
    struct C {
        const char* name;
        Num n;
        const char* repr;
        const char* round3;
    } cases[] = {
        {"integer", Num(3), "3", "3"},
        {"negative integer", Num(-12), "-12", "-12"},
        {"integer zero", Num(0), "0", "0"},
        {"integer past 2^53 keeps every digit", Num(1LL << 60), "1152921504606846976",
         "1152921504606846976"},
        {"odd integer past 2^53 is exact", Num(9007199254740993LL), "9007199254740993",
         "9007199254740993"},
        {"largest 64-bit integer", Num(LLONG_MAX), "9223372036854775807", "9223372036854775807"},
        {"smallest 64-bit integer", Num(LLONG_MIN), "-9223372036854775808", "-9223372036854775808"},
        {"integer arithmetic past 2^53 stays exact", plus(Num(1LL << 53), 1), "9007199254740993",
         "9007199254740993"},
        {"integer arithmetic from an odd integer past 2^53 stays exact",
         plus(Num(9007199254740993LL), 1), "9007199254740994", "9007199254740994"},
        {"a hit on a health past 2^53 stays exact", plus(Num(9007199254740993LL), -3),
         "9007199254740990", "9007199254740990"},
        {"integer arithmetic back from the 64-bit limit stays exact",
         plus(plus(Num(LLONG_MAX), -5), 2), "9223372036854775804", "9223372036854775804"},
        {"integer arithmetic past 64 bits goes on in the double", plus(Num(LLONG_MAX), 1),
         "9223372036854775808", "9223372036854775808"},
        {"integer arithmetic below -2^63 goes on in the double", plus(Num(LLONG_MIN), -4096),
         "-9223372036854779904", "-9223372036854779904"},
        {"a real stays real through integer arithmetic", plus(Num(2.5), 1), "3.5", "3.5"},
        {"an odd integer past 2^53 doubled is exact", Num(9007199254740993LL).times(2),
         "18014398509481986", "18014398509481986"},
        {"a negative integer scaled is exact", Num(-4503599627370497LL).times(3),
         "-13510798882111491", "-13510798882111491"},
        {"an integer product past 64 bits goes on in the double", Num(LLONG_MAX).times(2),
         "18446744073709551616", "18446744073709551616"},
        {"a real scaled stays real", Num(-0.5).times(300), "-150.0", "-150.0"},
        {"integer beyond 64 bits, as its double", Num::big_integer(0x1p70), "1180591620717411303424",
         "1180591620717411303424"},
        {"a big integer set to a sign is exact again", Num::big_integer(0x1p70).with_value(1.0), "1",
         "1"},
        {"a real set to a sign stays real", Num(7.5).with_value(1.0), "1.0", "1.0"},
        {"real", Num(2.5), "2.5", "2.5"},
        {"real rounded", Num(1.23456), "1.23456", "1.235"},
        {"real from a state code", Num(1.0), "1.0", "1.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(skyrook::py_repr(c.n), c.repr) << c.name;
        EXPECT_EQ(skyrook::py_round3_text(c.n), c.round3) << c.name;
    }
}

// Other numbers of places, as Python's round(x, nd) gives them.
TEST(NumText, RoundOtherPlaces) {
    // The rows mix exact ties, such as 2.5 to 2 and 3.5 to 4, with values whose stored error
    // decides, such as 1.15 to 1.1. The rows at 22 places and at 1e15 + 0.5 cover very small and
    // very large magnitudes.
    struct C {
        double x;
        int nd;
        double want;
    } cases[] = {
        {2.5, 0, 2.0},      {3.5, 0, 4.0},      {-0.5, 0, -0.0},   {0.125, 2, 0.12},
        {0.375, 2, 0.38},   {2.675, 2, 2.67},   {1.15, 1, 1.1},    {1.25, 1, 1.2},
        {5e-324, 22, 0.0},  {123.456, 5, 123.456}, {1e15 + 0.5, 0, 1e15}, {0.5e-22, 22, 1e-22},
    };
    for (const auto& c : cases) {
        const double got = skyrook::py_round(c.x, c.nd);
        // The comparison is exact on purpose: a result one unit off in the last bit would print as
        // a different repr.
        EXPECT_EQ(got, c.want) << c.x << " to " << c.nd;
        // -0.0 == 0.0 holds, so the sign needs its own check. Without it, -0.5 rounded to 0 places
        // could lose its minus unnoticed.
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.x << " to " << c.nd;
    }
}

// Python's round accepts negative places, this one does not and throws.
TEST(NumText, NegativePlacesRefused) {
    EXPECT_THROW(skyrook::py_round(5.0, -1), std::invalid_argument);
}

// Both functions add to the end of the string, so a row of fields can be built in one buffer.
TEST(NumText, AppendKeepsWhatIsThere) {
    std::string s = "a,";
    skyrook::append_py_repr(s, 0.5);
    s += ',';
    skyrook::append_py_round3_text(s, Num(0.12345));
    EXPECT_EQ(s, "a,0.5,0.123");
}

// Random doubles of every magnitude (random bit patterns, values with few digits, values near
// the rounding ties of three places), compared with the interpreter's repr and round.
std::vector<double> randomDoubles() {
    // The fixed seed makes the list the same on each run, so a reported value can be found again.
    std::mt19937_64 rng(20240611);
    std::vector<double> xs;
    for (int i = 0; i < 4000; ++i) {
        // Uniform bits spread the exponent over its whole range, which a uniform draw of values
        // would not do. About one pattern in 2048 has the exponent of infinity or NaN and is
        // dropped, so this part adds slightly fewer than 4000 values.
        uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (std::isfinite(x)) xs.push_back(x);
    }
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::uniform_int_distribution<int> e(-12, 20);
    // The power runs from 1e-18 to 1e14, so these values cross both switches between positional
    // and exponent form.
    for (int i = 0; i < 4000; ++i) xs.push_back(u(rng) * std::pow(10.0, e(rng) - 6));
    std::uniform_int_distribution<long> k(-2000000, 2000000);
    for (int i = 0; i < 4000; ++i) {
        // n/1000 + half a unit: the doubles next to the ties of round(x, 3)
        const double t = (double(k(rng)) + 0.5) / 1000.0;
        // The sum over 1000 is itself rounded to a double, so t may fall on either side of the
        // decimal tie. Its two neighbours are added so that rounding is tried on both sides.
        xs.push_back(t);
        xs.push_back(std::nextafter(t, 1e9));
        xs.push_back(std::nextafter(t, -1e9));
    }
    for (int i = 0; i < 1000; ++i) xs.push_back(double(k(rng)) / 8.0);  // exact ties
    // i takes both signs, so t * 1000 runs from about 2100 below 2^52 to about 2100 above it.
    for (int i = -300; i < 300; ++i) {
        // Ties where x * 1000 nears 2^52, the end of the fast rounding path.
        const double t = (4503599627370496.0 + 7.0 * i + 0.5) / 1000.0;
        xs.push_back(t);
        xs.push_back(std::nextafter(t, 1e300));
        xs.push_back(std::nextafter(t, -1e300));
        // The negative twin checks that rounding treats both signs alike.
        xs.push_back(-t);
    }
    return xs;
}

// The doubles go to Python as bit patterns in a temporary file, and its answers come back through
// a pipe in the same order. Line i of the output therefore belongs to xs[i].
TEST(NumText, MatchesThePythonInterpreter) {
    const auto xs = randomDoubles();
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/skyrook_numtext_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose closes both.
    FILE* f = fdopen(fd, "w");
    for (double x : xs) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // Hex bits carry the value over exactly and keep decimal conversion, the thing under test,
        // out of the transfer. The digits start with the most significant byte, 3ff0000000000000
        // for 1.0, so the script reverses the bytes before unpacking them as little-endian.
        std::fprintf(f, "%016" PRIx64 "\n", bits);
    }
    // Closing flushes the buffered lines. It has to come before the interpreter starts, or Python
    // could read a shortened file.
    std::fclose(f);
    const std::string cmd = std::string("/usr/bin/python3 -c \"import struct,sys\n"
                                        "for l in open(sys.argv[1]):\n"
                                        "  x=struct.unpack('<d',bytes.fromhex(l.strip())[::-1])[0]\n"
                                        "  print(repr(x), repr(round(x,3)))\" ") +
                            path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[1024];
    size_t i = 0, mismatches = 0;
    // The second condition keeps xs[i] in range if more lines arrive than were asked for.
    while (std::fgets(line, sizeof line, p) && i < xs.size()) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        // print puts one space between the two texts and neither contains a space itself, so the
        // first one splits the line.
        const auto sp = l.find(' ');
        const std::string want_repr = l.substr(0, sp), want_round = l.substr(sp + 1);
        const double x = xs[i++];
        if (skyrook::py_repr(x) != want_repr || skyrook::py_round3_text(x) != want_round) {
            // Ten mismatches are printed in full. The rest are just counted, and the count is
            // checked at the end.
            if (++mismatches <= 10)
                ADD_FAILURE() << "x=" << want_repr << ": repr " << skyrook::py_repr(x) << " round "
                              << skyrook::py_round3_text(x) << ", Python " << want_round;
        }
    }
    // pclose waits for the interpreter, so the file is removed after its reader has finished. The
    // status is nonzero if the interpreter could not be run or its script failed.
    const int rc = pclose(p);
    std::remove(path);
    EXPECT_EQ(rc, 0);
    // Without this check an interpreter that stopped early would pass, since the lines it did not
    // write are compared with nothing.
    EXPECT_EQ(i, xs.size()) << "the interpreter answered fewer lines";
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
