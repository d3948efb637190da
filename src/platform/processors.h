// How many processors the process may run on: those of its affinity mask, which a user narrows
// with taskset or a container with its CPU set, and not all the machine holds.
#pragma once

namespace dayring {

// At least 1.
unsigned usable_processors() noexcept;

}  // namespace dayring
