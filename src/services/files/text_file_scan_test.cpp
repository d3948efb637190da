#include "services/files/text_file_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dayring {
namespace {

// The plain loop: the CRs before the first NUL, 1Ah (unless raw) or CR right after a LF.
std::vector<uint32_t> plain_line_ends(const std::string& bytes, size_t from, bool raw) {
    std::vector<uint32_t> ends;
    for (size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\0' || (c == '\x1A' && !raw)) break;
        if (c != '\r') continue;
        if (i > from && bytes[i - 1] == '\n') break;
        ends.push_back(static_cast<uint32_t>(i));
    }
    return ends;
}

// Random buffers of line ends, NULs, 1Ah and LF CR pairs at every place of a block: both block
// widths find the ends the plain loop finds, as many as asked for and no others.
TEST(LineEnds, BothWidthsAgreeWithThePlainLoop) {
    uint64_t state = 7;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<size_t>(state >> 33);
    };
    const std::string rare = std::string("\r\n\0\x1A", 4);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(next() % 700, 'a');
        const size_t specials = round % 3 == 0 ? 0 : next() % 6;
        for (char& c : bytes) {
            const size_t pick = next() % 40;
            if (pick < 4)
                c = '\r';
            else if (pick < 6)
                c = '\n';
            else if (pick < 6 + specials)
                c = rare[next() % rare.size()];
        }
        const size_t from = bytes.empty() ? 0 : next() % (bytes.size() + 1);
        const bool raw = round % 2 == 1;
        const size_t wanted = 1 + next() % 40;
        const auto expected = plain_line_ends(bytes, from, raw);
        for (const bool wide : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) + (wide ? ", wide" : ", narrow"));
            std::vector<uint32_t> ends(wanted + 64);
            const size_t found =
                wide ? wide_line_ends(bytes.data(), from, bytes.size(), raw, wanted, ends.data())
                     : narrow_line_ends(bytes.data(), from, bytes.size(), raw, wanted, ends.data());
            ASSERT_LE(found, expected.size());
            ASSERT_GE(found, std::min(expected.size(), wanted));
            ASSERT_LT(found, wanted + 64);
            for (size_t k = 0; k < found; ++k) ASSERT_EQ(ends[k], expected[k]) << "end " << k;
        }
    }
}

}  // namespace
}  // namespace dayring
