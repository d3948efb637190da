#include "services/text/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include "services/text/run_error.h"

namespace dayring {

// The scaling below needs the processor's extended format: a 64-bit significand, so that every
// 19-digit mantissa is exact and the single multiply rounds at the 64th bit.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format");

namespace {

// ---------------------------------------------------------------------------------------------
// Powers of ten in extended precision.
//
// Entry k is 10^k rounded once, to nearest with ties to even, to a 64-bit significand. The
// entries are derived exactly rather than by repeated multiplication (which would drift by an
// ulp or more for large |k|): 10^k = 5^k * 2^k, and 5^k is formed exactly as a wide integer.
//   k >= 0: the top 64 bits of 5^k, rounded on the bits below them (5^k is exact for k <= 27).
//   k <  0: 5^-|k| by long division, 2^(b+63) / 5^|k| where b is the bit length of 5^|k|,
//           giving a 64-bit quotient in [2^63, 2^64), rounded on the remainder (5^|k| is odd,
//           so the remainder is never exactly half and there is no tie to settle).
// The significand and its binary exponent are then joined by ldexp, which is exact.
//
// The range covers every scale that can give a finite, non-zero double from a mantissa of 1 to
// 19 digits: beyond 10^308 even a mantissa of 1 overflows; below 10^-342 even 10^19 - 1 times
// the power is under half the smallest subnormal and rounds to 0.
// ---------------------------------------------------------------------------------------------

constexpr int MinPower = -342;
constexpr int MaxPower = 308;

// An unsigned integer of up to 1024 bits, little-endian 32-bit words; 5^342 needs 795. Only
// the words in use are visited, which keeps building the table well under a millisecond.
class WideInteger {
  public:
    static constexpr int Words = 32;

    explicit WideInteger(uint32_t value = 0) { words_[0] = value; }

    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (int i = 0; i < used_; ++i) {
            const uint64_t product = uint64_t{words_[i]} * factor + carry;
            words_[i] = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) words_[used_++] = static_cast<uint32_t>(carry);
    }
    void shift_left_one() {
        uint32_t carry = 0;
        for (int i = 0; i < used_; ++i) {
            const uint32_t next = words_[i] >> 31;
            words_[i] = (words_[i] << 1) | carry;
            carry = next;
        }
        if (carry != 0) words_[used_++] = carry;
    }
    // this -= other, for other <= this.
    void subtract(const WideInteger& other) {
        uint64_t borrow = 0;
        for (int i = 0; i < used_; ++i) {
            const uint64_t difference = uint64_t{words_[i]} - other.words_[i] - borrow;
            words_[i] = static_cast<uint32_t>(difference);
            borrow = (difference >> 32) & 1;
        }
    }
    bool at_least(const WideInteger& other) const {
        for (int i = std::max(used_, other.used_) - 1; i >= 0; --i)
            if (words_[i] != other.words_[i]) return words_[i] > other.words_[i];
        return true;
    }
    int bit_length() const {
        for (int i = used_ - 1; i >= 0; --i)
            if (words_[i] != 0) return i * 32 + 32 - std::countl_zero(words_[i]);
        return 0;
    }
    bool bit(int index) const { return (words_[index / 32] >> (index % 32)) & 1; }
    bool any_bit_below(int index) const {
        for (int i = 0; i < index; ++i)
            if (bit(i)) return true;
        return false;
    }
    // The 64 bits from `from` upward.
    uint64_t bits_from(int from) const {
        uint64_t result = 0;
        for (int i = 63; i >= 0; --i)
            result = (result << 1) | (from + i < Words * 32 && bit(from + i));
        return result;
    }
    static WideInteger power_of_two(int exponent) {
        WideInteger result;
        result.words_[0] = 0;
        result.words_[exponent / 32] = uint32_t{1} << (exponent % 32);
        result.used_ = exponent / 32 + 1;
        return result;
    }

  private:
    std::array<uint32_t, Words> words_{};
    int used_ = 1;  // words_[used_..] are zero
};

long double positive_power(const WideInteger& five_power, int k) {
    const int length = five_power.bit_length();
    if (length <= 64) return std::ldexp(static_cast<long double>(five_power.bits_from(0)), k);
    int dropped = length - 64;
    uint64_t significand = five_power.bits_from(dropped);
    const bool half = five_power.bit(dropped - 1);
    const bool beyond_half = five_power.any_bit_below(dropped - 1);
    if (half && (beyond_half || (significand & 1))) {
        ++significand;
        if (significand == 0) {  // carried out of the top bit
            significand = uint64_t{1} << 63;
            ++dropped;
        }
    }
    return std::ldexp(static_cast<long double>(significand), k + dropped);
}

long double negative_power(const WideInteger& five_power, int magnitude) {
    const int length = five_power.bit_length();
    // 2^(length-1) < 5^magnitude, so the quotient's bits start below it: 64 steps of long
    // division give floor(2^(length+63) / 5^magnitude), a number in [2^63, 2^64).
    WideInteger remainder = WideInteger::power_of_two(length - 1);
    uint64_t quotient = 0;
    for (int step = 0; step < 64; ++step) {
        remainder.shift_left_one();
        quotient <<= 1;
        if (remainder.at_least(five_power)) {
            remainder.subtract(five_power);
            quotient |= 1;
        }
    }
    int scale = -(length + 63);
    remainder.shift_left_one();
    if (remainder.at_least(five_power)) {
        ++quotient;
        if (quotient == 0) {
            quotient = uint64_t{1} << 63;
            ++scale;
        }
    }
    return std::ldexp(static_cast<long double>(quotient), scale - magnitude);
}

struct PowerTable {
    std::array<long double, MaxPower - MinPower + 1> entries{};

