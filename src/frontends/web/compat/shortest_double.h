// The shortest decimal text that reads back as exactly the given double, as std::to_chars(first,
// last, value) writes it: fixed or scientific, whichever is shorter (fixed on a tie).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace volley::compat {

// Writes into [first, last) and returns the end, or nullptr when the text does not fit.
inline char* write_shortest_double(char* first, const char* last, double value) {
    char text[48];
    int length = 0;
    if (std::isnan(value)) {
        length = std::snprintf(text, sizeof text, std::signbit(value) ? "-nan" : "nan");
    } else if (std::isinf(value)) {
        length = std::snprintf(text, sizeof text, value < 0 ? "-inf" : "inf");
    } else if (value == 0) {
        length = std::snprintf(text, sizeof text, std::signbit(value) ? "-0" : "0");
    } else {
        // The fewest significant digits that round-trip; printf rounds them correctly.
        // More digits never lose the round trip, so the fewest are found by bisection.
        char sci[40];
        int low = 1, high = 17;
        while (low < high) {
            const int mid = (low + high) / 2;
            std::snprintf(sci, sizeof sci, "%.*e", mid - 1, value);
            if (std::strtod(sci, nullptr) == value) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        std::snprintf(sci, sizeof sci, "%.*e", low - 1, value);
        const char* p = sci;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        char mantissa[20];
        int n = 0;
        for (; *p && *p != 'e'; ++p) {
            if (*p != '.') mantissa[n++] = *p;
        }
        const int exponent = std::atoi(p + 1);

        // Length of the fixed form, to build it only when it can be the shorter one.
        const int fixed_length = (negative ? 1 : 0) + (exponent >= n - 1 ? exponent + 1
                                                       : exponent >= 0   ? n + 1
                                                                         : n + 1 - exponent);
        char fixed[48];
        int f = 0;
        if (fixed_length <= 40) {
            if (negative) fixed[f++] = '-';
            if (exponent >= n - 1) {
                // A whole number: its exact digits, which are as short and nearer than zeros.
                f += std::snprintf(fixed + f, sizeof fixed - f, "%.0f", std::fabs(value));
            } else if (exponent >= 0) {
                for (int i = 0; i < n; ++i) {
                    fixed[f++] = mantissa[i];
                    if (i == exponent) fixed[f++] = '.';
                }
            } else {
                fixed[f++] = '0';
                fixed[f++] = '.';
                for (int i = 0; i < -exponent - 1; ++i) fixed[f++] = '0';
                for (int i = 0; i < n; ++i) fixed[f++] = mantissa[i];
            }
        }

        char scientific[48];
        int s = 0;
        if (negative) scientific[s++] = '-';
        // %e writes a digit before the point: mantissa[0] is always set.
        // cppcheck-suppress uninitvar
        scientific[s++] = mantissa[0];
        if (n > 1) {
            scientific[s++] = '.';
            for (int i = 1; i < n; ++i) scientific[s++] = mantissa[i];
        }
        s += std::snprintf(scientific + s, sizeof scientific - s, "e%c%02d",
                           exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);

        if (fixed_length <= 40 && f <= s) {
            std::memcpy(text, fixed, f);
            length = f;
        } else {
            std::memcpy(text, scientific, s);
            length = s;
        }
    }
    if (length > last - first) return nullptr;
    std::memcpy(first, text, length);
    return first + length;
}

}  // namespace volley::compat
