// The line on a terminal's standard error while logs of known size are read: how far, how fast,
// how long still; erased at the end.
#pragma once

#include <cstdint>
#include <ostream>

namespace dayring::logtool {

class Progress {
  public:
    Progress(uint64_t total, std::ostream& err);
    // Shows the line again, at most four times a second.
    void tick(uint64_t done, uint64_t records);
    void erase();

  private:
    uint64_t total_;
    std::ostream& err_;
    double start_;
    double shown_at_;
    size_t shown_width_ = 0;
};

}  // namespace dayring::logtool
