// SPDX-License-Identifier: Apache-2.0
// Which entries of some directories changed since the last look, told by the system as
// the changes are made (inotify on Linux), so that a caller who knows the files as they
// were need not look at every file again. The system tells of every change to an
// entry, by this process or any other: created, written, its times or mode changed,
// removed, renamed in or out. Whatever the watch cannot vouch for (a directory it could
// not watch, the system's queue overflowing, a watched directory removed or renamed, a
// system with no such watch: Windows here) makes Collect say the changes are unknown,
// and the caller looks at everything again.
//
// A watch says nothing of what happened before Watch returned: a caller lists the
// directory after watching it, not before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

class ChangeWatch {
public:
    struct Change {
        std::string directory;  // as given to Watch
        std::string name;       // the entry's name in it
    };

    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    // Starts watching directory where the links on its way lead; false when it cannot be
    // watched (then Collect says the changes are unknown until Reset). Should a link come
    // to lead elsewhere, Collect says the changes are unknown.
    [[nodiscard]] bool Watch(const std::string& directory);
    // Appends the changes since the last Collect (or since each Watch), in the order
    // they were made, one entry per change; false when some may be missing.
    [[nodiscard]] bool Collect(std::vector<Change>& out);
    // Stops watching everything; the next Watch starts afresh.
    void Reset();

private:
    struct Watched {
        int id = -1;
        std::string directory;  // as given
        std::string resolved;   // where it led when watched
    };

    [[nodiscard]] const std::string* DirectoryOf(int id) const;
    // Whether every directory given still leads where it was watched.
    [[nodiscard]] bool StillLeadsThere() const;

    std::intptr_t m_handle;  // the system's watch: a descriptor, or none
    std::vector<Watched> m_watched;
    bool m_lost = false;  // a change may have gone untold since the last Reset
};

}  // namespace os
