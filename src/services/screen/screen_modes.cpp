/*
 * Holds the mode table and the named displays, and answers questions about a mode on a given
 * display. find_screen_mode is the base of the rest: it picks the row by number and memory size
 * alone. admits_mode then tests that row against the display's adapter, monitors and extra
 * abilities, and display_pages divides the display's memory by the row's page size. The data is
 * constant, so the functions share no changing state and can be called in any order.
 */
#include "services/screen/screen_modes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dayring {

namespace {

using F = AttributeFamily;
using P = PaletteKind;
using N = ModeNeeds;

constexpr uint8_t ColourCards = adapter_bit(AdapterClass::Cga) | adapter_bit(AdapterClass::Ega) |
                                adapter_bit(AdapterClass::Vga) | adapter_bit(AdapterClass::Mcga);
constexpr uint8_t EgaVga = adapter_bit(AdapterClass::Ega) | adapter_bit(AdapterClass::Vga);
constexpr uint8_t Hercules = adapter_bit(AdapterClass::Hercules);
// All eight bits set, so each of the six adapter classes passes; such rows are narrowed by their
// monitors or needs columns, if at all.
constexpr uint8_t AnyAdapter = 0xFF;

constexpr uint8_t AnyColour = CgaColourMonitor | EnhancedColourMonitor | AnalogColourMonitor;
// Leaves out CgaColourMonitor, which is what keeps mode 9 off a display that has only that
// monitor.
constexpr uint8_t EgaColour = EnhancedColourMonitor | AnalogColourMonitor;
constexpr uint8_t AnyMonochrome = MonochromeMonitor | AnalogMonochromeMonitor;
constexpr uint8_t Analog = AnalogColourMonitor;

// An upper bound too high to matter for the displays below: 256 KB in pages of 32 KB makes 8.
constexpr int16_t AnyPages = 255;

// clang-format off
constexpr std::array<ScreenMode, 13> Modes = {{
    // number, width, height, attributes, foreground, background, columns, rows, family, palette,
    // draws, adapters, monitors, needs, memory, page_kb, min_pages, max_pages, follows_43_rows
    {0, 0, 0, 16, 7, 0, 80, 25, F::Sixteen, P::Standard16,
     false, AnyAdapter, 0, N::Nothing, MemoryFit::Any, 0, 1, 1},
    {1, 320, 200, 4, 3, 0, 40, 25, F::Four, P::Cga4,
     true, ColourCards, AnyColour, N::Nothing, MemoryFit::Any, 0, 1, 1},
    {2, 640, 200, 2, 1, 0, 80, 25, F::Two, P::Mono2,
     true, ColourCards, AnyColour, N::Nothing, MemoryFit::Any, 0, 1, 1},
    {3, 720, 348, 2, 1, 0, 80, 25, F::Two, P::Levels2,
     true, Hercules, 0, N::Nothing, MemoryFit::Any, 32, 1, 2},
    {4, 640, 400, 2, 1, 0, 80, 25, F::Two, P::Levels2,
     true, AnyAdapter, 0, N::Olivetti, MemoryFit::Any, 0, 1, 1},
    {7, 320, 200, 16, 15, 0, 40, 25, F::Sixteen, P::Standard16,
     true, EgaVga, AnyColour, N::Nothing, MemoryFit::Any, 32, 0, AnyPages},
    {8, 640, 200, 16, 15, 0, 80, 25, F::Sixteen, P::Standard16,
     true, EgaVga, AnyColour, N::Nothing, MemoryFit::Any, 64, 0, AnyPages},
    {9, 640, 350, 16, 15, 0, 80, 25, F::Sixteen, P::Standard16,
     true, EgaVga, EgaColour, N::Nothing, MemoryFit::Not64Kb, 128, 0, AnyPages, true},
    {9, 640, 350, 4, 3, 0, 80, 25, F::Four, P::Cga4,
     true, EgaVga, EgaColour, N::Nothing, MemoryFit::Only64Kb, 0, 1, 1, true},
    {10, 640, 350, 4, 3, 0, 80, 25, F::Four, P::Levels4,
     true, EgaVga, AnyMonochrome, N::Nothing, MemoryFit::Any, 128, 1, AnyPages, true},
    {11, 640, 480, 2, 1, 0, 80, 30, F::Two, P::Mono2,
     true, AnyAdapter, Analog, N::Offers640x480x2, MemoryFit::Any, 0, 1, 1},
    {12, 640, 480, 16, 15, 0, 80, 30, F::Sixteen, P::Standard16,
     true, AnyAdapter, Analog, N::Offers640x480x16, MemoryFit::Any, 0, 1, 1},
    {13, 320, 200, 256, 15, 0, 40, 25, F::Full, P::Vga256,
     true, AnyAdapter, Analog, N::Offers320x200x256, MemoryFit::Any, 0, 1, 1},
}};
// clang-format on

constexpr DisplayCaps vga() { return {}; }

constexpr DisplayCaps mcga() {
    // The last three values are the 640x480x2, 640x480x16 and 320x200x256 offers, so this display
    // admits modes 11 and 13 but not 12.
    return {AdapterClass::Mcga, false, AnalogColourMonitor, 64, true, false, true};
}

constexpr DisplayCaps ega(int memory_kb, uint8_t monitor) {
    return {AdapterClass::Ega, false, monitor, memory_kb, false, false, false};
}

constexpr DisplayCaps cga(bool olivetti) {
    // The Olivetti variant keeps the Cga class and monitor, so it admits modes 1 and 2 as well as
    // mode 4.
    return {AdapterClass::Cga, olivetti, CgaColourMonitor, olivetti ? 32 : 16, false, false, false};
}

// With the Hercules class this admits mode 3, with 64 / 32 = 2 pages. With MonochromeText the
// adapter bit matches no graphics row that its other columns would let through, which leaves mode
// 0.
constexpr DisplayCaps mono(AdapterClass adapter, int memory_kb) {
    return {adapter, false, MonochromeMonitor, memory_kb, false, false, false};
}

constexpr std::array<std::pair<std::string_view, DisplayCaps>, 9> Adapters = {{
    {"vga", vga()},
    {"mcga", mcga()},
    {"ega", ega(256, EnhancedColourMonitor)},
    {"ega64", ega(64, EnhancedColourMonitor)},
    {"egamono", ega(256, MonochromeMonitor)},
    {"cga", cga(false)},
    {"hercules", mono(AdapterClass::Hercules, 64)},
    {"olivetti", cga(true)},
    {"mono", mono(AdapterClass::MonochromeText, 4)},
}};

// Tells the two rows of mode 9 apart. Not64Kb and Only64Kb are exact opposites, so one of the two
// fits whatever the memory size; a display with 128 KB takes the 16-attribute row.
bool fits(const ScreenMode& mode, const DisplayCaps& caps) {
    switch (mode.memory) {
        case MemoryFit::Any:
            return true;
        case MemoryFit::Not64Kb:
            return caps.memory_kb != 64;
        case MemoryFit::Only64Kb:
            return caps.memory_kb == 64;
    }
    return false;
}

bool offers(const DisplayCaps& caps, ModeNeeds needs) {
    switch (needs) {
        case ModeNeeds::Nothing:
            return true;
        case ModeNeeds::Olivetti:
            return caps.olivetti;
        case ModeNeeds::Offers640x480x2:
            return caps.offers_640x480x2;
        case ModeNeeds::Offers640x480x16:
            return caps.offers_640x480x16;
        case ModeNeeds::Offers320x200x256:
            return caps.offers_320x200x256;
    }
    return false;
}

// Relies on the default of 256 in DisplayCaps::memory_kb: a lookup without a display therefore
// finds the 16-attribute row of mode 9.
constexpr DisplayCaps Default256Kb{};

}  // namespace