    PowerTable() {
        WideInteger five_power(1);
        entries[-MinPower] = 1.0L;
        for (int k = 1; k <= -MinPower; ++k) {
            five_power.multiply(5);
            if (k <= MaxPower) entries[k - MinPower] = positive_power(five_power, k);
            entries[-k - MinPower] = negative_power(five_power, k);
        }
    }
    long double operator[](int k) const { return entries[k - MinPower]; }
};

const PowerTable& powers_of_ten() {
    static const PowerTable table;
    return table;
}

// 2^1024 - 2^970: the largest double plus half its ulp. From here on a value rounds to infinity.
constexpr long double OverflowBound = 0x1.fffffffffffff8p+1023L;

// ---------------------------------------------------------------------------------------------
// Reading the text.
// ---------------------------------------------------------------------------------------------

constexpr size_t WindowLength = 128;
constexpr int SignificantDigits = 19;
// Exponent digits stop counting here: any scale this far out already overflows or gives 0, and
// the window's at most 128 mantissa digits cannot pull it back into range.
constexpr int ExponentClamp = 100000;

constexpr bool is_leading_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
constexpr bool is_decimal_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// What the decimal form read, as far as the value and the type suffixes need it.
struct DecimalNumber {
    bool negative = false;
    uint64_t mantissa = 0;       // the first 19 significant digits
    int significant_digits = 0;  // all of them, including those beyond the 19th
    int scale = 0;               // power of ten that turns the mantissa into the number written
    int fraction_digits = 0;     // every digit after the point
    bool has_point = false;
    bool has_exponent = false;
    int exponent = 0;  // the written exponent, clamped
};

class Cursor {
  public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    bool at_end() const { return position_ >= bytes_.size(); }
    // The next byte, or NUL past the end (NUL is neither digit, sign, point nor suffix).
    char peek() const { return at_end() ? '\0' : bytes_[position_]; }
    void advance() { ++position_; }
    void skip_decimal_space() {
        while (!at_end() && is_decimal_space(bytes_[position_])) ++position_;
    }
    // The next byte of the decimal form, white space passed over.
    char peek_decimal() {
        skip_decimal_space();
        return peek();
    }

