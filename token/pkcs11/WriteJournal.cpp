// SPDX-License-Identifier: Apache-2.0
// Reading, writing and removing a token's journal file.
#include "token/pkcs11/WriteJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace {

constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kMaxJournal = 1 << 20;  // far above any real journal

// A descriptor that closes itself.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) (void)close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int Get() const { return m_fd; }
    // Closes now, and says whether the close went well (a write error may show only here).
    [[nodiscard]] bool Close() { return close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > kMaxJournal) return false;
    }
}

}  // namespace

std::string WriteJournal::PathOf(const JournalToken& token) const { return m_dir + "/" + JournalFileName(token); }

WriteJournal::Found WriteJournal::Load(const JournalToken& token, JournalRecord& out) const {
    if (!Enabled()) return Found::None;
    FileDescriptor file(open(PathOf(token).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.Get() < 0) return errno == ENOENT ? Found::None : Found::Unreadable;
    std::string text;
    if (!ReadAll(file.Get(), text)) return Found::Unreadable;
    std::optional<JournalRecord> record = ParseJournal(text);
    if (!record) return Found::Unreadable;
    // Another token that happens to carry the same serial number is none of its business.
    if (!(record->token == token)) return Found::None;
    out = std::move(*record);
    return Found::Pending;
}

bool WriteJournal::MakeDirectory() const {
    std::error_code error;
    std::filesystem::create_directories(m_dir, error);
    struct stat info {};
    if (stat(m_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if ((info.st_mode & 077) == 0) return true;
    return chmod(m_dir.c_str(), kDirectoryMode) == 0;
}

bool WriteJournal::SyncDirectory() const {
    FileDescriptor dir(open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.Get() >= 0 && fsync(dir.Get()) == 0;
}

bool WriteJournal::Save(const JournalRecord& record) const {
    if (!Enabled()) return true;
    if (!MakeDirectory()) return false;
    const std::string path = PathOf(record.token);
    const std::string temporary = path + ".tmp";
    (void)unlink(temporary.c_str());  // what a command cut short while writing left
    {
        FileDescriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode));
        if (file.Get() < 0) return false;
        const bool written = WriteAll(file.Get(), FormatJournal(record)) && fsync(file.Get()) == 0;
        if (!file.Close() || !written) {
            (void)unlink(temporary.c_str());
            return false;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory();
}

bool WriteJournal::Remove(const JournalToken& token) const {
    if (!Enabled()) return true;
    if (unlink(PathOf(token).c_str()) != 0) return errno == ENOENT;
    return SyncDirectory();
}
