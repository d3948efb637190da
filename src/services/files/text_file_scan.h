// Finding the line ends of a read buffer for the text files, a block of 64 bytes at a time and
// without a branch per line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dayring {

// The most ends a caller asks for at once; ends must have room for 64 more.
inline constexpr size_t MostLineEnds = 512;

// The positions of the CRs in buffer[from, count) before the first byte that no line handed out
// in place may hold (a NUL, a 1Ah unless raw, a CR right after a LF), in order, into ends: at
// least `wanted` of them when there are as many, and at most 63 more. Returns how many.
size_t find_line_ends(const char* buffer, size_t from, size_t count, bool raw, size_t wanted,
                      uint32_t* ends);

// The same, 16 bytes at a time, and 32 bytes at a time where the processor offers it (elsewhere
// the 16-byte form). find_line_ends takes the wide form when it is available.
size_t narrow_line_ends(const char* buffer, size_t from, size_t count, bool raw, size_t wanted,
                        uint32_t* ends);
size_t wide_line_ends(const char* buffer, size_t from, size_t count, bool raw, size_t wanted,
                      uint32_t* ends);
bool wide_line_ends_available();

}  // namespace dayring
