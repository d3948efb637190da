#include "services/screen/screen_modes.h"

#include <array>
#include <utility>

namespace dayring {

namespace {

using F = AttributeFamily;

constexpr std::array<ScreenMode, 12> Modes = {{
    // number, width, height, attributes, foreground, background, columns, rows, family
    {0, 0, 0, 16, 7, 0, 80, 25, F::Sixteen},
    {1, 320, 200, 4, 3, 0, 40, 25, F::Four},
    {2, 640, 200, 2, 1, 0, 80, 25, F::Two},
    {3, 720, 348, 2, 1, 0, 80, 25, F::Two},
    {4, 640, 400, 2, 1, 0, 80, 25, F::Two},
    {7, 320, 200, 16, 15, 0, 40, 25, F::Sixteen},
    {8, 640, 200, 16, 15, 0, 80, 25, F::Sixteen},
    {9, 640, 350, 16, 15, 0, 80, 25, F::Sixteen},
    {10, 640, 350, 4, 3, 0, 80, 25, F::Four},
    {11, 640, 480, 2, 1, 0, 80, 30, F::Two},
    {12, 640, 480, 16, 15, 0, 80, 30, F::Sixteen},
    {13, 320, 200, 256, 15, 0, 40, 25, F::Full},
}};

constexpr DisplayCaps vga() {
    return {};
}

constexpr DisplayCaps mcga() {
    return {AdapterClass::Mcga, false, AnalogColourMonitor, 64, true, false, true};
}

constexpr DisplayCaps ega(int memory_kb, uint8_t monitor) {
    return {AdapterClass::Ega, false, monitor, memory_kb, false, false, false};
}

constexpr DisplayCaps cga(bool olivetti) {
    return {AdapterClass::Cga, olivetti, CgaColourMonitor, olivetti ? 32 : 16, false, false, false};
}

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

bool colour_card(const DisplayCaps& caps) {
    return caps.adapter == AdapterClass::Cga || caps.adapter == AdapterClass::Ega ||
           caps.adapter == AdapterClass::Vga || caps.adapter == AdapterClass::Mcga;
}

bool ega_or_vga(const DisplayCaps& caps) {
    return caps.adapter == AdapterClass::Ega || caps.adapter == AdapterClass::Vga;
}

bool has_monitor(const DisplayCaps& caps, uint8_t monitors) {
    return (caps.monitors & monitors) != 0;
}

constexpr uint8_t AnyColourMonitor = CgaColourMonitor | EnhancedColourMonitor | AnalogColourMonitor;

}  // namespace

std::optional<DisplayCaps> display_caps_for(std::string_view adapter_name) {
    for (const auto& [name, caps] : Adapters)
        if (name == adapter_name) return caps;
    return std::nullopt;
}

const ScreenMode* find_screen_mode(int16_t number) {
    for (const ScreenMode& mode : Modes)
        if (mode.number == number) return &mode;
    return nullptr;
}

bool admits_mode(const DisplayCaps& caps, int16_t number) {
    switch (number) {
        case 0:
            return true;
        case 1:
        case 2:
            return colour_card(caps) && has_monitor(caps, AnyColourMonitor);
        case 3:
            return caps.adapter == AdapterClass::Hercules;
        case 4:
            return caps.olivetti;
        case 7:
        case 8:
            return ega_or_vga(caps) && has_monitor(caps, AnyColourMonitor);
        case 9:
            return ega_or_vga(caps) &&
                   has_monitor(caps, EnhancedColourMonitor | AnalogColourMonitor);
        case 10:
            return ega_or_vga(caps) &&
                   has_monitor(caps, MonochromeMonitor | AnalogMonochromeMonitor);
        case 11:
            return has_monitor(caps, AnalogColourMonitor) && caps.offers_640x480x2;
        case 12:
            return has_monitor(caps, AnalogColourMonitor) && caps.offers_640x480x16;
        case 13:
            return has_monitor(caps, AnalogColourMonitor) && caps.offers_320x200x256;
        default:
            return false;
    }
}

int16_t display_pages(const DisplayCaps& caps, int16_t number) {
    const int kb = caps.memory_kb;
    switch (number) {
        case 3:
            return kb >= 64 ? 2 : 1;
        case 7:
            return static_cast<int16_t>(kb / 32);
        case 8:
            return static_cast<int16_t>(kb / 64);
        case 9:
            return kb == 64 ? 1 : static_cast<int16_t>(kb / 128);
        case 10:
            return static_cast<int16_t>(kb / 128 > 0 ? kb / 128 : 1);
        default:
            return 1;
    }
}

}  // namespace dayring
