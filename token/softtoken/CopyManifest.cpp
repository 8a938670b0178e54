// SPDX-License-Identifier: Apache-2.0
// The last good copy's manifest as text (CopyManifest.h).
#include "token/softtoken/CopyManifest.h"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

constexpr char kHeader[] = "keldar-last-good 1";
constexpr char kNext[] = "next ";
constexpr char kChanges[] = "changes ";
constexpr char kEnd[] = "end";

// The text's lines one by one; a last line without its line end is not handed out.
class Lines {
public:
    // Only a reference is kept, so the text must outlive this reader.
    explicit Lines(const std::string& text) : m_text(text) {}
    // Given "a\nb", the first call yields "a" and the second returns false with the offset left at
    // 2, so an unterminated tail is never parsed.
    bool Next(std::string& line) {
        const std::size_t end = m_text.find('\n', m_at);
        if (end == std::string::npos) return false;
        line.assign(m_text, m_at, end - m_at);
        m_at = end + 1;
        return true;
    }
    [[nodiscard]] std::size_t Offset() const { return m_at; }

private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

// Needs exactly one slash with a non-empty part on each side that is neither "." nor "..":
// "tok/obj" passes; "tok/", "a/b/c" and "../x" fail.
bool SafeRelative(const std::string& relative) {
    const std::size_t slash = relative.find('/');
    if (slash == std::string::npos || relative.find('/', slash + 1) != std::string::npos) return false;
    for (const std::string& part : {relative.substr(0, slash), relative.substr(slash + 1)}) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// The field of line that starts at at and ends before the next space; at moves past
// that space. false when no space follows or the field is empty.
bool NextField(const std::string& line, std::size_t& at, std::string_view& field) {
    const std::size_t space = line.find(' ', at);
    if (space == std::string::npos || space == at) return false;
    field = std::string_view(line).substr(at, space - at);
    at = space + 1;
    return true;
}

template <typename Number>
bool NumberField(const std::string& line, std::size_t& at, Number& out) {
    std::string_view field;
    if (!NextField(line, at, field)) return false;
    // The whole field must parse as a number, so "12x" fails even though 12 was read.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    return error == std::errc() && end == field.data() + field.size();
}

// Six space-ended fields come first, and the path is the rest of the line: "c7 0 120 1700 5 42
// tok/a b" gives copy "c7", size 120 and path "tok/a b". The copy name may not contain a slash.
bool ParseEntry(const std::string& line, CopyEntry& entry) {
    std::size_t at = 0;
    std::string_view copy;
    int recent = 0;
    StoreFile& file = entry.file;
    if (!NextField(line, at, copy) || !NumberField(line, at, recent) || !NumberField(line, at, file.size) ||
        !NumberField(line, at, file.mtimeSeconds) || !NumberField(line, at, file.mtimeNanoseconds) ||
        !NumberField(line, at, file.inode))
        return false;
    entry.copy.assign(copy);
    file.relative.assign(line, at, std::string::npos);
    if (!SafeRelative(file.relative) || entry.copy.find('/') != std::string::npos) return false;
    // Any nonzero value counts as recent.
    entry.recent = recent != 0;
    return true;
}

std::uint64_t NumberAfter(const std::string& line, std::size_t prefix) {
    // Parsing stops at the first non-digit, and a line with no digits after the prefix gives 0.
    return std::strtoull(line.c_str() + prefix, nullptr, 10);
}

// The entries up to the end line, into manifest.
bool ReadWholePart(Lines& lines, CopyManifest& manifest) {
    std::string line;
    while (lines.Next(line)) {
        // The whole part ends only at this line; running out of lines first makes the whole parse
        // fail.
        if (line == kEnd) return true;
        CopyEntry entry;
        if (!ParseEntry(line, entry)) return false;
        // Written in order: each entry goes at the end.
        std::string path = entry.file.relative;
        // The whole part is written in map order, so appending at the end is the right hint. A
        // repeated path replaces the earlier entry.
        manifest.entries.insert_or_assign(manifest.entries.end(), std::move(path), std::move(entry));
    }
    return false;
}

// One change section, applied to manifest only when it is whole and well formed.
bool ReadChangeSection(Lines& lines, CopyManifest& manifest) {
    std::string line;
    if (!lines.Next(line) || line.rfind(kChanges, 0) != 0) return false;
    const std::uint64_t next = NumberAfter(line, sizeof kChanges - 1);
    std::vector<CopyEntry> put;
    std::vector<std::string> gone;
    while (lines.Next(line)) {
        if (line == kEnd) {
            // Additions are applied before removals, so a path both added and removed in one
            // section ends up removed.
            for (CopyEntry& entry : put) manifest.entries[entry.file.relative] = std::move(entry);
            for (const std::string& path : gone) manifest.entries.erase(path);
            manifest.next = next;
            return true;
        }
        CopyEntry entry;
        if (line.rfind("+ ", 0) == 0 && ParseEntry(line.substr(2), entry)) {
            put.push_back(std::move(entry));
        } else if (line.rfind("- ", 0) == 0 && SafeRelative(line.substr(2))) {
            gone.push_back(line.substr(2));
        } else {
            return false;
        }
    }
    // A section without its end line applies none of its lines.
    return false;
}

std::string EntryLine(const CopyEntry& entry) {
    const StoreFile& file = entry.file;
    std::string line = entry.copy;
    // Written as 1 or 0, which ParseEntry reads back through its nonzero test.
    line += entry.recent ? " 1 " : " 0 ";
    for (const std::string& number : {std::to_string(file.size), std::to_string(file.mtimeSeconds),
                                      std::to_string(file.mtimeNanoseconds), std::to_string(file.inode)}) {
        line += number;
        line += ' ';
    }
    return line + file.relative;
}

}  // namespace

// Builds into a local manifest, so out stays untouched when the parse fails.
bool ParseCopyManifest(const std::string& text, CopyManifest& out, std::size_t* wholeBytes, std::size_t* readBytes) {
    Lines lines(text);
    std::string line;
    CopyManifest manifest;
    if (!lines.Next(line) || line != kHeader) return false;
    if (!lines.Next(line) || line.rfind(kNext, 0) != 0) return false;
    manifest.next = NumberAfter(line, sizeof kNext - 1);
    if (!ReadWholePart(lines, manifest)) return false;
    if (wholeBytes != nullptr) *wholeBytes = lines.Offset();
    std::size_t read = lines.Offset();
    while (ReadChangeSection(lines, manifest)) read = lines.Offset();
    if (readBytes != nullptr) *readBytes = read;
    out = std::move(manifest);
    return true;
}

std::string WholeManifestText(const CopyManifest& manifest) {
    std::string text = std::string(kHeader) + "\n" + kNext + std::to_string(manifest.next) + "\n";
    for (const auto& [path, entry] : manifest.entries) text += EntryLine(entry) + "\n";
    return text + kEnd + "\n";
}

std::string ChangeSectionText(std::uint64_t next, const std::vector<CopyEntry>& put,
                              const std::vector<std::string>& gone) {
    std::string text = kChanges + std::to_string(next) + "\n";
    // Additions are written before removals, in the order ReadChangeSection applies them.
    for (const CopyEntry& entry : put) text += "+ " + EntryLine(entry) + "\n";
    for (const std::string& path : gone) text += "- " + path + "\n";
    return text + kEnd + "\n";
}
