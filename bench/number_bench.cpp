// The log reader parses the two-digit hour and minute columns of every line; the configuration
// reader parses a handful of longer values once.
#include <benchmark/benchmark.h>

#include <string_view>

#include "services/text/number.h"

namespace {

using namespace dayring;

void ParseTwoDigits(benchmark::State& state) {
    constexpr std::string_view columns[] = {"14", "05", "23", "59", "00", "07"};
    size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_number(columns[n]));
        n = n + 1 == std::size(columns) ? 0 : n + 1;
    }
}
BENCHMARK(ParseTwoDigits);

void ParseLongDecimal(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_number(std::string_view(" -1234.5678901234567E-12")));
}
BENCHMARK(ParseLongDecimal);

void ParseRadix(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parse_number(std::string_view("&H7FFF")));
}
BENCHMARK(ParseRadix);

}  // namespace

BENCHMARK_MAIN();
