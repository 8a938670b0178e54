// SPDX-License-Identifier: Apache-2.0
// Labels between the token (UTF-8) and the client (Windows-1252 with "\u{...}" escapes).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/ObjectNames.h"
#include "token/pkcs11/PaddedText.h"

namespace {

// One row of the round-trip table: the generated test's name, the label as the token stores it in
// UTF-8, and the Windows-1252 text the client is shown for it.
struct LabelCase {
    const char* what;
    std::string utf8;
    std::string shown;
};

class LabelConversion : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelConversion, ShowsAndConvertsBack) {
    const LabelCase& c = GetParam();
    // Both directions are checked on the same row, so every case must be lossless: decoding the
    // shown text has to give back exactly the stored bytes.
    EXPECT_EQ(LabelToDisplay(c.utf8), c.shown);
    EXPECT_EQ(DisplayToLabel(c.shown), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelConversion,
                         ::testing::Values(LabelCase{"ascii", "Alice Silva", "Alice Silva"},
                                           LabelCase{"latin1", "Jo\xC3\xA3o Cart\xC3\265es", "Jo\xE3o Cart\365es"},
                                           LabelCase{"cp1252 high range", "\xE2\x82\xAC \xC5\x93", "\x80 \x9C"},
                                           LabelCase{"greek", "\xCE\xA9mega", "\\u{3A9}mega"},
                                           LabelCase{"beyond the BMP", "a\xF0\x9F\x98\200b", "a\\u{1F600}b"},
                                           LabelCase{"carriage return", "a\rb", "a\\u{D}b"},
                                           LabelCase{"NUL", std::string("a\0b", 3), "a\\u{0}b"},
                                           LabelCase{"literal escape", "x\\u{41}", "x\\u{5C}u{41}"},
                                           LabelCase{"lone backslash", "C:\\dir", "C:\\dir"},
                                           LabelCase{"undefined cp1252 byte", "\xC2\x81", "\x81"}),
                         [](const ::testing::TestParamInfo<LabelCase>& tested) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so every other character becomes '_', for example "cp1252
                             // high range" gives cp1252_high_range.
                             std::string name = tested.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Bytes that do not form valid UTF-8 are passed through one for one, as Windows-1252 text.
TEST(LabelText, InvalidUtf8IsReadAsWindows1252) {
    EXPECT_EQ(LabelToDisplay("Jos\xE9"), "Jos\xE9");
    EXPECT_EQ(LabelToDisplay("\xC3"), "\xC3");                  // truncated sequence
    EXPECT_EQ(LabelToDisplay("\xED\xA0\x80"), "\xED\xA0\x80");  // a surrogate is not UTF-8
}

TEST(LabelText, ClientTextsDecodeEscapesAndKeepOtherBytes) {
    EXPECT_EQ(DisplayToLabel("\\u{3a9}"), "\xCE\xA9");  // lower-case hex is accepted too
    // Malformed escapes stay verbatim: an empty code point, one above the Unicode limit of 10FFFF,
    // and one with no closing brace.
    EXPECT_EQ(DisplayToLabel("\\u{}"), "\\u{}");
    EXPECT_EQ(DisplayToLabel("\\u{110000}"), "\\u{110000}");
    EXPECT_EQ(DisplayToLabel("\\u{41"), "\\u{41");
}

TEST(LabelText, CutNeverSplitsAnEscape) {
    EXPECT_EQ(CutDisplayName("abcdef", 4), "abcd");
    // The escape fills positions 2 to 8 of the shown text, so a limit of 5 would end inside it and
    // the cut falls back to "ab"; a limit of 9 ends right after the brace and keeps the escape
    // whole.
    EXPECT_EQ(CutDisplayName("ab\\u{3A9}cd", 5), "ab");
    EXPECT_EQ(CutDisplayName("ab\\u{3A9}cd", 9), "ab\\u{3A9}");
    EXPECT_EQ(CutDisplayName("ab\\u{3A9}cd", 10), "ab\\u{3A9}c");
    EXPECT_EQ(CutDisplayName("abc", 3), "abc");
}

TEST(LabelText, NamesAreCutToTheEnumeratorBuffer) {
    const std::string label(60, 'x');
    // A 60-character label is longer than the limit, and NameOf keeps only its first kNameLimit
    // characters.
    EXPECT_EQ(NameOf(label), std::string(kNameLimit, 'x'));
    EXPECT_EQ(kNameLimit + 2, static_cast<std::size_t>(TOK_NAME_BUFFER));  // name, CR, terminator
}

// FromPadded drops a fixed-size field's trailing spaces; ToPadded writes no terminator, cuts a
// longer text to the field size and fills a shorter one with spaces.
TEST(PaddedText, TrimsAndPads) {
    const unsigned char field[8] = {'K', 'e', 'y', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(FromPadded(field, sizeof field), "Key");
    unsigned char out[6];
    ToPadded("abcdefgh", out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), "abcdef");
    ToPadded("ab", out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), "ab    ");
}

}  // namespace

namespace {

// Escape sequences are removed whole, even unterminated ones; each CR, LF and tab becomes one
// space, so "a\r\nb\tc" keeps two spaces after a, and a result of spaces alone comes back empty.
TEST(LabelText, LabelsToStoreLoseEveryControlAndEscapeSequence) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string stored;
    };
    const Case cases[] = {
        {"plain", "Jo\xC3\xA3o Silva", "Jo\xC3\xA3o Silva"},
        {"CSI with parameters", "a\x1B[1;31mb", "ab"},
        {"CSI cut short", "a\x1B[12", "a"},
        {"eight-bit CSI",
         "a\xC2\x9B"
         "2Jb",
         "ab"},
        {"OSC ended by BEL",
         "a\x1B]0;title\x07"
         "b",
         "ab"},
        {"OSC ended by ESC backslash", "a\x1B]8;;http://x\x1B\\b", "ab"},
        {"DCS never ended", "a\x1BPq#0;2", "a"},
        {"two-character escape",
         "a\x1B"
         "cb",
         "ab"},
        {"character set escape", "a\x1B(0b", "ab"},
        {"lone ESC at the end", "ab\x1B", "ab"},
        {"line breaks and tabs", "a\r\nb\tc", "a  b c"},
        {"other C0, DEL, C1",
         std::string("a\0b\x7F"
                     "c\xC2\x85"
                     "d",
                     9),
         "abcd"},
        {"invalid UTF-8 read as Windows-1252", "a\x81\xE9", "a\xC3\xA9"},
        {"nothing printable", "\x1B[2J\x07", ""},
        {"only spaces left", "\n\t", ""},
    };
    // The case name is streamed into the message because a plain loop gives a failure no name of
    // its own.
    for (const Case& c : cases) EXPECT_EQ(LabelWithoutControls(c.utf8), c.stored) << c.what;
}

}  // namespace
