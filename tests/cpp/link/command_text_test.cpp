// An agent's command text: strict UTF-8 exactly as Python's decoder judges it (a table, then
// random byte strings against the interpreter), the split at commas, the fast paths of int()
// and float() (what they take, and what they leave to the interpreter), and the fuzz corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "link/CommandText.h"

// Holds the command decoder, the comma split and the number parsers to independent judges. Tables
// fix the hand-picked edge cases, and seeded random input is compared with the Python interpreter
// for UTF-8 and with strtod for reals. The tests share no state apart from the constant UTF-8
// table, so they can run in any order. The fuzz entry declared here is defined in the fuzz
// target's source, which must be linked in; the last test feeds it the stored inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

using namespace skyrook::link;

struct Utf8Case {
    const char* name;
    std::string bytes;
    const char* message;  // Python's UnicodeDecodeError text, or nullptr when the bytes decode
};

const Utf8Case kUtf8[] = {
    {"ascii command", "0,0.5,-1,0,1,1,1,0,0,0", nullptr},
    {"two-byte letter", "caf\xc3\xa9", nullptr},
    {"four-byte sign", "\xf0\x9f\x98\x80", nullptr},
    {"largest code point", "\xf4\x8f\xbf\xbf", nullptr},
    {"lone continuation byte", "a\x80", "'utf-8' codec can't decode byte 0x80 in position 1: invalid start byte"},
    {"byte ff", "0,\xff", "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte"},
    {"overlong two-byte form", "\xc0\x80", "'utf-8' codec can't decode byte 0xc0 in position 0: invalid start byte"},
    {"overlong three-byte form", "\xe0\x80\x80", "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
    {"surrogate", "\xed\xa0\x80", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "'utf-8' codec can't decode byte 0xf4 in position 0: invalid continuation byte"},
    {"start byte f5", "\xf5\x80", "'utf-8' codec can't decode byte 0xf5 in position 0: invalid start byte"},
    {"cut off at the end", "1,\xe2\x82", "'utf-8' codec can't decode bytes in position 2-3: unexpected end of data"},
    {"cut off inside", "\xe2\x82" "A", "'utf-8' codec can't decode bytes in position 0-1: invalid continuation byte"},
    {"four-byte form cut off", "\xf0\x9f\x98", "'utf-8' codec can't decode bytes in position 0-2: unexpected end of data"},
    {"lone lead byte at the end", "0,\xe0", "'utf-8' codec can't decode byte 0xe0 in position 2: unexpected end of data"},
    {"overlong start cut off", "\xe0\x80", "'utf-8' codec can't decode byte 0xe0 in position 0: invalid continuation byte"},
    {"surrogate start cut off", "\xed\xa0", "'utf-8' codec can't decode byte 0xed in position 0: invalid continuation byte"},
    {"bad byte before a cut one", "\xff\xc3", "'utf-8' codec can't decode byte 0xff in position 0: invalid start byte"},
};

TEST(CommandText, Utf8Table) {
    for (const auto& c : kUtf8) {
        Utf8Fault f;
        const bool ok = utf8_valid(c.bytes, &f);
        EXPECT_EQ(ok, c.message == nullptr) << c.name;
        if (!ok && c.message) {
            EXPECT_EQ(utf8_fault_message(c.bytes, f), c.message) << c.name;
            // Only a start that more bytes could complete is marked as cut off (the reader
            // holds those bytes back; every other fault refuses the receive).
            EXPECT_EQ(f.cut, std::string(c.message).find("unexpected end") != std::string::npos) << c.name;
        }
    }
}

// Random short byte strings, biased towards the bytes that start and continue sequences, each
// judged by the interpreter's strict decoder: the same verdict and the same message.
TEST(CommandText, Utf8MatchesThePythonInterpreter) {
    // The fixed seed gives the same 3000 cases on each run, so a reported case number can be found
    // again.
    std::mt19937 rng(17);
    // The values sit on both sides of the decoder's limits: 0x9f/0xa0 decides a second byte after
    // 0xe0 or 0xed, 0x8f/0x90 one after 0xf0 or 0xf4.
    const unsigned char pool[] = {'0', ',', 'a', 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0,
                                  0xc1, 0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1,
                                  0xf4, 0xf5, 0xff};
    std::vector<std::string> cases;
    for (int n = 0; n < 3000; ++n) {
        // One to six bytes: never empty, so no line of the hex file is blank, and long enough for
        // a four-byte sequence with neighbours.
        std::string s(1 + rng() % 6, '\0');
        for (auto& ch : s) ch = char(pool[rng() % sizeof pool]);
        cases.push_back(s);
    }
    // mkstemp writes the real name over the X's, so this must be a writable array; the command and
    // the removal below use the changed name.
    char path[] = "/tmp/skyrook_utf8_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    for (const auto& s : cases) {
        // The unsigned loop variable matters: a negative char would be widened and 0x80 printed as
        // ffffff80.
        for (unsigned char ch : s) std::fprintf(f, "%02x", ch);
        std::fprintf(f, "\n");
    }
    // Flushes the cases to disk before the interpreter opens the path, and closes fd too, which
    // the stream owns since fdopen.
    std::fclose(f);
    // The script stands in double quotes for the shell, so its Python strings use single quotes
    // only. It prints one line per case, which keeps answers and cases in step.
    const std::string cmd = std::string("/usr/bin/python3 -c \"import sys\n"
                                        "for l in open(sys.argv[1]):\n"
                                        "  b=bytes.fromhex(l.strip())\n"
                                        "  try:\n"
                                        "    b.decode('utf-8'); print('ok')\n"
                                        "  except UnicodeDecodeError as e: print(e)\" ") +
                            path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    std::size_t i = 0, mismatches = 0;
    while (std::fgets(line, sizeof line, p) && i < cases.size()) {
        std::string want(line);
        if (!want.empty() && want.back() == '\n') want.pop_back();
        const std::string& s = cases[i++];
        Utf8Fault fault;
        const std::string got = utf8_valid(s, &fault) ? "ok" : utf8_fault_message(s, fault);
        // Each mismatch is counted but only the first ten are printed. The index has already moved
        // on, so the case number shown is one-based.
        if (got != want && ++mismatches <= 10) ADD_FAILURE() << "case " << i << ": " << got << " / Python: " << want;
    }
    EXPECT_EQ(pclose(p), 0);
    std::remove(path);
    EXPECT_EQ(i, cases.size()) << "the interpreter answered fewer lines";
    EXPECT_EQ(mismatches, 0u);
}

