// Whether the process has room left in its address space (a limit such as `ulimit -v`), asked
// before a library starts that cannot stand running out: some of those the window's start
// loads (the X locale, the GL driver) crash or abort when an allocation fails, instead of
// failing the call.
#pragma once

#include <cstddef>

namespace dayring {

// True when a block of that many bytes can be had in one piece now. Nothing is kept: the block
// is reserved without storage behind it and given back at once.
bool address_space_free(size_t bytes);

// The address space a new thread's stack takes, as the C library makes it: as large as the
// stack limit.
size_t new_thread_stack_bytes();

// Gives the memory freed so far back to the system, from every thread's heap: what one stage of
// a run held (the pieces its threads read) is then not counted again beside the next one's.
void give_back_free_memory() noexcept;

}  // namespace dayring
