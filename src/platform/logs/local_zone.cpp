/*
 * Answers time zone questions through the C library, which knows one zone at a time, by switching
 * TZ before each query whenever another zone object asked last. host_zone() first checks a given
 * name against the zone database or the POSIX TZ grammar, since the library would quietly take an
 * unknown name as UTC. The zone objects then convert with localtime_r and mktime and read the
 * offset from the fields these fill in.
 */
#include "platform/logs/local_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/environment.h"

namespace dayring::posix {

namespace {

// The C library answers for one zone at a time, TZ's: a named zone puts itself there while it
// is asked, and TZ's own value is put back for the other.
struct ZoneSwitch {
    // Taken when the switch is first used, before activate() changes TZ.
    std::optional<std::string> original = process_environment().variable("TZ");
    const void* active = nullptr;

    void activate(const void* owner, const std::optional<std::string>& name) {
        // Consecutive questions to one zone skip the environment change and tzset.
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
    // One instance for all zones, because TZ belongs to the whole process.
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
        // Rounds down so that the second of the day is never negative: local -1 gives day -1 and
        // second 86399, which is 1969-12-31 23:59:59.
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
        // Leaves it to the zone's rules whether summer time was in force; mktime then sets
        // tm_gmtoff to match.
        fields.tm_isdst = -1;
        const time_t utc = ::mktime(&fields);
        if (utc == static_cast<time_t>(-1)) return 0;
        return static_cast<int32_t>(fields.tm_gmtoff);
    }

  private:
    std::optional<std::string> name_;
};

// A file of the zone database: it starts with the TZif magic.
bool zone_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4];
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool zone =
        regular && ::read(fd, magic, sizeof magic) == 4 && std::string_view(magic, 4) == "TZif";
    ::close(fd);
    return zone;
}

// POSIX TZ text: std offset [dst [offset] [,rule]], as in EST5EDT or <+0330>-3:30 or
// CET-1CEST,M3.5.0,M10.5.0/3.
class PosixZoneText {
  public:
    explicit PosixZoneText(std::string_view text) : text_(text) {}
    // Walks the text once from left to right, each helper moving at_ past what it accepts. EST5EDT
    // passes as name, offset, name and end of text.
    bool valid() {
        if (!name() || !offset()) return false;
        if (at_ == text_.size()) return true;
        if (!name()) return false;
        // The summer offset may be left out, so it is only demanded when something other than a
        // comma follows the name.
        if (at_ < text_.size() && text_[at_] != ',' && !offset()) return false;
        if (at_ == text_.size()) return true;
        // Rules come as a pair, start and end of summer time, with nothing after them.
        return text_[at_] == ',' && rule() && at_ < text_.size() && text_[at_] == ',' && rule() &&
               at_ == text_.size();
    }

  private:
    bool more() const { return at_ < text_.size(); }
    bool alpha() const { return more() && std::isalpha(static_cast<unsigned char>(text_[at_])); }
    bool digit() const { return more() && std::isdigit(static_cast<unsigned char>(text_[at_])); }
    bool name() {
        const size_t start = at_;
        if (more() && text_[at_] == '<') {
            while (more() && text_[at_] != '>') ++at_;
            // The opening bracket is counted, so at least three characters must stand inside:
            // <+03> passes and <+3> does not.
            if (!more() || at_ - start < 4) return false;
            ++at_;
            return true;
        }
        while (alpha()) ++at_;
        return at_ - start >= 3;
    }
    // Takes at most three digits, so value cannot overflow; a fourth digit is left in place for
    // the next check to stumble on.
    bool number(int most) {
        const size_t start = at_;
        int value = 0;
        while (digit() && at_ - start < 3) value = value * 10 + (text_[at_++] - '0');
        return at_ > start && value <= most;
    }
    // Hours with optional minutes and seconds, as in 3, 3:30 or 3:30:00.
    bool clock(int most_hours) {
        if (!number(most_hours)) return false;
        for (int part = 0; part < 2 && more() && text_[at_] == ':'; ++part) {
            ++at_;
            if (!number(59)) return false;
        }
        return true;
    }
    bool offset() {
        if (more() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
        return clock(24);
    }
    bool rule() {
        ++at_;  // the comma
        if (more() && text_[at_] == 'M') {
            ++at_;
            // Month, week and weekday, as in M10.5.0. Each more() must come before the
            // text_[at_++] beside it, which would otherwise read past the end.
            if (!number(12) || !more() || text_[at_++] != '.' || !number(5) || !more() ||
                text_[at_++] != '.' || !number(6))
                return false;
        } else {
            if (more() && text_[at_] == 'J') ++at_;
            if (!number(365)) return false;
        }
        if (more() && text_[at_] == '/') {
            ++at_;
            // The changeover time may be signed and reach 167 hours, so a rule can point to a
            // moment days away from its date.
            if (more() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            return clock(167);
        }
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

// A name of the zone database (under TZDIR or /usr/share/zoneinfo, or a path to such a file) or
// a POSIX TZ text; anything else is no zone, rather than the C library's silent UTC.
bool known_zone(const std::string& name) {
    if (name.empty()) return false;
    // Accepted without a lookup, so they work where no zone database is installed.
    if (name == "UTC" || name == "GMT") return true;
    const std::optional<std::string> directory = process_environment().variable("TZDIR");
    // A leading colon is TZ's way of naming a file, so it is dropped for the lookup, and such a
    // name is not tried as POSIX text below.
    std::string path = name[0] == ':' ? name.substr(1) : name;
    if (path.empty()) return false;
    if (path[0] != '/') path = directory.value_or("/usr/share/zoneinfo") + "/" + path;
    // Names containing ".." are not looked up as files, which keeps relative ones under the zone
    // directory.
    if (path.find("..") == std::string::npos && zone_file(path)) return true;
    return name[0] != ':' && PosixZoneText(name).valid();
}

}  // namespace

std::unique_ptr<TimeZone> host_zone(const std::optional<std::string>& name) {
    // No name means the zone the process started with, which is taken without a check.
    if (name && !known_zone(*name)) return nullptr;
    return std::make_unique<HostZone>(name);
}

}  // namespace dayring::posix
