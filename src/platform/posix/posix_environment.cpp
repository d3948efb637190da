#include <unistd.h>

#include <cstring>

#include "platform/environment.h"

extern char** environ;

namespace dayring {

Environment process_environment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr) continue;
        // The first of a name given twice is the one getenv would give.
        variables.emplace(std::string(*entry, static_cast<size_t>(equals - *entry)), equals + 1);
    }
    return Environment(std::move(variables));
}

}  // namespace dayring
