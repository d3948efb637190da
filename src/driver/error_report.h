// The one-line run-time error report.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/text/run_error.h"

namespace dayring {

// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(uint16_t number);

// CR LF, the message, " in ", "module ", "DAYRING ", " at address ", XXXX:XXXX, CR LF. Held in
// place, since the report is often made when storage has run out.
class ErrorReport {
  public:
    ErrorReport(uint16_t number, CallSite site);
    std::string_view view() const { return {bytes_, length_}; }

  private:
    void append(std::string_view text);

    char bytes_[96];
    size_t length_ = 0;
};

inline ErrorReport error_report(uint16_t number, CallSite site) { return {number, site}; }

inline constexpr std::string_view UsageLine = "Usage:  DAYRING  PC.LOG  DAYRING.INI";
inline constexpr std::string_view ReturnPrompt = "Press any key to return to system";

}  // namespace dayring
