/*
 * Builds the text of a run-time error inside the report object itself. The constructor looks up
 * the message for the number, then adds the fixed words and the two halves of the call site in
 * order, each through the same bounded copy. Nothing here allocates, so a report can still be made
 * when memory is gone.
 */
#include "driver/error_report.h"

#include <algorithm>
#include <array>

namespace dayring {

namespace {

struct Message {
    uint16_t number;
    std::string_view text;
};

// The 255 entry must stay last, because error_message falls back on the last element for a number
// not listed; the search is linear, so the rest need no order.
constexpr std::array<Message, 26> MessageTable{{
    {5, "Illegal function call"},   {6, "Overflow"},
    {7, "Out of memory"},           {11, "Division by zero"},
    {13, "Type mismatch"},          {14, "Out of string space"},
    {24, "Device timeout"},         {25, "Device fault"},
    {27, "Out of paper"},           {52, "Bad file name or number"},
    {53, "File not found"},         {54, "Bad file mode"},
    {55, "File already open"},      {57, "Device I/O error"},
    {62, "Input past end of file"}, {63, "Bad record number"},
    {64, "Bad file name"},          {67, "Too many files"},
    {68, "Device unavailable"},     {70, "Permission denied"},
    {71, "Disk not ready"},         {72, "Disk-media error"},
    {75, "Path/File access error"}, {76, "Path not found"},
    {80, "Feature removed"},        {255, "Unprintable error"},
}};

constexpr std::string_view ModuleName = "DAYRING ";

// Four upper-case hexadecimal digits.
std::string_view hex4(uint16_t value, char (&digits)[4]) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    for (int place = 0; place < 4; ++place)
        digits[place] = Digits[(value >> (12 - 4 * place)) & 0xF];
    // The view points into the caller's buffer, so it must be used up before that buffer is filled
    // again.
    return {digits, 4};
}

}  // namespace

std::string_view error_message(uint16_t number) {
    const auto found = std::find_if(MessageTable.begin(), MessageTable.end(),
                                    [number](const Message& m) { return m.number == number; });
    return found != MessageTable.end() ? found->text : MessageTable.back().text;
}

void ErrorReport::append(std::string_view text) {
    // Text that does not fit is cut off; the longest message makes a report of 67 of the 96 bytes.
    const size_t count = std::min(text.size(), sizeof bytes_ - length_);
    std::copy_n(text.data(), count, bytes_ + length_);
    length_ += count;
}

ErrorReport::ErrorReport(uint16_t number, CallSite site) {
    char digits[4];
    append("\r\n");
    append(error_message(number));
    append(" in ");
    append("module ");
    append(ModuleName);
    append(" at address ");
    append(hex4(site.area, digits));
    append(":");
    append(hex4(site.offset, digits));
    append("\r\n");
}

}  // namespace dayring
