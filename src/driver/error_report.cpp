/*
 * Builds the error line from a number and a call site. error_report takes the text from
 * error_message, which searches the table one entry after another, and writes both halves of the
 * address as four hexadecimal digits. A number not in the table gets the last entry's text.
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

// The last entry serves every unlisted number, so it must stay last. The size must match the
// entries: with room to spare, back() would be an empty message.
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

// The trailing space and the one before "at" leave two spaces in the report.
constexpr std::string_view ModuleName = "DAYRING ";

// Takes the highest four bits first and keeps leading zeros: 0x40 gives 0, 0, 4, 0.
void append_hex4(std::string& out, uint16_t value) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += Digits[(value >> shift) & 0xF];
}

}  // namespace

std::string_view error_message(uint16_t number) {
    const auto found = std::find_if(MessageTable.begin(), MessageTable.end(),
                                    [number](const Message& m) { return m.number == number; });
    return found != MessageTable.end() ? found->text : MessageTable.back().text;
}

std::string error_report(uint16_t number, CallSite site) {
    std::string report = "\r\n";
    report += error_message(number);
    report += " in ";
    report += "module ";
    report += ModuleName;
    report += " at address ";
    append_hex4(report, site.area);
    report += ':';
    append_hex4(report, site.offset);
    report += "\r\n";
    return report;
}

}  // namespace dayring
