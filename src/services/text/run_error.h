// Run-time errors: every failure anywhere in the program is a number and the place in the program
// that called the failing operation. raise_error throws; the driver catches once, writes the
// report and ends the program.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace dayring {

enum class ErrorNumber : uint16_t {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    DivisionByZero = 11,
    TypeMismatch = 13,
    OutOfStringSpace = 14,
    DeviceTimeout = 24,
    DeviceFault = 25,
    OutOfPaper = 27,
    BadFileNameOrNumber = 52,
    FileNotFound = 53,
    BadFileMode = 54,
    FileAlreadyOpen = 55,
    DeviceIoError = 57,
    InputPastEndOfFile = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    TooManyFiles = 67,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    DiskNotReady = 71,
    DiskMediaError = 72,
    PathFileAccessError = 75,
    PathNotFound = 76,
    FeatureRemoved = 80,
    UnprintableError = 255,
};

// The place in the program that called an operation: service operations take it as a defaulted
// argument, so that it names their caller.
using Here = std::source_location;

// Where the failing operation was called from, as the report shows it: a code-area number and
// an offset, XXXX:XXXX.
struct CallSite {
    uint16_t area = 0;
    uint16_t offset = 0;
    bool operator==(const CallSite&) const = default;
};

// The code area is a stable number per source file (from its base name), the offset its line.
CallSite call_site_of(const Here& where);
// The code area of the source file of that name or path.
uint16_t code_area_of(std::string_view file_name);

// Thrown by raise_error; caught only by main.
struct RunError {
    uint16_t number;
    CallSite site;
};

// Thrown by end_program; caught only by main.
struct ProgramEnd {};

// Ends the program normally (status 0) from wherever it is called.
[[noreturn]] void end_program();

// Service operations take their caller's place as a defaulted argument and pass it here, so the
// report names the place in the program that asked for the failing operation.
[[noreturn]] void raise_error(ErrorNumber number, Here where = Here::current());
[[noreturn]] void raise_error(uint16_t number, CallSite site);

}  // namespace dayring
