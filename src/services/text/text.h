// Texts and the operations on them: byte strings of 0 to 32767 bytes, positions counted from 1,
// a blank being the byte 20h only.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "services/text/run_error.h"

namespace dayring {

class Text {
  public:
    static constexpr int MaxLength = 32767;

    Text() = default;
    // Literals and host strings; forming a text longer than MaxLength raises 5, running out of
    // storage raises 14.
    Text(const char* bytes, Here where = Here::current());
    explicit Text(std::string_view bytes, Here where = Here::current());

    // Replaces the content, reusing the storage already held (no allocation once it is large
    // enough, which keeps line reading free of allocations).
    void assign(std::string_view bytes, Here where = Here::current());
    void clear() noexcept { bytes_.clear(); }

    std::string_view view() const noexcept { return bytes_; }
    const std::string& str() const noexcept { return bytes_; }
    int16_t length() const noexcept { return static_cast<int16_t>(bytes_.size()); }
    bool empty() const noexcept { return bytes_.empty(); }
    // Byte at a 0-based index, as an unsigned character.
    unsigned char byte(size_t index) const noexcept {
        return static_cast<unsigned char>(bytes_[index]);
    }

    bool operator==(const Text& other) const noexcept = default;
    bool operator==(std::string_view other) const noexcept { return view() == other; }
    bool operator==(const char* other) const noexcept { return view() == other; }

  private:
    std::string bytes_;
};

// Shows a text in test messages.
inline std::ostream& operator<<(std::ostream& out, const Text& text) { return out << text.str(); }

// Forms a text from bytes, checking the length limit (5) and storage (14).
Text make_text(std::string_view bytes, Here where = Here::current());

enum class Order { Less, Equal, Greater };

// The command tail: the program's arguments joined with single blanks, leading blanks skipped,
// ending at the first CR or NUL, a-z upper-cased.
Text command_tail(std::span<const char* const> arguments, Here where = Here::current());

int16_t find_text(const Text& text, const Text& pattern);
int16_t find_text(std::string_view text, std::string_view pattern);
Text left_part(const Text& text, int16_t count, Here where = Here::current());
Text substring(const Text& text, int16_t start, int16_t count, Here where = Here::current());
Text trim_left(const Text& text, Here where = Here::current());
Text trim_right(const Text& text, Here where = Here::current());
Text upper_case(const Text& text, Here where = Here::current());
unsigned char upper_case_byte(unsigned char byte) noexcept;
Order compare_text(const Text& a, const Text& b) noexcept;
Order compare_text(std::string_view a, std::string_view b) noexcept;
int16_t text_length(const Text& text) noexcept;

}  // namespace dayring
