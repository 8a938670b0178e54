// SPDX-License-Identifier: Apache-2.0
// The profile reader: one value of an INI file, read with inih. Section and key names
// match without regard to case; the first match of a key in its section wins; a missing
// file, section or key gives the default, and so does a path that is not a regular file
// or a file past 1 MiB (never opened blocking, never read without a bound). Values are taken as they stand: no inline
// comments and no continuation lines, and lines of any length, as the client's own
// configuration file is written by hand.
#include <ini.h>

#include <cstring>
#include <mutex>
#include <string>

#include "Platform.h"
#include "x509/RegularFile.h"

namespace {

// The longest path the reader opens (a Windows path buffer less its terminator).
constexpr std::size_t kMaxPathLength = 259;
// The largest profile read: a hand-written file of settings or batches is far smaller.
constexpr std::size_t kMaxProfileBytes = 1 << 20;

bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

struct Lookup {
    const char* section = nullptr;
    const char* key = nullptr;
    bool found = false;
    std::string value;
};

int OnValue(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (lookup->found || section == nullptr || name == nullptr || value == nullptr) return 1;
    if (!SameName(section, lookup->section) || !SameName(name, lookup->key)) return 1;
    lookup->found = true;
    lookup->value = value;
    return 1;
}

// inih's parser options are process-wide: set ours for one parse, then put them back.
class ParserOptions {
public:
    ParserOptions()
        : m_multiline(ini_allow_multiline),
          m_inlineComments(ini_allow_inline_comments),
          m_useStack(ini_use_stack),
          m_realloc(ini_allow_realloc),
          m_maxLine(ini_max_line) {
        ini_allow_multiline = false;
        ini_allow_inline_comments = false;
        ini_use_stack = false;
        ini_allow_realloc = true;
        ini_max_line = 1 << 20;
    }
    ~ParserOptions() {
        ini_allow_multiline = m_multiline;
        ini_allow_inline_comments = m_inlineComments;
        ini_use_stack = m_useStack;
        ini_allow_realloc = m_realloc;
        ini_max_line = m_maxLine;
    }
    ParserOptions(const ParserOptions&) = delete;
    ParserOptions& operator=(const ParserOptions&) = delete;

private:
    bool m_multiline;
    bool m_inlineComments;
    bool m_useStack;
    bool m_realloc;
    int m_maxLine;
};

DWORD CopyValue(const char* value, std::size_t length, char* out, DWORD size) {
    std::size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(out, value, copied);
    out[copied] = '\0';
    return static_cast<DWORD>(copied);
}

}  // namespace

DWORD win32::GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* out, DWORD size,
                                      const char* file) {
    if (out == nullptr || size == 0) return 0;
    const char* byDefault = fallback != nullptr ? fallback : "";
    if (section == nullptr || key == nullptr || file == nullptr || std::strlen(file) > kMaxPathLength) {
        return CopyValue(byDefault, std::strlen(byDefault), out, size);
    }

    Lookup lookup;
    lookup.section = section;
    lookup.key = key;
    {
        static std::mutex parserLock;
        std::lock_guard<std::mutex> lock(parserLock);
        ParserOptions options;
        // A file that cannot be read (missing, not a regular file, too large) gives the
        // default; a malformed line only stops that line from counting, as in a
        // hand-written profile, so a value found still counts.
        std::string text;
        if (ReadRegularFile(file, kMaxProfileBytes, text) == RegularFileResult::Ok)
            ini_parse_string(text.c_str(), OnValue, &lookup);
    }
    if (!lookup.found) return CopyValue(byDefault, std::strlen(byDefault), out, size);
    return CopyValue(lookup.value.data(), lookup.value.size(), out, size);
}
