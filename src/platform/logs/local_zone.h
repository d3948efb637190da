// Time zones of the host: TZ's zone (the local time the C library uses) or one named by the
// user, answered by the C library's own rules (localtime_r, mktime).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/host_time_zone.h"

namespace dayring::posix {

// The zone named (an Olson name such as Europe/Berlin, or a POSIX TZ text such as EST5EDT);
// nullopt name: TZ's zone. Null when the name is no zone the host knows.
std::unique_ptr<TimeZone> host_zone(const std::optional<std::string>& name);

}  // namespace dayring::posix
