// A shared library opened while the program runs, for a part it uses only on some inputs, so
// that a run that never wants it neither loads it nor needs the address space it takes.
#pragma once

namespace dayring {

// Opens the library of this file name (found as the system's loader finds libraries) with all
// its symbols bound at once and none of them made visible to other libraries; nullptr when it
// cannot be loaded. A library once opened stays loaded for the rest of the run.
void* open_shared_library(const char* file_name) noexcept;

// The address of the function or object of this name in an opened library, or nullptr.
void* shared_library_symbol(void* library, const char* name) noexcept;

}  // namespace dayring
