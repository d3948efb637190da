/*
 * Checks the operations of text.h row by row: a table gives inputs and the expected result, a loop
 * calls the operation on each row, and a scoped trace names the row that failed. Inputs that must
 * be refused run inside error_of, whose result is compared with error number 5. The tests share no
 * state, so they can run in any order.
 */
#include "services/text/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/text/run_error.h"
#include "tests/raised_error.h"

namespace dayring {
namespace {

// An enum class does not convert to its number by itself, so the cast is spelled out once here.
constexpr uint16_t IllegalFunctionCall = static_cast<uint16_t>(ErrorNumber::IllegalFunctionCall);

// Takes a view, so the length travels with the bytes and an embedded NUL does not end the text.
Text bytes(std::string_view view) { return Text(view); }

TEST(CommandTail, SkipsLeadingBlanksAndUpperCasesAToZ) {
    const char* args[] = {"  pc.log", "cfg.ini  "};
    EXPECT_EQ(command_tail(args), "PC.LOG CFG.INI  ");
}

TEST(CommandTail, KeepsEveryOtherByteUpToTheFirstCarriageReturn) {
    struct Case {
        std::vector<const char*> arguments;
        std::string_view tail;
    };
    // The arguments "" and "x" join to " x", whose leading blank is then skipped. A tab is no
    // blank and stays in front. The CR in the first argument also cuts off the second one. Bytes
    // 81h and 87h stay as they are here, though upper_case maps both.
    for (const auto& c : std::initializer_list<Case>{
             {{}, ""},
             {{"   "}, ""},
             {{"", "x"}, "X"},
             {{"a", "b"}, "A B"},
             {{"\tpc.log"}, "\tPC.LOG"},
             {{"a\tb  c"}, "A\tB  C"},
             {{"ab\rcd", "ef"}, "AB"},
             {{"\x81\x87z{"}, "\x81\x87Z{"},
         }) {
        SCOPED_TRACE(std::string(c.tail));
        EXPECT_EQ(command_tail(c.arguments), c.tail);
    }
}

TEST(FindText, GivesTheFirstPositionOrZero) {
    struct Case {
        std::string_view text;
        std::string_view pattern;
        int16_t position;
    };
    // An empty pattern is found at 1, except in an empty text, where the answer is 0. The row with
    // a NUL gives its lengths explicitly, because a view made from a plain literal would stop at
    // the NUL.
    for (const auto& c : std::initializer_list<Case>{
             {"ABC", "", 1},
             {"", "", 0},
             {"", "A", 0},
             {"AB", "ABC", 0},
             {"ABC", "b", 0},
             {"ABC", "ABC", 1},
             {"ABC", "C", 3},
             {"ABCABC", "CA", 3},
             {"AABAAB", "AAB", 1},
             {"A\tB", " ", 0},
             {"A\tB C", " ", 4},
             {std::string_view("A\0B", 3), std::string_view("\0B", 2), 2},
             {"x\xE1y", "\xE1", 2},
         }) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.pattern));
        EXPECT_EQ(find_text(bytes(c.text), bytes(c.pattern)), c.position);
    }
}

TEST(LeftPart, TakesAtMostTheLength) {
    const Text abc("ABC");
    EXPECT_EQ(left_part(abc, 0), "");
    EXPECT_EQ(left_part(abc, 2), "AB");
    EXPECT_EQ(left_part(abc, 3), "ABC");
    EXPECT_EQ(left_part(abc, 5), "ABC");
    EXPECT_EQ(left_part(Text(), 1), "");
    EXPECT_EQ(error_of([&] { left_part(abc, -1); }), IllegalFunctionCall);
}

TEST(Substring, CutsFromAPositionAndChecksStartBeforeCount) {
    const Text abc("ABC");
    // Start plus count is 32769 here, beyond int16_t, so the count has to be cut to the 2 bytes
    // left without wrapping.
    EXPECT_EQ(substring(abc, 2, 32767), "BC");
    EXPECT_EQ(substring(abc, 1, 32767), "ABC");
    EXPECT_EQ(substring(abc, 2, 1), "B");
    EXPECT_EQ(substring(abc, 3, 0), "");
    // A start past the end gives an empty text, not an error.
    EXPECT_EQ(substring(abc, 4, 1), "");
    EXPECT_EQ(substring(abc, 32767, 32767), "");
    EXPECT_EQ(substring(Text(), 1, 1), "");
    // The last pair shows that a start past the end does not excuse a negative count.
    for (const auto& [start, count] :
         {std::pair<int16_t, int16_t>{0, 1}, {-1, 1}, {0, -1}, {1, -1}, {4, -1}}) {
        SCOPED_TRACE(std::to_string(start) + ", " + std::to_string(count));
        EXPECT_EQ(error_of([&] { substring(abc, start, count); }), IllegalFunctionCall);
    }
}

