// A look at the first bytes of the log for the two mistakes a new user makes most: a log whose
// lines end in LF alone (the program, reading lines to CR, sees one long line) and a compressed
// log. Either gets one line on standard error pointing to the companion that puts logs in the
// column layout; nothing else about the run changes. A configuration written by a Linux editor
// (LF line ends: one long line, so no setting or rule of it is seen) gets the same kind of line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dayring {

class LogLayoutCheck {
  public:
    // How far into the log the line ends are looked for.
    static constexpr size_t Window = 64 * 1024;

    // The configuration's line ends follow the same rule as the log's: its hint names the
    // companion's check and a conversion instead.
    enum class Subject { Log, Configuration };

    explicit LogLayoutCheck(std::string log_name, Subject subject = Subject::Log)
        : log_name_(std::move(log_name)), subject_(subject) {}

    // Bytes the log delivered, in order; empty at its end.
    void delivered(std::string_view bytes);
    // The log keeps the program waiting, or the run ends: what came so far must do.
    void settle();
    // The hint, once the check has found a reason for one; given once.
    std::optional<std::string> take_hint();
    bool settled() const { return settled_; }

  private:
    void decide(bool final);

    std::string log_name_;
    Subject subject_;
    std::string start_;  // the first bytes, for the signatures of compressed data
    size_t seen_ = 0;
    bool carriage_return_ = false;
    bool line_feed_ = false;
    bool settled_ = false;
    std::optional<std::string> hint_;
};

}  // namespace dayring
