// The dial run plots one dot per log line: plot_point_real on a screen in mode 12, most dots
// inside the picture, some off it.
#include <benchmark/benchmark.h>

#include <vector>

#include "services/screen/drawing.h"
#include "services/screen/screen.h"

namespace {

using namespace dayring;

// A linear congruential generator with a fixed seed fills the list, so each run gets the same
// points in the same order. It relies on the unsigned product wrapping modulo 2^32.
std::vector<std::pair<float, float>> dots(int count) {
    std::vector<std::pair<float, float>> points;
    points.reserve(count);
    unsigned seed = 12345;
    for (int n = 0; n < count; ++n) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is 0 to 69999, so x runs from -30.00 to 669.99; y below runs from -20.00
        // to 499.99.
        const float x = static_cast<float>(seed % 70000) / 100.0f - 30.0f;
        seed = seed * 1103515245u + 12345u;
        const float y = static_cast<float>(seed % 52000) / 100.0f - 20.0f;
        points.emplace_back(x, y);
    }
    return points;
}

void PlotPointReal(benchmark::State& state) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(12);
    const auto points = dots(4096);
    size_t n = 0;
    for (auto _ : state) {
        // The mask wraps the index because 4096 is a power of two; change the count and the mask
        // together.
        const auto& [x, y] = points[n++ & 4095];
        plot_point_real(screen, x, y, 14);
    }
    benchmark::DoNotOptimize(screen.framebuffer().pixels().data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlotPointReal);

void LineRelativeReal(benchmark::State& state) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(12);
    const auto points = dots(4096);
    size_t n = 0;
    for (auto _ : state) {
        const auto& [x, y] = points[n++ & 4095];
        plot_point_real(screen, x, y, 14);
        // The offset points towards the middle of the picture: x = 0 gives 16, x = 320 gives 0 and
        // x = 640 gives -16.
        line_relative_real(screen, -x / 20.0f + 16.0f, -y / 20.0f + 12.0f, 12);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LineRelativeReal);

void FillBoxRelative(benchmark::State& state) {
    Screen screen(*display_caps_for("vga"));
    screen.select_mode(12);
    for (auto _ : state) {
        // One item counted below is this plot and the box together.
        plot_point(screen, 300, 200, 11);
        fill_box_relative(screen, 0, 0, 4, 4, 11);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FillBoxRelative);

}  // namespace

BENCHMARK_MAIN();
