// The process environment, read once by the driver.
#pragma once

#include <optional>
#include <string>

namespace dayring {

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> environment_variable(const char* name);

}  // namespace dayring
