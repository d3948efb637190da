// The fixed table of screen modes and what a display must offer to admit each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dayring {

// How a colour argument becomes an attribute (see resolve_attribute).
enum class AttributeFamily : uint8_t {
    Two,      // 0 stays 0, anything else is 1
    Four,     // 0..3, anything above is 3
    Sixteen,  // 0..15, anything above is 15
    Full,     // the low 8 bits as they are
};

enum class AdapterClass : uint8_t { MonochromeText, Cga, Ega, Vga, Mcga, Hercules };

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

// One row of the mode table, as it stands on a display with 256 KB and a 25-row console; the
// screen adjusts mode 9 to 4 attributes on 64 KB and modes 9 and 10 to 43 rows.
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

    bool is_text() const { return width == 0; }
};

// The row of a mode the table lists (0 to 4 and 7 to 13), or nullptr.
const ScreenMode* find_screen_mode(int16_t number);

// Whether the display admits the mode; modes the table does not list are never admitted.
bool admits_mode(const DisplayCaps& caps, int16_t number);

// Display pages of a mode on this display.
int16_t display_pages(const DisplayCaps& caps, int16_t number);

}  // namespace dayring
