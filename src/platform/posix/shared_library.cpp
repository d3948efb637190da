/*
 * Wraps the system's dynamic loader: the handle from the first function is what the second
 * searches.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace dayring {

void* open_shared_library(const char* file_name) noexcept {
    return dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void* shared_library_symbol(void* library, const char* name) noexcept {
    return dlsym(library, name);
}

}  // namespace dayring
