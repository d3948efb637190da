#include "services/files/text_file_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace dayring {

namespace {

constexpr char CarriageReturn = 0x0D;
constexpr char LineFeed = 0x0A;
constexpr char EndOfFile = 0x1A;

// The number of bits set, in a few operations where the machine has no instruction for it.
size_t bits_set(uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
}

// One bit per byte of a block of 64: the CRs, the LFs, and the NULs and (unless the channel is
// raw) the 1Ah bytes.
struct BlockBits {
    uint64_t cr = 0;
    uint64_t lf = 0;
    uint64_t special = 0;
};

[[gnu::always_inline]] inline BlockBits block_bits(const char* block, bool raw) {
    BlockBits bits;
    const char third = raw ? '\0' : static_cast<char>(EndOfFile);
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(CarriageReturn));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(LineFeed));
    const __m128i nul = _mm_setzero_si128();
    const __m128i eof = _mm_set1_epi8(third);
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const auto bits_of = [&](__m128i hits) {
            return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hits))} << (16 * i);
        };
        bits.cr |= bits_of(_mm_cmpeq_epi8(bytes, cr));
        bits.lf |= bits_of(_mm_cmpeq_epi8(bytes, lf));
        bits.special |=
            bits_of(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, eof)));
    }
#else
    for (int i = 0; i < 64; ++i) {
        const char c = block[i];
        bits.cr |= uint64_t{c == static_cast<char>(CarriageReturn)} << i;
        bits.lf |= uint64_t{c == static_cast<char>(LineFeed)} << i;
        bits.special |= uint64_t{c == '\0' || c == third} << i;
    }
#endif
    return bits;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DAYRING_WIDE_BLOCKS 1
// The same bits, 32 bytes at a time, where the processor offers it.
[[gnu::target("avx2")]] inline BlockBits wide_block_bits(const char* block, bool raw) {
    BlockBits bits;
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(CarriageReturn));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(LineFeed));
    const __m256i nul = _mm256_setzero_si256();
    const __m256i eof = _mm256_set1_epi8(raw ? '\0' : static_cast<char>(EndOfFile));
    for (int i = 0; i < 2; ++i) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
        const __m256i special =
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, nul), _mm256_cmpeq_epi8(bytes, eof));
        const int shift = 32 * i;
        bits.cr |=
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)))}
            << shift;
        bits.lf |=
            uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, lf)))}
            << shift;
        bits.special |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(special))} << shift;
    }
    return bits;
}
#endif

// The CRs from `from` on, up to the first byte that no line handed out in place may hold (NUL,
// 1Ah unless raw, a CR after a LF), into ends: at least `wanted` of them when there are as many,
// and at most 63 more. A block of 64 bytes at a time and without a branch per line.
template <BlockBits (*Bits)(const char*, bool)>
inline size_t find_line_ends_with(const char* buffer, size_t from, size_t count, bool raw,
                                  size_t wanted, uint32_t* ends) {
    size_t found = 0;
    uint64_t line_feed_before = 0;  // the last byte of the block before was a LF
    for (size_t block = from; block < count && found < wanted; block += 64) {
        BlockBits bits;
        if (count - block >= 64) {
            bits = Bits(buffer + block, raw);
        } else {
            char tail[64] = {};
            std::memcpy(tail, buffer + block, count - block);
            bits = Bits(tail, raw);
            const uint64_t inside = (uint64_t{1} << (count - block)) - 1;
            bits.cr &= inside;
            bits.lf &= inside;
            bits.special &= inside;
        }
        const uint64_t stops = bits.special | (bits.cr & (bits.lf << 1 | line_feed_before));
        line_feed_before = bits.lf >> 63;
        uint64_t cr = bits.cr;
        if (stops != 0) cr &= (uint64_t{1} << std::countr_zero(stops)) - 1;
        const size_t in_block = bits_set(cr);
        // Two ends are written whether or not they are there (a line is usually longer than a
        // block), the rest one by one. The top bit set makes an absent end cost no branch.
        constexpr uint64_t Top = uint64_t{1} << 63;
        const auto at = static_cast<uint32_t>(block);
        ends[found] = at + static_cast<uint32_t>(std::countr_zero(cr | Top));
        cr &= cr - 1;
        ends[found + 1] = at + static_cast<uint32_t>(std::countr_zero(cr | Top));
        cr &= cr - 1;
        for (size_t k = found + 2; cr != 0; ++k, cr &= cr - 1)
            ends[k] = at + static_cast<uint32_t>(std::countr_zero(cr));
        found += in_block;
        if (stops != 0) break;
    }
    return found;
}

}  // namespace

[[gnu::flatten]] size_t narrow_line_ends(const char* buffer, size_t from, size_t count, bool raw,
                                         size_t wanted, uint32_t* ends) {
    return find_line_ends_with<block_bits>(buffer, from, count, raw, wanted, ends);
}

#if defined(DAYRING_WIDE_BLOCKS)
[[gnu::target("avx2"), gnu::flatten]] size_t wide_line_ends(const char* buffer, size_t from,
                                                            size_t count, bool raw, size_t wanted,
                                                            uint32_t* ends) {
    return find_line_ends_with<wide_block_bits>(buffer, from, count, raw, wanted, ends);
}

bool wide_line_ends_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#else
size_t wide_line_ends(const char* buffer, size_t from, size_t count, bool raw, size_t wanted,
                      uint32_t* ends) {
    return narrow_line_ends(buffer, from, count, raw, wanted, ends);
}

bool wide_line_ends_available() { return false; }
#endif

size_t find_line_ends(const char* buffer, size_t from, size_t count, bool raw, size_t wanted,
                      uint32_t* ends) {
    if (wide_line_ends_available()) return wide_line_ends(buffer, from, count, raw, wanted, ends);
    return narrow_line_ends(buffer, from, count, raw, wanted, ends);
}

}  // namespace dayring
