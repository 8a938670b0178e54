// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the X.509 import's file-list splitting (ImportCertificateList), as
// the command hands it a list: the file dialog's text, or the batch's "Path Files" built
// from "keldar.ini", cut to 259 characters. Runs on the headless backend with a token
// library whose imports succeed or fail as the input says.
//
// Input: byte 0 bit 0 picks the batch shape (the rest is "Path\nFiles"); byte 1 is the
// failure pattern (import i fails when bit i % 8 is set); the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "commands/ImportSupport.h"
#include "fuzz/FuzzCheck.h"
#include "platform/headless/HeadlessBackend.h"
#include "res/Resources.h"
#include "token/TokenLibrary.h"

namespace {

constexpr std::size_t kMaxText = IMPORT_PATH_SIZE - 1;
constexpr std::size_t kNameExtension = 3;  // characters after the dot that end a name
constexpr char kFailedCaption[] = "Erro";
constexpr UINT kFailedType = MB_OK | MB_ICONERROR;

// Keeps every path it is asked to import; any other call is one the import never makes.
class RecordingLibrary final : public TokenLibrary {
public:
    explicit RecordingLibrary(std::uint8_t failurePattern) : m_failurePattern(failurePattern) {}

    int TokImportCertificate(const char* path) override {
        FUZZ_CHECK(path != nullptr);
        const std::size_t call = m_paths.size();
        // Copying reads up to the terminator: an unterminated path runs off its buffer,
        // which AddressSanitizer reports.
        m_paths.emplace_back(path);
        if (((m_failurePattern >> (call % 8)) & 1) == 0) return 0;
        ++m_failures;
        return TOK_ERR_BAD_FILE;
    }

    int TokCommand(int, void*, int, void*, int, int, int) override { return Unexpected("TokCommand"); }
    int TokImportPkcs12(const char*, const char*, int, const char*, const char*) override {
        return Unexpected("TokImportPkcs12");
    }
    int TokDeleteCertificate(const char*, const char*, int) override { return Unexpected("TokDeleteCertificate"); }
    int TokNextCertificate(char*) override { return Unexpected("TokNextCertificate"); }
    int TokViewCertificate(const char*) override { return Unexpected("TokViewCertificate"); }
    int TokNextPublicKey(const char*, char*) override { return Unexpected("TokNextPublicKey"); }
    int TokNextPrivateKey(const char*, char*) override { return Unexpected("TokNextPrivateKey"); }
    int TokViewCertificateAt(const char*, int) override { return Unexpected("TokViewCertificateAt"); }
    int TokDeleteCertificateAt(const char*, int, const char*, int) override {
        return Unexpected("TokDeleteCertificateAt");
    }
    int TokCertificateDates(const char*, int, char*, char*) override { return Unexpected("TokCertificateDates"); }
    int TokNextPublicKeyOwned(const char*, char*, int*) override { return Unexpected("TokNextPublicKeyOwned"); }
    int TokNextPrivateKeyOwned(const char*, char*, int*) override { return Unexpected("TokNextPrivateKeyOwned"); }

    const std::vector<std::string>& Paths() const { return m_paths; }
    std::size_t Failures() const { return m_failures; }

private:
    [[noreturn]] static int Unexpected(const char* call) { FuzzCheckFailed(call, __FILE__, __LINE__); }

    std::uint8_t m_failurePattern;
    std::vector<std::string> m_paths;
    std::size_t m_failures = 0;
};

// A C text as a fixed buffer holds it: up to the first NUL, cut at 259 characters.
std::string BufferText(const std::uint8_t* data, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(begin, '\0', size);
    const std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : size;
    return std::string(begin, length < kMaxText ? length : kMaxText);
}

// The batch's list as the command builds it: each value read into its own buffer, then
// "Path", one space and "Files" joined and cut to the buffer.
std::string BatchText(const std::uint8_t* data, std::size_t size) {
    const void* newline = std::memchr(data, '\n', size);
    const std::size_t pathSize =
        newline != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(newline) - data) : size;
    const std::size_t filesOffset = newline != nullptr ? pathSize + 1 : size;
    std::string joined = BufferText(data, pathSize) + " " + BufferText(data + filesOffset, size - filesOffset);
    if (joined.size() > kMaxText) joined.resize(kMaxText);
    return joined;
}

// Every path is the directory (the text before the first space) and a separator, then
// the next piece of the names that follow it less the piece's first character; the
// pieces follow one another without gap or overlap, each ends three characters after
// its first dot (or with the names, when fewer follow), and no dot is left over after
// the last.
void CheckSplitting(const std::string& text, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) FUZZ_CHECK(path.size() <= text.size());
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) {
        FUZZ_CHECK(paths.size() == 1);
        FUZZ_CHECK(paths[0] == text);
        return;
    }
    const std::string directory = text.substr(0, space);
    const std::string names = text.substr(space);
    const std::string prefix = directory + (!directory.empty() && directory.back() == '/' ? "" : "/");
    std::size_t offset = 0;
    for (const std::string& path : paths) {
        FUZZ_CHECK(path.compare(0, prefix.size(), prefix) == 0);
        const std::string tail = path.substr(prefix.size());
        const std::size_t pieceEnd = offset + 1 + tail.size();
        FUZZ_CHECK(pieceEnd <= names.size());
        FUZZ_CHECK(names.compare(offset + 1, tail.size(), tail) == 0);
        const std::size_t dot = names.find('.', offset);
        FUZZ_CHECK(dot < pieceEnd);
        FUZZ_CHECK(pieceEnd == std::min(dot + 1 + kNameExtension, names.size()));
        offset = pieceEnd;
    }
    FUZZ_CHECK(names.find('.', offset) == std::string::npos);
}

// One error box, ownerless, for each failed import and nothing else.
void CheckBoxes(const headless::HeadlessBackend& backend, std::size_t failures) {
    const std::vector<headless::MessageBoxRecord> boxes = backend.MessageBoxes();
    FUZZ_CHECK(boxes.size() == failures);
    for (const headless::MessageBoxRecord& box : boxes) {
        FUZZ_CHECK(box.caption == kFailedCaption);
        FUZZ_CHECK(box.type == kFailedType);
        FUZZ_CHECK(box.ownerless);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool batch = (data[0] & 1) != 0;
    const std::uint8_t failurePattern = data[1];
    const std::string text = batch ? BatchText(data + 2, size - 2) : BufferText(data + 2, size - 2);

    // A fresh backend per input: it keeps every box it showed.
    auto backend = std::make_unique<headless::HeadlessBackend>(ClientResources());
    RecordingLibrary library(failurePattern);
    SetBackend(backend.get());
    SetTokenLibrary(&library);

    // The list in a buffer of its own length, so that reading past its end is caught.
    const std::unique_ptr<char[]> list(new char[text.size() + 1]);
    std::memcpy(list.get(), text.c_str(), text.size() + 1);
    ImportCertificateList(list.get());

    SetTokenLibrary(nullptr);
    SetBackend(nullptr);
    CheckSplitting(text, library.Paths());
    CheckBoxes(*backend, library.Failures());
    FUZZ_CHECK(std::memcmp(list.get(), text.c_str(), text.size() + 1) == 0);  // the caller's list is left alone
    return 0;
}
