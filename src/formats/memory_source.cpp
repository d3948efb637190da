/*
 * Hands out the held bytes in order, reporting a pending restart before any of them and a set
 * failure once they run out.
 */
#include "formats/memory_source.h"

#include <algorithm>
#include <cstring>

namespace dayring::formats {

SourceRead MemorySource::read(char* bytes, size_t size) {
    if (restarted_) {
        restarted_ = false;
        return {SourceRead::Kind::Restart, 0, {}};
    }
    if (at_ >= bytes_.size()) {
        if (!failure_.empty()) {
            std::string message;
            // The swap leaves failure_ empty, so a repeated read at the end gives End.
            std::swap(message, failure_);
            return {SourceRead::Kind::Failed, 0, message};
        }
        return {SourceRead::Kind::End, 0, {}};
    }
    size_t count = std::min({size, piece_, bytes_.size() - at_});
    std::memcpy(bytes, bytes_.data() + at_, count);
    at_ += count;
    return {SourceRead::Kind::Data, count, {}};
}

}  // namespace dayring::formats
