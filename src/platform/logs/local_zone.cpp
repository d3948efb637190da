#include "platform/logs/local_zone.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace dayring::posix {

namespace {

// The C library answers for one zone at a time, TZ's: a named zone puts itself there while it
// is asked, and TZ's own value is put back for the other.
struct ZoneSwitch {
    std::optional<std::string> original = [] {
        const char* tz = std::getenv("TZ");
        return tz ? std::optional<std::string>(tz) : std::nullopt;
    }();
    const void* active = nullptr;

    void activate(const void* owner, const std::optional<std::string>& name) {
        if (active == owner) return;
        const std::optional<std::string>& value = name ? name : original;
        if (value)
            ::setenv("TZ", value->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        active = owner;
    }
};

ZoneSwitch& zone_switch() {
    static ZoneSwitch instance;
    return instance;
}

class HostZone : public TimeZone {
  public:
    explicit HostZone(std::optional<std::string> name) : name_(std::move(name)) {}

    int32_t offset_at(int64_t utc) override {
        zone_switch().activate(this, name_);
        const time_t t = static_cast<time_t>(utc);
        struct tm local;
        if (!::localtime_r(&t, &local)) return 0;
        return static_cast<int32_t>(local.tm_gmtoff);
    }

    int32_t offset_of_local(int64_t local) override {
        zone_switch().activate(this, name_);
        const int64_t days = floor_div(local, 86400);
        const CivilDate date = civil_from_days(days);
        const int64_t second = local - days * 86400;
        struct tm fields {};
        fields.tm_year = static_cast<int>(date.year - 1900);
        fields.tm_mon = date.month - 1;
        fields.tm_mday = date.day;
        fields.tm_hour = static_cast<int>(second / 3600);
        fields.tm_min = static_cast<int>(second / 60 % 60);
        fields.tm_sec = static_cast<int>(second % 60);
        fields.tm_isdst = -1;
        const time_t utc = ::mktime(&fields);
        if (utc == static_cast<time_t>(-1)) return 0;
        return static_cast<int32_t>(fields.tm_gmtoff);
    }

  private:
    std::optional<std::string> name_;
};

bool known_zone(const std::string& name) {
    if (name.empty()) return false;
    if (name == "UTC" || name == "GMT") return true;
    const char* directory = std::getenv("TZDIR");
    std::string path = name[0] == ':' ? name.substr(1) : name;
    if (path.empty()) return false;
    if (path[0] != '/')
        path = std::string(directory ? directory : "/usr/share/zoneinfo") + "/" + path;
    struct stat info;
    if (path.find("..") == std::string::npos && ::stat(path.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
        return true;
    // A POSIX TZ text: a name of three or more letters, then an offset.
    size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters])))
        ++letters;
    return letters >= 3 && letters < name.size() &&
           (std::isdigit(static_cast<unsigned char>(name[letters])) || name[letters] == '+' ||
            name[letters] == '-');
}

}  // namespace

std::unique_ptr<TimeZone> host_zone(const std::optional<std::string>& name) {
    if (name && !known_zone(*name)) return nullptr;
    return std::make_unique<HostZone>(name);
}

}  // namespace dayring::posix
