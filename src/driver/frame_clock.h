// The log's clock as the frame stream steps by it: the minutes that pass from one minute key
// ("MM/DD/YY HH:MM", the day in columns 4-5, the time in columns 10-14) to the next.
#pragma once

#include <string_view>

namespace dayring {

// Within a day, the minutes from the earlier time to the later; into another day, the rest of
// the earlier day and the new day up to its time (days without records are not drawn, so they
// give no time). A clock that goes back gives 0; keys whose time cannot be read give 1, one
// change of minute.
int minutes_between(std::string_view earlier, std::string_view later);

}  // namespace dayring
