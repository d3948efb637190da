/*
 * Serves scripted bytes from the front of one string, which both reads consume, so a byte taken by
 * either is gone for the other.
 */
#include "platform/memory/memory_streams.h"

#include <algorithm>
#include <cstring>

namespace dayring {

int MemoryStreams::read_waiting(char* bytes, int size) {
    // Empty input gives 0 while more may come, -1 once it is closed.
    if (input.empty()) return input_closed ? -1 : 0;
    const size_t count = std::min(input.size(), static_cast<size_t>(size));
    std::memcpy(bytes, input.data(), count);
    input.erase(0, count);
    return static_cast<int>(count);
}

int MemoryStreams::read_byte() {
    if (input.empty()) return -1;
    const auto byte = static_cast<unsigned char>(input[0]);
    input.erase(0, 1);
    return byte;
}

}  // namespace dayring