TEST(Trim, RemovesBlanksOnly) {
    struct Case {
        std::string_view text;
        std::string_view left;
        std::string_view right;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"", "", ""},
             {"   ", "", ""},
             {"  A B  ", "A B  ", "  A B"},
             {"\tA", "\tA", "\tA"},
             {"A\t", "A\t", "A\t"},
             {" \t ", "\t ", " \t"},
             {"\r\nA\r\n", "\r\nA\r\n", "\r\nA\r\n"},
         }) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(trim_left(bytes(c.text)), c.left);
        EXPECT_EQ(trim_right(bytes(c.text)), c.right);
    }
}

TEST(UpperCase, MapsAsciiLettersAndTheAccentedPairs) {
    EXPECT_EQ(upper_case(Text("xoffset")), "XOFFSET");
    EXPECT_EQ(upper_case(Text("a-z{}`@[0]")), "A-Z{}`@[0]");
    EXPECT_EQ(upper_case(bytes("Color\xA7\x81")), "COLORO\x9A");

    // Each small letter of the table with its capital, row by row.
    const unsigned char pairs[32][2] = {
        {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
        {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
        {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
        {0x97, 0xEB}, {0x98, 0x59}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0},
        {0xA3, 0xE9}, {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xE4, 0xE5},
        {0xE7, 0xE8}, {0xEC, 0xED},
    };
    // The order of the fills matters: each byte first maps to itself, then a-z and the pairs
    // overwrite their own entries. A byte in neither group must therefore come back unchanged.
    unsigned char expected[256];
    for (int b = 0; b < 256; ++b) expected[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) expected[b] = static_cast<unsigned char>(b - 0x20);
    for (const auto& pair : pairs) expected[pair[0]] = pair[1];

    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const Text upper = upper_case(bytes(all));
    // Stops the test on a wrong length, since byte() below does not check its index.
    ASSERT_EQ(upper.length(), 256);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(upper.byte(static_cast<size_t>(b)), expected[b]);
        EXPECT_EQ(upper_case_byte(static_cast<unsigned char>(b)), expected[b]);
    }
}

TEST(CompareText, OrdersByUnsignedBytesThenLength) {
    struct Case {
        std::string_view a;
        std::string_view b;
        Order order;
    };
    // The first differing byte decides before length does, so "B" is greater than "ABC". Byte 80h
    // is 128 and sorts after "a" (97); compared as signed it would be -128 and sort before.
    for (const auto& c : std::initializer_list<Case>{
             {"", "", Order::Equal},
             {"ABC", "ABC", Order::Equal},
             {"AB", "ABC", Order::Less},
             {"ABC", "AB", Order::Greater},
             {"ABC", "ABD", Order::Less},
             {"B", "ABC", Order::Greater},
             {"", "A", Order::Less},
             {"abc", "ABC", Order::Greater},
             {"\x80", "a", Order::Greater},
             {std::string_view("A\0", 2), "A", Order::Greater},
         }) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(compare_text(bytes(c.a), bytes(c.b)), c.order);
    }
}

TEST(TextLength, HoldsUpTo32767Bytes) {
    EXPECT_EQ(text_length(Text()), 0);
    EXPECT_EQ(text_length(bytes(std::string_view("A\0B", 3))), 3);
    // 32767 is the largest int16_t; one byte more would make length() return -32768.
    const std::string longest(32767, 'x');
    EXPECT_EQ(text_length(bytes(longest)), 32767);
    const std::string too_long(32768, 'x');
    EXPECT_EQ(error_of([&] { make_text(too_long); }), IllegalFunctionCall);
    Text reused("abc");
    EXPECT_EQ(error_of([&] { reused.assign(too_long); }), IllegalFunctionCall);
}

}  // namespace
}  // namespace dayring
