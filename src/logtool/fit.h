// Geometry settings that fit every day of a log on the screen, written after the configuration
// they amend (a setting named twice takes its last value, so the result is a working file).
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace dayring::logtool {

enum class FitLayout {
    Diagonal,  // the days run from the top left to the bottom right, as the defaults do
    PerDay,    // one large dial in the middle, cleared at each new day
};

struct FitRequest {
    std::string log_path;
    std::optional<std::string> config_path;
    std::optional<int> mode;
    FitLayout layout = FitLayout::Diagonal;
};

// Writes the configuration (if any) unchanged, then the settings, to out; problems to err.
// The status: 0 on success, 1 when a file cannot be read or nothing fits.
int fit_log(const FitRequest& request, std::ostream& out, std::ostream& err);

}  // namespace dayring::logtool
