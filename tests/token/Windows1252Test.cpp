// SPDX-License-Identifier: Apache-2.0
// The client's one Windows-1252 <-> Unicode table and UTF-8 coder.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "x509/Windows1252.h"

namespace {

// Builds a one-byte string from an int in 0..255. The cast to char keeps the bit pattern where
// char is signed, so bytes from 0x80 up reach the converters unchanged.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// Runs all 256 bytes through the whole chain. Byte to code point and back must return the same
// byte, so no two bytes share a code point. The UTF-8 text of that byte must decode in one step to
// the same code point and use up the whole string. The secret variant must produce exactly the
// plain variant's bytes.
TEST(Windows1252, EveryByteHasACodePointAndComesBackThroughUtf8) {
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE(value);
        const auto byte = static_cast<std::uint8_t>(value);
        const char32_t codePoint = Windows1252ToCodePoint(byte);
        EXPECT_EQ(CodePointToWindows1252(codePoint), byte);
        const std::string utf8 = Windows1252ToUtf8(Byte(value));
        // DecodeUtf8 reports through length how many bytes the code point took. Comparing it with
        // utf8.size() checks that the single input byte became exactly one code point with nothing
        // left over.
        std::size_t length = 0;
        EXPECT_EQ(DecodeUtf8(utf8, 0, length), codePoint);
        EXPECT_EQ(length, utf8.size());
        const SecretText secret = SecretWindows1252ToUtf8(Byte(value));
        EXPECT_EQ(std::string(secret.c_str(), secret.size()), utf8);
    }
}

TEST(Windows1252, BytesAndTheirCodePoints) {
    struct Case {
        std::uint8_t byte;
        char32_t codePoint;
    };
    const Case cases[] = {
        {0x00, 0x0000},
        {0x41, 0x0041},
        {0x7F, 0x007F},
        {0x80, 0x20AC},
        {0x85, 0x2026},
        {0x93, 0x201C},
        {0x9F, 0x0178},
        {0xA0, 0x00A0},
        {0xE7, 0x00E7},
        {0xFF, 0x00FF},
        // The bytes the code page leaves undefined: the C1 controls of the same value.
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
    };
    // SCOPED_TRACE names the failing byte, since EXPECT_EQ alone would only print the two code
    // points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(Windows1252ToCodePoint(c.byte), c.codePoint);
    }
}

// None of these has a byte. U+0080 has no byte because the table gives byte 0x80 to U+20AC. The
// others lie above 0xFF outside the table, or are a lone surrogate or past the Unicode range.
TEST(Windows1252, CodePointsTheCodePageCannotHold) {
    // The callers show these as an escape (labels) or a '?' (the Qt backend's texts).
    for (const char32_t codePoint :
         {U'\u0080', U'\u0100', U'\u03A9', U'\uFFFD', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(codePoint));
        EXPECT_EQ(CodePointToWindows1252(codePoint), std::nullopt);
    }
}

// A valid case must decode to its code point and use up all its bytes. AppendUtf8 must then
// rebuild exactly the same bytes, so decoder and encoder agree on one shortest form. An invalid
// case must give nullopt, whatever its length.
TEST(Windows1252, Utf8IsDecodedInItsShortestFormOnly) {
    struct Case {
        const char* what;
        std::string utf8;
        std::optional<char32_t> codePoint;
    };
    const Case cases[] = {
        {"ascii", "A", U'A'},
        {"two bytes", "\xC3\xA7", U'\u00E7'},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC'},
        {"four bytes", "\xF0\x9F\x98\x80", U'\U0001F600'},
        {"largest code point", "\xF4\x8F\xBF\xBF", char32_t{0x10FFFF}},
        {"stray continuation byte", "\x80", std::nullopt},
        {"truncated", "\xC3", std::nullopt},
        {"continuation missing", "\xE2\202A", std::nullopt},
        {"overlong two bytes", "\xC0\xAF", std::nullopt},
        {"overlong three bytes", "\xE0\x80\xAF", std::nullopt},
        {"overlong four bytes", "\xF0\x80\x80\xAF", std::nullopt},
        {"surrogate", "\xED\xA0\x80", std::nullopt},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t length = 0;
        EXPECT_EQ(DecodeUtf8(c.utf8, 0, length), c.codePoint);
        if (c.codePoint) {
            EXPECT_EQ(length, c.utf8.size());
            std::string encoded;
            AppendUtf8(encoded, *c.codePoint);
            EXPECT_EQ(encoded, c.utf8);
        }
        // Wrapping the case in ASCII checks that IsUtf8 also judges bytes in the middle of a
        // string. It must accept the whole text exactly when the bare sequence decodes.
        EXPECT_EQ(IsUtf8("ok " + c.utf8 + " ok"), c.codePoint.has_value());
    }
}

// A backslash escape in the input is copied as plain ASCII, not read as a code point. Bytes from
// 0x80 up go through the table, which maps 0x80 and 0x93 to multi-byte characters rather than C1
// controls.
TEST(Windows1252, TextsConvertByteForByteWithoutEscapes) {
    EXPECT_EQ(Windows1252ToUtf8("\\u{41}\xE9"), "\\u{41}\xC3\xA9");
    EXPECT_EQ(Windows1252ToUtf8("Aten\xE7\xE3o \x80 \x93x\x94"),
              "Aten\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D");
    const SecretText secret = SecretWindows1252ToUtf8("s\xEAnha");
    EXPECT_EQ(std::string(secret.c_str(), secret.size()), "s\xC3\xAAnha");
    // An empty input gives an empty SecretText rather than a failure.
    EXPECT_TRUE(SecretWindows1252ToUtf8("").empty());
    EXPECT_FALSE(HasNonAscii("plain ascii ~"));
    EXPECT_TRUE(HasNonAscii("caf\xE9"));
}

}  // namespace
