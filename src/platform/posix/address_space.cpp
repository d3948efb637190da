/*
 * Puts each question to the system directly: a trial mapping tests for address space, the default
 * thread attributes give the stack size, and a heap trim returns freed memory.
 */
#include "platform/posix/address_space.h"

#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>

namespace dayring {

bool address_space_free(size_t bytes) {
    void* block =
        ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;
    ::munmap(block, bytes);
    return true;
}

size_t new_thread_stack_bytes() {
    // 8 MiB is the answer when the default attributes cannot be read.
    size_t bytes = size_t{8} << 20;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &bytes);
        ::pthread_attr_destroy(&attributes);
    }
    return bytes;
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace dayring
