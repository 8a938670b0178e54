// SPDX-License-Identifier: Apache-2.0
// One client per user: the first start holds a lock and listens on a socket; a later
// start asks it to bring its window to the front and ends.
//
// Both live in a directory only the user can enter (mode 0700, owned by the user, not
// a symbolic link): $XDG_RUNTIME_DIR/<program name> when the runtime directory is
// private, else <data directory>/run. Their names come from the user's settings file and
// data directory, so two clients with other settings and tokens (tests with their own
// XDG directories) do not see each other. The lock is an flock(), which the system lets
// go when its holder ends however it ends, so a crash leaves nothing stale; the socket
// file a crash leaves behind is removed by the next holder of the lock before it listens.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace qtui {

class SingleInstance final {
public:
    enum class Claim {
        First,        // this start holds the lock (and listens, when the socket could be made)
        Running,      // another start holds it
        Unavailable,  // no private directory or lock file: the client runs unguarded
    };

    // directory: where the lock and socket go (made private when missing); key: a short
    // name without '/' telling one user's client from another's.
    SingleInstance(std::string directory, std::string key);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Needs no QCoreApplication.
    Claim TryClaim();
    // After Running: asks the first start to raise its window, trying for up to
    // `patience` (it may still be starting). False when it could not be reached.
    bool AskToRaise(std::chrono::milliseconds patience) const;
    // After First: handler runs on the GUI thread for each request (a QCoreApplication
    // must exist). Requests from another user are refused.
    void OnRaiseRequest(std::function<void()> handler);

    std::string SocketPath() const { return m_directory + "/" + m_key + ".socket"; }
    std::string LockPath() const { return m_directory + "/" + m_key + ".lock"; }

private:
    void AcceptRequests();

    std::string m_directory;
    std::string m_key;
    int m_lock = -1;
    int m_listener = -1;
    std::function<void()> m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// $XDG_RUNTIME_DIR/<programName> when $XDG_RUNTIME_DIR is a private directory of the
// user, else dataDir + "/run".
std::string InstanceDirectory(const std::string& dataDir, const std::string& programName);
// 16 hexadecimal digits from the settings file's path and the data directory.
std::string InstanceKey(const std::string& settingsPath, const std::string& dataDir);

// Makes path (and its missing parents) as a directory of the user's with mode 0700, or
// narrows one of the user's with a wider mode. False for a symbolic link, a directory of
// another user, or anything that is not a directory.
bool MakePrivateDirectory(const std::string& path);

}  // namespace qtui
