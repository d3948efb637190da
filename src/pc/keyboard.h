// The PC keyboard as programs of the time read it: a key is a one-character text (its character
// code) or a two-character text, the character 0 and the key's scan code, for the cursor,
// editing, function and Alt keys.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dayring {

// Scan codes of the keys that have no character code of their own, with the modifier that
// gives each (Alt before Ctrl before Shift).
namespace scan {
enum : uint8_t {
    AltEscape = 1,
    AltBackspace = 14,
    ShiftTab = 15,
    F1 = 59,
    F2 = 60,
    F3 = 61,
    F4 = 62,
    F5 = 63,
    F6 = 64,
    F7 = 65,
    F8 = 66,
    F9 = 67,
    F10 = 68,
    Home = 71,
    Up = 72,
    PageUp = 73,
    Left = 75,
    Centre = 76,
    Right = 77,
    End = 79,
    Down = 80,
    PageDown = 81,
    Insert = 82,
    Delete = 83,
    ShiftF1 = 84,
    ShiftF2 = 85,
    ShiftF3 = 86,
    ShiftF4 = 87,
    ShiftF5 = 88,
    ShiftF6 = 89,
    ShiftF7 = 90,
    ShiftF8 = 91,
    ShiftF9 = 92,
    ShiftF10 = 93,
    CtrlF1 = 94,
    CtrlF2 = 95,
    CtrlF3 = 96,
    CtrlF4 = 97,
    CtrlF5 = 98,
    CtrlF6 = 99,
    CtrlF7 = 100,
    CtrlF8 = 101,
    CtrlF9 = 102,
    CtrlF10 = 103,
    AltF1 = 104,
    AltF2 = 105,
    AltF3 = 106,
    AltF4 = 107,
    AltF5 = 108,
    AltF6 = 109,
    AltF7 = 110,
    AltF8 = 111,
    AltF9 = 112,
    AltF10 = 113,
    CtrlLeft = 115,
    CtrlRight = 116,
    CtrlEnd = 117,
    CtrlPageDown = 118,
    CtrlHome = 119,
    AltMinus = 130,
    AltEquals = 131,
    CtrlPageUp = 132,
    F11 = 133,
    F12 = 134,
    ShiftF11 = 135,
    ShiftF12 = 136,
    CtrlF11 = 137,
    CtrlF12 = 138,
    AltF11 = 139,
    AltF12 = 140,
    CtrlUp = 141,
    CtrlDown = 145,
    CtrlInsert = 146,
    CtrlDelete = 147,
    CtrlTab = 148,
    AltHome = 151,
    AltUp = 152,
    AltPageUp = 153,
    AltLeft = 155,
    AltRight = 157,
    AltEnd = 159,
    AltDown = 160,
    AltPageDown = 161,
    AltInsert = 162,
    AltDelete = 163,
    AltTab = 165,
    AltKeypadEnter = 166,
};
}  // namespace scan

// Alt with the letter keys a to z and with the digit keys 0 to 9.
inline constexpr std::array<uint8_t, 26> AltLetterScanCodes{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                            36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                            31, 20, 22, 47, 17, 45, 21, 44};
inline constexpr std::array<uint8_t, 10> AltDigitScanCodes{129, 120, 121, 122, 123,
                                                           124, 125, 126, 127, 128};

// The key text of a character code (not 0), or of a scan code when code is 0.
inline std::string key_text(uint8_t code, uint8_t scan_code) {
    if (code != 0) return std::string(1, static_cast<char>(code));
    return std::string{'\0', static_cast<char>(scan_code)};
}

}  // namespace dayring