  private:
    std::string_view bytes_;
    size_t position_ = 0;
};

DecimalNumber read_decimal(Cursor& cursor) {
    DecimalNumber number;
    char c = cursor.peek_decimal();
    if (c == '+' || c == '-') {
        number.negative = c == '-';
        cursor.advance();
    }
    for (;;) {
        c = cursor.peek_decimal();
        if (is_digit(c)) {
            const int digit = c - '0';
            if (number.has_point) ++number.fraction_digits;
            if (number.significant_digits == 0 && digit == 0) {
                if (number.has_point) --number.scale;  // a leading zero of the fraction
            } else {
                if (number.significant_digits < SignificantDigits) {
                    number.mantissa = number.mantissa * 10 + static_cast<uint64_t>(digit);
                    if (number.has_point) --number.scale;
                } else if (!number.has_point) {
                    ++number.scale;  // an integer digit beyond the 19th counts as 0
                }
                ++number.significant_digits;
            }
        } else if (c == '.' && !number.has_point) {
            number.has_point = true;
        } else {
            break;
        }
        cursor.advance();
    }
    c = ascii_upper(c);
    if (c == 'E' || c == 'D') {
        number.has_exponent = true;
        cursor.advance();
        bool negative_exponent = false;
        c = cursor.peek_decimal();
        if (c == '+' || c == '-') {
            negative_exponent = c == '-';
            cursor.advance();
        }
        int exponent = 0;
        while (is_digit(c = cursor.peek_decimal())) {
            if (exponent < ExponentClamp) exponent = exponent * 10 + (c - '0');
            cursor.advance();
        }
        number.exponent = negative_exponent ? -exponent : exponent;
    }
    cursor.skip_decimal_space();
    return number;
}

double decimal_value(const DecimalNumber& number, Here where) {
    if (number.mantissa == 0) return 0.0;
    const int power = number.exponent + number.scale;
    if (power == 0) {
        // A whole mantissa: exact in extended precision, so its one rounding is straight to double.
        const double value = static_cast<double>(number.mantissa);
        return number.negative ? -value : value;
    }
    if (power > MaxPower) raise_error(ErrorNumber::Overflow, where);
    long double magnitude = 0.0L;
    if (power >= MinPower) {
        magnitude = static_cast<long double>(number.mantissa) * powers_of_ten()[power];
        if (magnitude >= OverflowBound) raise_error(ErrorNumber::Overflow, where);
    }
    const double value = static_cast<double>(magnitude);
    return number.negative ? -value : value;
}

// A whole number (no point, no exponent) whose value lies in -limit..limit-1.
bool is_whole_within(const DecimalNumber& number, uint64_t limit) {
    if (number.has_point || number.has_exponent) return false;
    if (number.significant_digits > SignificantDigits) return false;
    return number.mantissa <= (number.negative ? limit : limit - 1);
}

// No exponent, at most four decimals, and ten thousand times the value fits in 64 signed bits.
bool fits_currency(const DecimalNumber& number) {
    if (number.has_exponent || number.fraction_digits > 4) return false;
    if (number.significant_digits > SignificantDigits) return false;
    uint64_t factor = 1;
    for (int i = number.fraction_digits; i < 4; ++i) factor *= 10;
    const uint64_t limit = (uint64_t{1} << 63) - (number.negative ? 0 : 1);
    // mantissa * factor <= limit, without forming a product that could wrap.
    return number.mantissa <= limit / factor;
}

void check_decimal_suffix(char suffix, const DecimalNumber& number, Here where) {
    bool fits = true;
    switch (suffix) {
        case '%':
            fits = is_whole_within(number, uint64_t{1} << 15);
            break;
        case '&':
            fits = is_whole_within(number, uint64_t{1} << 31);
            break;
        case '@':
            fits = fits_currency(number);
            break;
        default:
            break;  // "!", "#" and every other byte simply end the number
    }
    if (!fits) raise_error(ErrorNumber::TypeMismatch, where);
}

double read_radix(Cursor& cursor, Here where) {
    cursor.advance();  // "&"
    unsigned radix = 8;
    const char prefix = ascii_upper(cursor.peek());
    if (prefix == 'H') {
        radix = 16;
        cursor.advance();
    } else if (prefix == 'O') {
        cursor.advance();
    }
    bool has_sign = false;
    bool negative = false;
    if (cursor.peek() == '+' || cursor.peek() == '-') {
        has_sign = true;
        negative = cursor.peek() == '-';
        cursor.advance();
    }
    uint64_t value = 0;
    bool has_digit = false;
    for (;;) {
        const char c = ascii_upper(cursor.peek());
        unsigned digit = 0;
        if (is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (digit >= radix) break;
        value = value * radix + digit;
        if (value > 0xFFFFFFFFu) raise_error(ErrorNumber::Overflow, where);
        has_digit = true;
        cursor.advance();
    }
    if (has_sign && !has_digit) raise_error(ErrorNumber::Overflow, where);
    if (negative && value != 0) raise_error(ErrorNumber::Overflow, where);

    const char suffix = cursor.peek();
    if ((suffix == '%' && value > 0xFFFFu) || (suffix == '&' && value > 0x7FFFFFFFu))
        raise_error(ErrorNumber::TypeMismatch, where);
    // Up to FFFFh the digits are a 16-bit two's-complement number, beyond it a 32-bit one.
    if (value <= 0xFFFFu) return static_cast<int16_t>(static_cast<uint16_t>(value));
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The log's time columns are two bytes each, read for every line: a short text that is digits
// to its end, perhaps after leading blanks, is its whole-number value straight away.
std::optional<double> short_whole_number(std::string_view text) {
    if (text.size() > 8) return std::nullopt;
    size_t at = 0;
    while (at < text.size() && is_leading_space(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    uint32_t value = 0;
    for (; at < text.size(); ++at) {
        const unsigned digit = static_cast<unsigned char>(text[at]) - '0';
        if (digit > 9) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

double parse_number(std::string_view text, Here where) {
    if (const auto whole = short_whole_number(text)) return *whole;
    std::string_view window = text;
    if (text.size() >= WindowLength) {
        size_t first = 0;
        while (first < text.size() && is_leading_space(text[first])) ++first;
        window = text.substr(first, WindowLength);
    }
    Cursor cursor(window);
    while (!cursor.at_end() && is_leading_space(cursor.peek())) cursor.advance();
    if (cursor.peek() == '&') return read_radix(cursor, where);

    const DecimalNumber number = read_decimal(cursor);
    const double value = decimal_value(number, where);
    check_decimal_suffix(cursor.peek(), number, where);
    return value;
}

void raise_overflow(Here where) { raise_error(ErrorNumber::Overflow, where); }

}  // namespace dayring
