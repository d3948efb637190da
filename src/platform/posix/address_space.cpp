#include "platform/posix/address_space.h"

#include <sys/mman.h>

namespace dayring {

bool address_space_free(size_t bytes) {
    void* block =
        ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return false;
    ::munmap(block, bytes);
    return true;
}

}  // namespace dayring
