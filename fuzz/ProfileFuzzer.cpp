// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the profile reader (GetPrivateProfileStringA over inih) on any
// content of "keldar.ini". Each input is written to one temporary file, made once per
// process, and read back for a few section and key pairs with buffers from one byte up.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "platform/Platform.h"

namespace {

constexpr unsigned char kCanary = 0xA5;
constexpr DWORD kBufferSizes[] = {1, 7, 260};  // 260: the import's buffers
constexpr char kFallback[] = "(ausente)";
constexpr std::size_t kMaxProfileSize = 1 << 20;  // far above a hand-written profile

struct Lookup {
    const char* section;
    const char* key;
};

// The import batch's keys in the cases a person may write them, a key before any section,
// and names that cannot occur in a profile (a key holding '=', a section holding ']'),
// which must give the fallback.
constexpr Lookup kLookups[] = {
    {"Cert", "Path"},
    {"Cert", "Files"},
    {"cERT", "pATH"},
    {"", "Path"},
};
constexpr Lookup kImpossible[] = {{"Cert", "Path=x"}, {"Ce]rt", "Path"}};

class TemporaryProfile {
public:
    TemporaryProfile() {
        std::string pattern = Directory() + "/keldar-fuzz-XXXXXX.ini";
        const int fd = ::mkstemps(pattern.data(), 4);
        FUZZ_CHECK(fd >= 0);
        ::close(fd);
        m_path = pattern;
    }
    ~TemporaryProfile() { ::unlink(m_path.c_str()); }
    TemporaryProfile(const TemporaryProfile&) = delete;
    TemporaryProfile& operator=(const TemporaryProfile&) = delete;

    const std::string& Path() const { return m_path; }

    void Write(const std::uint8_t* data, std::size_t size) const {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
        std::size_t written = 0;
        while (written < size) {
            const ssize_t got = ::write(fd, data + written, size - written);
            FUZZ_CHECK(got > 0);
            written += static_cast<std::size_t>(got);
        }
        ::close(fd);
    }

private:
    // ./dev fuzz points TMPDIR at a memory-backed directory: the file is rewritten for
    // every input.
    static std::string Directory() {
        const char* directory = std::getenv("TMPDIR");
        return directory != nullptr && *directory != '\0' ? directory : "/tmp";
    }

    std::string m_path;
};

const TemporaryProfile& Profile() {
    static const TemporaryProfile profile;
    return profile;
}

// Reads one value into a heap buffer of exactly `size` bytes filled with a canary: the
// result is the text's length, the text is terminated there and holds no NUL, and not a
// byte past the terminator is written.
std::string Read(const Lookup& lookup, DWORD size) {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    std::memset(buffer.get(), kCanary, size);
    char* out = reinterpret_cast<char*>(buffer.get());
    const DWORD length =
        GetPrivateProfileStringA(lookup.section, lookup.key, kFallback, out, size, Profile().Path().c_str());
    FUZZ_CHECK(length < size);
    FUZZ_CHECK(out[length] == '\0');
    FUZZ_CHECK(std::memchr(out, '\0', length) == nullptr);
    for (DWORD i = length + 1; i < size; ++i) FUZZ_CHECK(buffer[i] == kCanary);
    return std::string(out, length);
}

// Every buffer size gives the same value, cut at the buffer's size less one. No value is
// longer than the file, so a buffer one byte larger holds any whole.
std::string ReadEverySize(const Lookup& lookup, std::size_t fileSize) {
    const std::string whole = Read(lookup, static_cast<DWORD>(fileSize + sizeof kFallback));
    for (const DWORD size : kBufferSizes) {
        const std::string cut = Read(lookup, size);
        FUZZ_CHECK(cut == whole.substr(0, size - 1));
    }
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Profile().Write(data, size);
    if (size > kMaxProfileSize) return 0;
    for (const Lookup& lookup : kLookups) ReadEverySize(lookup, size);
    for (const Lookup& lookup : kImpossible) FUZZ_CHECK(ReadEverySize(lookup, size) == kFallback);

    // A zero-sized buffer is left untouched.
    unsigned char untouched = kCanary;
    FUZZ_CHECK(GetPrivateProfileStringA("Cert", "Path", kFallback, reinterpret_cast<char*>(&untouched), 0,
                                        Profile().Path().c_str()) == 0);
    FUZZ_CHECK(untouched == kCanary);
    return 0;
}
