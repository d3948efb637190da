// For tests: which run-time error an operation raised.
#pragma once

#include <functional>

#include "services/text/run_error.h"

namespace dayring {

// The number of the error the operation raised, or 0 when it returned.
inline int error_of(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RunError& error) {
        return error.number;
    }
    return 0;
}

}  // namespace dayring
