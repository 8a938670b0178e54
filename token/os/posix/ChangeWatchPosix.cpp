// SPDX-License-Identifier: Apache-2.0
// Changes in watched directories, through inotify (token/os/ChangeWatch.h). A system
// without it has no watch: every Collect says the changes are unknown.
#include "token/os/ChangeWatch.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace os {

namespace {

constexpr std::intptr_t kNone = -1;

#ifdef __linux__
// Everything that changes an entry's bytes, times, mode or name, and the directory's
// own end.
constexpr std::uint32_t kChanges = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM |
                                   IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kWatchLost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

// The directory with every link on its way followed; empty when it cannot be resolved.
std::string Resolved(const std::string& directory) {
    const std::unique_ptr<char, void (*)(void*)> path(::realpath(directory.c_str(), nullptr), ::free);
    return path ? std::string(path.get()) : std::string();
}
#endif

}  // namespace

ChangeWatch::ChangeWatch() : m_handle(kNone) {}

ChangeWatch::~ChangeWatch() { Reset(); }

void ChangeWatch::Reset() {
    if (m_handle != kNone) (void)::close(static_cast<int>(m_handle));
    m_handle = kNone;
    m_watched.clear();
    m_lost = false;
}

const std::string* ChangeWatch::DirectoryOf(int id) const {
    const auto at = std::find_if(m_watched.begin(), m_watched.end(), [id](const Watched& w) { return w.id == id; });
    return at == m_watched.end() ? nullptr : &at->directory;
}

#ifdef __linux__

bool ChangeWatch::Watch(const std::string& directory) {
    if (m_handle == kNone) {
        const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            m_lost = true;
            return false;
        }
        m_handle = fd;
    }
    // A store reached through a link (a home folder on another disk) is watched where the
    // link leads; Collect checks that it still leads there.
    const std::string resolved = Resolved(directory);
    const int id = resolved.empty() ? -1
                                    : ::inotify_add_watch(static_cast<int>(m_handle), resolved.c_str(),
                                                          kChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (id < 0) {
        m_lost = true;
        return false;
    }
    m_watched.push_back({id, directory, resolved});
    return true;
}

bool ChangeWatch::StillLeadsThere() const {
    return std::all_of(m_watched.begin(), m_watched.end(),
                       [](const Watched& w) { return Resolved(w.directory) == w.resolved; });
}

bool ChangeWatch::Collect(std::vector<Change>& out) {
    if (m_handle == kNone) return false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            m_lost = true;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            const std::string* directory = DirectoryOf(event.wd);
            if ((event.mask & kWatchLost) != 0 || directory == nullptr) {
                m_lost = true;
                continue;
            }
            if (event.len > 0) out.push_back({*directory, std::string(name)});
        }
    }
    // A link on the way changed: the directory given is another one now, unwatched.
    if (!m_lost && !StillLeadsThere()) m_lost = true;
    return !m_lost;
}

#else

bool ChangeWatch::Watch(const std::string&) {
    m_lost = true;
    return false;
}

bool ChangeWatch::Collect(std::vector<Change>&) { return false; }

#endif

}  // namespace os
