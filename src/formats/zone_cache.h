// Instants, calendar days and the time zones that turn one into the other. Local times are
// counted as seconds since 1970-01-01 00:00 of the zone's own clock, so that the calendar
// arithmetic is the same for every zone and only the offset differs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_time_zone.h"

namespace dayring::formats {

// UTC, or any fixed offset.
class FixedZone : public TimeZone {
  public:
    explicit FixedZone(int32_t offset = 0) : offset_(offset) {}
    int32_t offset_at(int64_t) override { return offset_; }
    int32_t offset_of_local(int64_t) override { return offset_; }

  private:
    int32_t offset_;
};

// Remembers a zone's answers per quarter of an hour, so that the host is asked only when a log
// enters a new quarter. Most zones change their offset on such boundaries, but not all (some
// changed at a minute past midnight, and local mean times at odd seconds): a quarter whose
// start and end differ is not remembered, and every time in it is asked of the host.
class ZoneCache {
  public:
    explicit ZoneCache(TimeZone& zone) : zone_(zone) {}

    int32_t offset_at(int64_t utc) { return lookup(utc_, utc, false); }
    int32_t offset_of_local(int64_t local) { return lookup(local_, local, true); }
    int64_t to_utc(int64_t local) { return local - offset_of_local(local); }
    int64_t to_local(int64_t utc) { return utc + offset_at(utc); }
    // Whether every local second of the minute that starts at local (a multiple of 60, so that
    // the minute lies in one quarter) has one offset, as to_utc answers it: then offset is that.
    bool uniform_minute(int64_t local, int32_t& offset) {
        const int32_t first = lookup(local_, local, true);
        if (!local_[static_cast<uint64_t>(floor_div(local, Quarter)) % Slots].uniform) return false;
        offset = first;
        return true;
    }

  private:
    static constexpr int64_t Quarter = 900;
    static constexpr size_t Slots = 256;
    struct Slot {
        int64_t bucket = INT64_MIN;
        int32_t offset = 0;
        bool uniform = false;  // the offset holds for the whole quarter
    };
    int32_t ask(int64_t seconds, bool local) {
        return local ? zone_.offset_of_local(seconds) : zone_.offset_at(seconds);
    }
    int32_t lookup(std::array<Slot, Slots>& slots, int64_t seconds, bool local) {
        const int64_t bucket = floor_div(seconds, Quarter);
        Slot& slot = slots[static_cast<uint64_t>(bucket) % Slots];
        if (slot.bucket != bucket) {
            const int64_t start = bucket * Quarter;
            slot.offset = ask(start, local);
            slot.uniform = ask(start + Quarter - 1, local) == slot.offset;
            slot.bucket = bucket;
        }
        return slot.uniform ? slot.offset : ask(seconds, local);
    }

    TimeZone& zone_;
    std::array<Slot, Slots> utc_{};
    std::array<Slot, Slots> local_{};
};

}  // namespace dayring::formats