std::optional<DisplayCaps> display_caps_for(std::string_view adapter_name) {
    // Names must match exactly, including case: "VGA" is not found.
    for (const auto& [name, caps] : Adapters)
        if (name == adapter_name) return caps;
    return std::nullopt;
}

// Finding a row does not mean the display can show it: mode 13 is found for a CGA display too, and
// admits_mode is what refuses it. The pointer refers to the constant table and stays valid for the
// whole run.
const ScreenMode* find_screen_mode(const DisplayCaps& caps, int16_t number) {
    for (const ScreenMode& mode : Modes)
        if (mode.number == number && fits(mode, caps)) return &mode;
    return nullptr;
}

const ScreenMode* find_screen_mode(int16_t number) {
    return find_screen_mode(Default256Kb, number);
}

bool admits_mode(const DisplayCaps& caps, int16_t number) {
    const ScreenMode* mode = find_screen_mode(caps, number);
    if (mode == nullptr) return false;
    // All three tests must pass, and one shared monitor bit is enough. On egamono, mode 10 passes
    // with monitors 1 & 9 = 1, while mode 9 fails with 1 & 20 = 0. The zero test comes first
    // because a mask of 0 means any monitor but would never share a bit.
    return (mode->adapters & adapter_bit(caps.adapter)) != 0 &&
           (mode->monitors == 0 || (caps.monitors & mode->monitors) != 0) &&
           offers(caps, mode->needs);
}

int16_t display_pages(const DisplayCaps& caps, int16_t number) {
    const ScreenMode* mode = find_screen_mode(caps, number);
    // Also keeps page_kb 0 away from the division below.
    if (mode == nullptr || mode->page_kb == 0) return 1;
    const int pages = caps.memory_kb / mode->page_kb;
    // Mode 7 on 256 KB gives 256 / 32 = 8 pages. Mode 10 on 64 KB gives 64 / 128 = 0, raised to
    // its minimum of 1; mode 3 on 256 KB gives 8, cut to its maximum of 2. Modes 7 and 8 have a
    // minimum of 0, so too little memory for one page gives 0.
    return static_cast<int16_t>(std::clamp<int>(pages, mode->min_pages, mode->max_pages));
}

}  // namespace dayring
