// The browser build's stand-in for std::to_chars(double), against the real one: the same text
// for every value, so that the page's trace reads exactly as volley-sim's.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "shortest_double.h"

namespace {

// Turns values into text twice, through std::to_chars and through write_shortest_double, and
// requires equal strings. The two helpers hide the buffers, so the tests compare plain strings,
// first for chosen values and then for random bit patterns. The last test calls the writer
// directly to check what it returns when the buffer is too short.
std::string library(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string stand_in(double v) {
    char buf[64];
    char* end = volley::compat::write_shortest_double(buf, buf + sizeof buf, v);
    // A null end means the text did not fit; the marker matches no number, so the comparison fails
    // readably.
    return end ? std::string(buf, end) : std::string("<does not fit>");
}

TEST(ShortestDouble, WritesWhatToCharsWritesForChosenValues) {
    const double d = std::numeric_limits<double>::denorm_min();
    // The float literals widen to doubles with longer texts: 0.2f becomes 0.20000000298023224.
    // Powers of ten probe the choice of notation: 10000 stays fixed because 1e+04 is no shorter,
    // while 100000 becomes 1e+05.
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            0.2f,
                            0.099999987f,
                            160.0,
                            640.2f,
                            25.2f,
                            1e21,
                            1e22,
                            1e-5,
                            1e-7,
                            1e-300,
                            1e300,
                            100000.0,
                            10000.0,
                            123456.0,
                            123456789012345678.0,
                            9007199254740993.0,
                            d,
                            -d,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
    for (double v : cases) EXPECT_EQ(stand_in(v), library(v)) << "for " << library(v);
}

TEST(ShortestDouble, WritesWhatToCharsWritesForRandomFloatsAndDoubles) {
    // A fixed seed repeats the same values on every run.
    std::mt19937_64 random(20240601);
    // Shared by both loops: ten mismatches end the test's comparisons.
    int wrong = 0;
    for (int i = 0; i < 300000 && wrong < 10; ++i) {
        const auto bits = static_cast<std::uint32_t>(random());
        float f;
        // Copying raw bits reaches subnormals, infinities and both signs; only NaN is skipped.
        std::memcpy(&f, &bits, sizeof f);
        if (std::isnan(f)) continue;
        if (stand_in(f) != library(f)) {
            ++wrong;
            ADD_FAILURE() << stand_in(f) << " for " << library(f);
        }
    }
    for (int i = 0; i < 100000 && wrong < 10; ++i) {
        const std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isnan(v)) continue;
        if (stand_in(v) != library(v)) {
            ++wrong;
            ADD_FAILURE() << stand_in(v) << " for " << library(v);
        }
    }
}

TEST(ShortestDouble, RefusesABufferTooSmall) {
    char buf[4];
    EXPECT_EQ(volley::compat::write_shortest_double(buf, buf + sizeof buf, 0.099999987f), nullptr);
    // 160 needs three of the four characters.
    EXPECT_NE(volley::compat::write_shortest_double(buf, buf + sizeof buf, 160.0), nullptr);
}

}  // namespace
