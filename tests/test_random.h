// The random numbers of tests and benchmarks: splitmix64, the same numbers on every machine and
// with every standard library (unlike <random>'s distributions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dayring::testing {

struct Random {
    uint64_t state;

    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. bound - 1; the slight bias of the modulo does not matter here.
    size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }
    // In [0, 1), of 53 bits.
    long double unit() { return static_cast<long double>(next() >> 11) / 9007199254740992.0L; }
    // length bytes, each picked from the alphabet.
    std::string text(size_t length, const std::string& alphabet) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += alphabet[below(alphabet.size())];
        return bytes;
    }
};

}  // namespace dayring::testing