TEST(CommandText, SplitKeepsEveryField) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"empty text", "", {""}},
        {"one field", "7", {"7"}},
        {"trailing comma", "1,2,", {"1", "2", ""}},
        {"adjacent commas", ",,", {"", "", ""}},
        {"blanks kept", " 1 , 2", {" 1 ", " 2"}},
    };
    for (const auto& c : cases) {
        const auto got = split_fields(c.text);
        // Stops the test on a wrong count, since the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(got.size(), c.fields.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.fields[i]) << c.name;
    }
}

// What the fast paths take, with the value; what they leave to the interpreter (false), which
// either takes the field in its own way or refuses it with its own message.
TEST(CommandText, IntegerFastPath) {
    struct Case {
        const char* name;
        const char* field;
        bool fast;
        int64_t value;
    };
    // Eighteen nines are below the int64 limit of about 9.22e18, so no eighteen-digit number can
    // overflow; nineteen nines are past it. A refusal here is no verdict on the field: Python's
    // int() accepts 1_000 but rejects 1.0.
    const Case cases[] = {
        {"plain", "5", true, 5},
        {"leading zeros", "00", true, 0},
        {"signs", "-12", true, -12},
        {"plus sign", "+3", true, 3},
        {"blanks and a line end", " 1 \r\n", true, 1},
        {"eighteen digits", "999999999999999999", true, 999999999999999999},
        {"nineteen digits go to the interpreter", "9999999999999999999", false, 0},
        {"decimal point", "1.0", false, 0},
        {"exponent", "1e3", false, 0},
        {"underscore", "1_000", false, 0},
        {"empty", "", false, 0},
        {"blank only", "  ", false, 0},
        {"sign only", "-", false, 0},
        {"inner blank", "1 2", false, 0},
        {"information separator", "\x1c" "1", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -777, so a parser that reports success without storing a value is caught.
        int64_t v = -777;
        EXPECT_EQ(parse_int_fast(c.field, v), c.fast) << c.name;
        if (c.fast) {
            EXPECT_EQ(v, c.value) << c.name;
        }
    }
}

TEST(CommandText, RealFastPath) {
    struct Case {
        const char* name;
        const char* field;
        bool fast;
        double value;
    };
    // Python's float() reads 1e400 as inf and 1e-400 as 0.0; the fast path declines both, as it
    // does the words inf and nan.
    const Case cases[] = {
        {"integer form", "0", true, 0.0},
        {"fixed", "0.5", true, 0.5},
        {"negative", "-1", true, -1.0},
        {"negative zero", "-0.0", true, -0.0},
        {"point first", ".25", true, 0.25},
        {"point last", "2.", true, 2.0},
        {"exponent", "1e3", true, 1000.0},
        {"signed exponent", "2.5E-3", true, 0.0025},
        {"blanks and a line end", "\t0.1\n", true, 0.1},
        {"inf word", "inf", false, 0},
        {"nan word", "NaN", false, 0},
        {"overflow", "1e400", false, 0},
        {"underflow", "1e-400", false, 0},
        {"hex form", "0x10", false, 0},
        {"bare exponent", "1e", false, 0},
        {"point alone", ".", false, 0},
        {"underscore", "1_0.5", false, 0},
        {"empty", "", false, 0},
    };
    for (const auto& c : cases) {
        double v = -777;
        EXPECT_EQ(parse_real_fast(c.field, v), c.fast) << c.name;
        if (c.fast) {
            EXPECT_EQ(v, c.value) << c.name;
            // -0.0 == 0.0 holds, so the comparison above cannot see a lost minus sign.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.name;
        }
    }
}

// Random decimal texts near the limits of a double's precision: the fast path reads the same
// double as the C library's correctly rounded strtod.
TEST(CommandText, RealFastPathRoundsCorrectly) {
    std::mt19937_64 rng(42);
    for (int n = 0; n < 20000; ++n) {
        // The longest text has a sign, 25 digits, a point and "e-300": 32 characters, well inside
        // the buffer.
        char buf[64];
        std::size_t len = 0;
        if (rng() & 1) buf[len++] = '-';
        const int digits = 1 + int(rng() % 25);
        // The point always precedes a digit: with 3 digits, 0 gives ".123" and 2 gives "12.3". A
        // trailing point is left to the table above.
        const int point = (rng() & 1) ? int(rng() % digits) : -1;  // digits before the point
        for (int k = 0; k < digits; ++k) {
            if (k == point) buf[len++] = '.';
            buf[len++] = char('0' + rng() % 10);
        }
        if (rng() & 1) len += std::size_t(std::snprintf(buf + len, sizeof buf - len, "e%d", int(rng() % 600) - 300));
        const std::string t(buf, len);
        double v = 0;
        // Exponents run from -300 to 299, so 25 digits with e299 can pass the double's maximum of
        // about 1.8e308. Skipping refusals means this loop proves the values taken, not how many
        // are taken.
        if (!parse_real_fast(t, v)) continue;  // out of range: the interpreter's
        const double want = std::strtod(t.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&v, &want, sizeof v), 0) << t;
    }
}

TEST(CommandText, FieldKinds) {
    // Field 0 is an integer, 1-4 are reals, 5-9 integers; the two entries past the ten check that
    // later fields are text, which the fuzz target does not parse as numbers.
    const FieldKind want[] = {FieldKind::Integer, FieldKind::Real,    FieldKind::Real,
                              FieldKind::Real,    FieldKind::Real,    FieldKind::Integer,
                              FieldKind::Integer, FieldKind::Integer, FieldKind::Integer,
                              FieldKind::Integer, FieldKind::Text,    FieldKind::Text};
    for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(field_kind(i), want[i]) << i;
}

// The fuzz target's seed corpus through its entry (this suite runs under the sanitizers too).
TEST(CommandText, FuzzCorpus) {
    const std::filesystem::path dir = std::filesystem::path(SKYROOK_LINK_CORPUS);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A broken check inside the target aborts the whole test program instead of failing this
        // test alone, so the return value carries no verdict.
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++n;
    }
    // Without this an empty directory would pass with nothing checked.
    EXPECT_GT(n, 0u);
}

}  // namespace
