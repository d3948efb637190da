// The fixed table of screen modes: each mode's size, colours and text grid, and its rules as
// columns beside them (which displays admit it, its pages, its palette, whether it draws).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "services/screen/palette.h"

namespace dayring {

// How a colour argument becomes an attribute (see resolve_attribute).
enum class AttributeFamily : uint8_t {
    Two,      // 0 stays 0, anything else is 1
    Four,     // 0..3, anything above is 3
    Sixteen,  // 0..15, anything above is 15
    Full,     // the low 8 bits as they are
};

enum class AdapterClass : uint8_t { MonochromeText, Cga, Ega, Vga, Mcga, Hercules };

// Adapter classes as bits, for the table's column of the adapters that admit a mode.
constexpr uint8_t adapter_bit(AdapterClass adapter) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(adapter));
}

// Monitor classes, as bits of DisplayCaps::monitors.
enum Monitor : uint8_t {
    MonochromeMonitor = 1,
    CgaColourMonitor = 2,
    EnhancedColourMonitor = 4,
    AnalogMonochromeMonitor = 8,
    AnalogColourMonitor = 16,
};

// What the display offers, settled once when the program starts.
struct DisplayCaps {
    AdapterClass adapter = AdapterClass::Vga;
    bool olivetti = false;  // an Olivetti 640 x 400 adapter beside the main one
    uint8_t monitors = AnalogMonochromeMonitor | AnalogColourMonitor;
    int memory_kb = 256;
    bool offers_640x480x2 = true;
    bool offers_640x480x16 = true;
    bool offers_320x200x256 = true;
    bool operator==(const DisplayCaps&) const = default;
};

// The capabilities a display of the named class reports: vga (the default), mcga, ega, ega64,
// egamono, cga, hercules, olivetti or mono. An unknown name gives nullopt.
std::optional<DisplayCaps> display_caps_for(std::string_view adapter_name);

// What a display must offer besides its adapter class and monitor.
enum class ModeNeeds : uint8_t {
    Nothing,
    Olivetti,
    Offers640x480x2,
    Offers640x480x16,
    Offers320x200x256
};

// Which displays a row stands for: all, all but those with 64 KB, or only those (mode 9 has
// 4 attributes on 64 KB).
enum class MemoryFit : uint8_t { Any, Not64Kb, Only64Kb };

// One row of the mode table, as it stands on a 25-row console; the screen adjusts modes 9 and
// 10 to 43 rows after a 43-row console.
struct ScreenMode {
    int16_t number = 0;
    int16_t width = 0;  // 0 for the text mode
    int16_t height = 0;
    int16_t attributes = 16;
    uint8_t foreground = 7;
    uint8_t background = 0;
    int16_t text_columns = 80;
    int16_t text_rows = 25;
    AttributeFamily family = AttributeFamily::Sixteen;
    PaletteKind palette = PaletteKind::Standard16;
    // False for the text mode: drawing operations are refused there.
    bool draws = false;
    // The adapter classes (adapter_bit) that admit the mode, the monitors of which one must be
    // attached (0: any), and what else the display must offer.
    uint8_t adapters = 0;
    uint8_t monitors = 0;
    ModeNeeds needs = ModeNeeds::Nothing;
    MemoryFit memory = MemoryFit::Any;
    // Display pages: the display's memory divided by page_kb, kept within min_pages and
    // max_pages; page_kb 0 gives one page.
    int16_t page_kb = 0;
    int16_t min_pages = 1;
    int16_t max_pages = 1;
    // Whether the mode takes 43 text rows after a 43-row console.
    bool follows_43_rows = false;

    bool is_text() const { return !draws; }
};

// The row of a mode the table lists (0 to 4 and 7 to 13) as it stands on the display, or
// nullptr.
const ScreenMode* find_screen_mode(const DisplayCaps& caps, int16_t number);
// The same on a display with 256 KB.
const ScreenMode* find_screen_mode(int16_t number);

// Whether the display admits the mode; modes the table does not list are never admitted.
bool admits_mode(const DisplayCaps& caps, int16_t number);

// Display pages of a mode on this display.
int16_t display_pages(const DisplayCaps& caps, int16_t number);

}  // namespace dayring
