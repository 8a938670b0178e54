// SPDX-License-Identifier: Apache-2.0
// Bounded, non-blocking reading of small regular files.
#include "x509/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

template <typename Container>
RegularFileResult ReadAll(int fd, std::size_t maxBytes, Container& out) {
    Container data;
    typename Container::value_type chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return RegularFileResult::Unreadable;
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
        if (data.size() > maxBytes) return RegularFileResult::TooLarge;  // grew while read
    }
    out = std::move(data);
    return RegularFileResult::Ok;
}

template <typename Container>
RegularFileResult ReadInto(const std::string& path, std::size_t maxBytes, Container& out) {
    // O_NONBLOCK keeps open() from waiting for a writer when the path names a FIFO; fstat
    // on the opened descriptor then refuses anything that is not a regular file.
#ifdef _WIN32
    // Windows has no FIFOs to wait on; the bytes are read as they are, not as text. A
    // folder cannot be opened there at all: it is still "not a regular file".
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_BINARY));
    if (fd.get() < 0 && RegularFileKind(path) == RegularFileResult::NotRegular) return RegularFileResult::NotRegular;
#else
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
#endif
    if (fd.get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileResult::Missing : RegularFileResult::Unreadable;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return RegularFileResult::Unreadable;
    if (!S_ISREG(info.st_mode)) return RegularFileResult::NotRegular;
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
        return RegularFileResult::TooLarge;
    return ReadAll(fd.get(), maxBytes, out);
}

}  // namespace

RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    return ReadInto(path, maxBytes, out);
}

RegularFileResult ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>& out) {
    return ReadInto(path, maxBytes, out);
}

RegularFileResult RegularFileKind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? RegularFileResult::Missing : RegularFileResult::Unreadable;
    return S_ISREG(info.st_mode) ? RegularFileResult::Ok : RegularFileResult::NotRegular;
}
