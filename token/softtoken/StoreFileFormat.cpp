// SPDX-License-Identifier: Apache-2.0
// Checking SoftHSM2's store files for completeness (StoreFileFormat.h).
#include "token/softtoken/StoreFileFormat.h"

#include <cstdint>
#include <string_view>

namespace {

// Every number in the format is this many bytes. This is also the exact size of the generation
// file and of each mechanism entry.
constexpr std::size_t kNumber = 8;

// These are the kind codes of an attribute value. SkipValue fails on any other code, so an unknown
// kind marks the file as not whole.
enum Kind : std::uint64_t { kBoolean = 1, kUnsigned = 2, kBytes = 3, kMechanisms = 4, kAttributeMap = 5 };

class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}
    [[nodiscard]] bool AtEnd() const { return m_at == m_data.size(); }
    // Builds the value big-endian, most significant byte first: bytes 00 00 00 00 00 00 01 02 give
    // 0x0102. When fewer than 8 bytes remain, it fails without moving the position.
    bool Number(std::uint64_t& out) {
        if (m_data.size() - m_at < kNumber) return false;
        out = 0;
        for (std::size_t i = 0; i < kNumber; ++i) out = (out << 8) | static_cast<unsigned char>(m_data[m_at + i]);
        m_at += kNumber;
        return true;
    }
    bool Skip(std::uint64_t bytes) {
        // Comparing against the bytes left, not m_at + bytes, keeps a huge length read from the
        // file from wrapping around.
        if (m_data.size() - m_at < bytes) return false;
        m_at += static_cast<std::size_t>(bytes);
        return true;
    }

private:
    std::string_view m_data;
    std::size_t m_at = 0;
};

bool SkipValue(Reader& reader, std::uint64_t kind) {
    std::uint64_t length = 0;
    switch (kind) {
        case kBoolean:
            return reader.Skip(1);
        case kUnsigned:
            return reader.Skip(kNumber);
        case kBytes:
        case kAttributeMap:
            return reader.Number(length) && reader.Skip(length);
        case kMechanisms:
            // The count is checked before it is multiplied by 8. A count near UINT64_MAX then
            // fails instead of wrapping to a small skip.
            return reader.Number(length) && length <= UINT64_MAX / kNumber && reader.Skip(length * kNumber);
        default:
            return false;
    }
}

bool ObjectFileComplete(std::string_view contents) {
    Reader reader(contents);
    std::uint64_t generation = 0;
    // A file shorter than 8 bytes, or holding only the generation counter, counts as cut short,
    // because a whole object file has at least one attribute.
    if (!reader.Number(generation) || reader.AtEnd()) return false;
    while (!reader.AtEnd()) {
        std::uint64_t type = 0;
        std::uint64_t kind = 0;
        // A value that runs past the end fails. Leaving the loop exactly at AtEnd means nothing
        // trails the last attribute.
        if (!reader.Number(type) || !reader.Number(kind) || !SkipValue(reader, kind)) return false;
    }
    return true;
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// token.object also ends in ".object" but is the token's own file, not an object.
bool IsObjectFileName(const std::string& name) { return EndsWith(name, ".object") && name != kTokenFileName; }

bool StoreFileComplete(const std::string& name, const std::string& contents) {
    if (EndsWith(name, ".object")) return ObjectFileComplete(contents);
    // Names other than object files and "generation", such as lock files, are not checked and
    // count as whole.
    if (name == "generation") return contents.size() == kNumber;
    return true;
}
