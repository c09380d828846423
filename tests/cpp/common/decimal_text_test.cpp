// Fixed-decimal text: exactly rounded from the binary value, ties to even, C's "%.Nf" spelling,
// but never "-nan".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "common/decimal_text.h"

namespace {

using skyrook::fixed_text;

// Ties are judged on the stored binary value, not on the decimal as typed. 2.675 is stored
// slightly below itself and gives 2.67, while 0.125 and 0.375 are stored exactly, so they are real
// ties and go to the even last digit, 0.12 and 0.38.
TEST(DecimalText, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double x;
        int places;
        const char* expected;
    } cases[] = {
        {"2.675 lies below the tie", 2.675, 2, "2.67"},
        {"exact tie to even, down", 0.125, 2, "0.12"},
        {"exact tie to even, up", 0.375, 2, "0.38"},
        {"integral value", 3.0, 3, "3.000"},
        {"negative rounding to zero keeps its sign", -0.0004, 3, "-0.000"},
        {"negative zero", -0.0, 3, "-0.000"},
        {"positive NaN", std::nan(""), 3, "nan"},
        {"negative NaN is not -nan", -std::nan(""), 3, "nan"},
        {"inf", inf, 3, "inf"},
        {"-inf", -inf, 2, "-inf"},
        {"large", 1e17, 3, "100000000000000000.000"},
        {"largest double fits", 1.7976931348623157e308, 3, nullptr},
    };
    for (const auto& c : cases) {
        // A row without a text takes its expectation from snprintf, which saves spelling out 309
        // digits.
        if (c.expected) {
            EXPECT_EQ(fixed_text(c.x, c.places), c.expected) << c.name;
        } else {
            // The largest double needs 309 digits, a point, three places and the terminator, 314
            // bytes in all.
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.*f", c.places, c.x);
            EXPECT_EQ(fixed_text(c.x, c.places), buf) << c.name;
        }
    }
}

TEST(DecimalText, AgreesWithTheCLibraryOnRandomDoubles) {
    // The fixed seed gives the same doubles on each run, so a failure can be repeated.
    std::mt19937_64 g(12345);
    std::uniform_real_distribution<double> span(-20000.0, 20000.0);
    for (int i = 0; i < 200000; ++i) {
        // Values on a grid of 1/8000 make exact ties at the third and second decimal common.
        const double x = i % 2 ? span(g) : double(long(span(g) * 8000.0)) / 8000.0;
        for (int places : {2, 3}) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.*f", places, x);
            // ASSERT stops at the first mismatch, which keeps a broken rounding from printing up
            // to 400000 failures.
            ASSERT_EQ(fixed_text(x, places), buf) << x;
        }
    }
}

}  // namespace
