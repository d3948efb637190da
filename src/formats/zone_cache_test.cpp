// The zone cache against the C library itself: in every zone of the system's zone database, the
// local time of random instants from 1900 to 2100, and of instants around the offset changes
// found between them, equals what localtime_r gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/zone_cache.h"
#include "platform/logs/local_zone.h"

namespace dayring::formats {
namespace {

namespace fs = std::filesystem;

const fs::path ZoneFolder = "/usr/share/zoneinfo";

std::vector<std::string> zone_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(ZoneFolder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().lexically_relative(ZoneFolder).string();
        // The same zones again (leap-second and POSIX copies), and files that are not zones.
        if (name.starts_with("posix/") || name.starts_with("right/")) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        char magic[4] = {};
        if (!file.read(magic, 4) || std::string(magic, 4) != "TZif") continue;
        names.push_back(name);
    }
    return names;
}

// The C library's offset for an instant, in the zone TZ names now.
int32_t library_offset(int64_t utc) {
    const time_t t = static_cast<time_t>(utc);
    struct tm local;
    if (!::localtime_r(&t, &local)) return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

class ZoneEnvironment {
  public:
    ZoneEnvironment() {
        const char* tz = std::getenv("TZ");
        if (tz) original_ = tz;
        had_ = tz != nullptr;
    }
    ~ZoneEnvironment() {
        if (had_)
            ::setenv("TZ", original_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::string original_;
    bool had_ = false;
};

TEST(ZoneCache, EveryZoneGivesTheLocalTimeTheCLibraryGives) {
    ZoneEnvironment restore;
    const std::vector<std::string> names = zone_names();
    ASSERT_GT(names.size(), 300u) << "the system's zone database is missing";
    std::mt19937_64 random(20261231);
    const int64_t first = -2208988800;  // 1900-01-01
    const int64_t last = 4102444800;    // 2100-01-01
    std::uniform_int_distribution<int64_t> instant(first, last);
    // The zones stay alive to the end: each is told from the others by its address.
    std::vector<std::unique_ptr<TimeZone>> zones;
    int mismatches = 0;
    for (const std::string& name : names) {
        std::vector<int64_t> instants;
        for (int i = 0; i < 60; ++i) instants.push_back(instant(random));
        // Around the changes: a change between two instants half a year apart, found by halving.
        ::setenv("TZ", name.c_str(), 1);
        ::tzset();
        for (int i = 0; i < 12; ++i) {
            int64_t low = instant(random), high = low + 183 * 86400;
            if (library_offset(low) == library_offset(high)) continue;
            while (high - low > 1) {
                const int64_t middle = low + (high - low) / 2;
                (library_offset(middle) == library_offset(low) ? low : high) = middle;
            }
            for (int64_t near : {-901, -60, -1, 0, 1, 59, 60, 61, 600, 899, 900, 3599})
                instants.push_back(high + near);
        }
        std::vector<int32_t> expected;
        for (int64_t utc : instants) expected.push_back(library_offset(utc));

        zones.push_back(posix::host_zone(name));
        ASSERT_TRUE(zones.back()) << name;
        ZoneCache cache(*zones.back());
        for (size_t i = 0; i < instants.size(); ++i) {
            const int64_t local = cache.to_local(instants[i]);
            if (local != instants[i] + expected[i] && ++mismatches <= 10)
                ADD_FAILURE() << name << " at " << instants[i] << ": offset " << local - instants[i]
                              << ", the C library says " << expected[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ZoneCache, ChangesOffTheQuarterHourAreExact) {
    ZoneEnvironment restore;
    struct Case {
        const char* zone;
        int64_t utc;
        int32_t offset;
    };
    const Case cases[] = {
        // 2003-10-26T02:35:49Z: St. John's left summer time at 00:01 local, 02:31 UTC.
        {"America/St_Johns", 1067135749, -12600},
        {"America/St_Johns", 1067135400, -9000},  // 02:30:00Z, a minute before
        // Moncton's changes were at 00:01 too until 2006: 2005-10-30T03:10Z is 23:10 the day
        // before.
        {"America/Moncton", 1130641800, -14400},
    };
    std::vector<std::unique_ptr<TimeZone>> zones;
    for (const Case& c : cases) {
        zones.push_back(posix::host_zone(c.zone));
        ZoneCache cache(*zones.back());
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        const int32_t library = library_offset(c.utc);
        EXPECT_EQ(library, c.offset) << c.zone;
        // Asked first at the quarter's start, then within it.
        cache.to_local(c.utc - c.utc % 900);
        EXPECT_EQ(cache.to_local(c.utc) - c.utc, library) << c.zone << " at " << c.utc;
    }
}

}  // namespace
}  // namespace dayring::formats
