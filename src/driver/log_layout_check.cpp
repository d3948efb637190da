/*
 * Judges a file by the first bytes it delivers and makes at most one hint about it. Each delivery
 * adds to the opening bytes and notes any CR or LF inside the window, then asks decide for a
 * verdict; settle forces one from what has come so far. Once a verdict stands, later bytes are
 * ignored, and the hint waits until take_hint collects it.
 */
#include "driver/log_layout_check.h"

#include <algorithm>
#include <array>

namespace dayring {

namespace {

struct Signature {
    std::string_view bytes;
    const char* format;
};
// The first bytes of the compressed formats a log is commonly kept in.
constexpr std::string_view Gzip("\x1F\x8B", 2), Compress("\x1F\x9D", 2);
// The explicit length keeps the zero byte, at which a plain literal would end. The literal is
// split because the 7 would otherwise be read as part of the hex escape.
constexpr std::string_view Xz(
    "\xFD"
    "7zXZ\0",
    6),
    Zstd("\x28\xB5\x2F\xFD", 4);
constexpr std::string_view Zip("PK\x03\x04", 4), Lz4("\x04\x22\x4D\x18", 4);
constexpr std::string_view SevenZip("7z\xBC\xAF\x27\x1C", 6);
constexpr std::array<Signature, 9> Signatures{{
    {Gzip, "gzip"},
    {Compress, "compress"},
    {"BZh", "bzip2"},
    {Xz, "xz"},
    {Zstd, "zstd"},
    {Zip, "zip"},
    {Lz4, "lz4"},
    {SevenZip, "7-Zip"},
    {"LZIP", "lzip"},
}};
// Must match the longest signature above: start_ gathers no more than this, so a longer one could
// never be found.
constexpr size_t LongestSignature = 6;

constexpr const char* Companion =
    "; dayring-log convert puts it in the column layout with CR LF line ends, and dayring-log "
    "check tells what will be drawn";

// The configuration's own: what reads it as the program will, and a conversion in one line.
std::string configuration_advice(const std::string& name) {
    return "; dayring-log check LOG " + name + " tells what will be read, and sed -i 's/$/\\r/' " +
           name + " gives it CR LF line ends";
}

}  // namespace

void LogLayoutCheck::delivered(std::string_view bytes) {
    if (settled_) return;
    if (bytes.empty()) return decide(true);
    if (start_.size() < LongestSignature)
        start_.append(bytes.substr(0, LongestSignature - start_.size()));
    // The subtraction cannot wrap: reaching Window calls decide(true), which settles on every
    // path, so seen_ is below Window here.
    const std::string_view looked = bytes.substr(0, Window - seen_);
    carriage_return_ = carriage_return_ || looked.find('\r') != std::string_view::npos;
    line_feed_ = line_feed_ || looked.find('\n') != std::string_view::npos;
    seen_ += looked.size();
    decide(seen_ >= Window);
}

void LogLayoutCheck::settle() {
    if (!settled_ && seen_ > 0) decide(true);
}

// Compressed data shows in its first bytes; the line ends need the whole window, or all there
// is when final.
void LogLayoutCheck::decide(bool final) {
    if (start_.size() < LongestSignature && !final) return;
    const std::string advice =
        subject_ == Subject::Log ? std::string(Companion) : configuration_advice(log_name_);
    for (const auto& signature : Signatures) {
        if (start_.starts_with(signature.bytes)) {
            settled_ = true;
            hint_ = "dayring: " + log_name_ + " starts with " + signature.format +
                    " data, not text lines" + advice;
            return;
        }
    }
    // One CR settles the matter before the window is full, but only after the signatures, since
    // compressed data can hold a CR by chance.
    if (carriage_return_) {
        settled_ = true;
        return;
    }
    if (!final) return;
    settled_ = true;
    // Neither CR nor LF, as in an empty file, gives no hint.
    if (!line_feed_) return;
    if (subject_ == Subject::Log)
        hint_ = "dayring: " + log_name_ +
                " has lines ending in LF without CR, which read as one long line" + advice;
    else
        hint_ = "dayring: " + log_name_ +
                " has lines ending in LF without CR, which read as one long line, so none of its "
                "settings or rules is used" +
                advice;
}

std::optional<std::string> LogLayoutCheck::take_hint() {
    std::optional<std::string> hint;
    hint.swap(hint_);
    return hint;
}

}  // namespace dayring
