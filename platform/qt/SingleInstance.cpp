// SPDX-License-Identifier: Apache-2.0
// One client per user: the lock, the socket, and the request to raise the window.
#include "SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace qtui {
namespace {

constexpr mode_t kPrivateMode = 0700;
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// Only the bytes before the terminating NUL are sent (sizeof - 1). The listener never reads them:
// a connection alone is the request.
constexpr char kRaiseRequest[] = "raise\n";

bool IsPrivateDirectoryOfUser(const struct stat& info) {
    // The group and other permission bits must all be clear.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// The socket's address; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path of sizeof sun_path characters or more
    // is refused. The address was zeroed first, so the unused tail stays zero.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsUser(int connection) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the credentials of the connecting process. A failed query counts as
    // another user.
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

int Listen(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address)) return -1;
    // Non-blocking, so the accept4 loop in AcceptRequests stops with an error once no connection
    // waits, instead of blocking the GUI thread.
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return -1;
    // Whoever held the lock before is gone: a socket file left behind is stale.
    ::unlink(path.c_str());
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

bool SendRaiseRequest(const std::string& path) {
    sockaddr_un address;
    if (!SocketAddress(path, address)) return false;
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return false;
    bool sent = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // MSG_NOSIGNAL turns a peer that closed early into a failed send rather than SIGPIPE.
    if (sent) sent = send(connection, kRaiseRequest, sizeof kRaiseRequest - 1, MSG_NOSIGNAL) > 0;
    ::close(connection);
    return sent;
}

}  // namespace

bool MakePrivateDirectory(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    // Makes each prefix ending before a later '/'. For "/a/b/c" it tries "/a" and "/a/b", and the
    // next step makes "/a/b/c". Failures are ignored here, because existing parents are normal;
    // the checks below decide.
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        (void)mkdir(path.substr(0, at).c_str(), kPrivateMode);  // missing parents: private, as XDG asks
    if (mkdir(path.c_str(), kPrivateMode) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat, not stat, so a symbolic link at path fails S_ISDIR rather than being followed.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    if ((info.st_mode & 077) == 0) return true;
    return chmod(path.c_str(), kPrivateMode) == 0;
}

std::string InstanceDirectory(const std::string& dataDir, const std::string& programName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    // The runtime directory must be absolute, not a symbolic link, owned by the user and closed to
    // group and others.
    if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &info) == 0 && IsPrivateDirectoryOfUser(info))
        return std::string(runtime) + "/" + programName;
    return dataDir + "/run";
}

std::string InstanceKey(const std::string& settingsPath, const std::string& dataDir) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(settingsPath));
    // The NUL between the two parts keeps ("ab", "c") and ("a", "bc") from hashing alike.
    hash.addData(QByteArray(1, '\0'));
    hash.addData(QByteArray::fromStdString(dataDir));
    // The first 16 hex digits, which are 8 bytes of the digest.
    return hash.result().toHex().left(16).toStdString();
}

SingleInstance::SingleInstance(std::string directory, std::string key)
    : m_directory(std::move(directory)), m_key(std::move(key)) {}

SingleInstance::~SingleInstance() {
    // The notifier goes first so it never watches a closed descriptor. The socket file is removed
    // only when this object was listening.
    m_notifier.reset();
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(SocketPath().c_str());
    }
    if (m_lock >= 0) ::close(m_lock);  // lets the lock go
}

SingleInstance::Claim SingleInstance::TryClaim() {
    // A repeated TryClaim after success returns First without opening the lock again.
    if (m_lock >= 0) return Claim::First;
    if (!MakePrivateDirectory(m_directory)) return Claim::Unavailable;
    // O_NOFOLLOW refuses a symbolic link at the lock path. The file stays between runs; only the
    // flock marks a holder.
    const int lock = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return Claim::Unavailable;
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another start holds the lock; any other error leaves the client
        // unguarded.
        const bool held = errno == EWOULDBLOCK;
        ::close(lock);
        return held ? Claim::Running : Claim::Unavailable;
    }
    m_lock = lock;
    // Listening starts only once the lock is held, so the unlink in Listen never removes a live
    // holder's socket.
    m_listener = Listen(SocketPath());  // -1: the client runs, but cannot be asked to raise
    return Claim::First;
}

bool SingleInstance::AskToRaise(std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Each try opens a new connection. At least one try is made even with zero patience.
        if (SendRaiseRequest(SocketPath())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kRetryPause);
    }
}

void SingleInstance::OnRaiseRequest(std::function<void()> handler) {
    m_handler = std::move(handler);
    // The handler is replaced on every call. The notifier is made once, and never when there is no
    // listener.
    if (m_listener < 0 || m_notifier != nullptr) return;
    m_notifier = std::make_unique<QSocketNotifier>(m_listener, QSocketNotifier::Read);
    // The notifier is also the context object, so the connection ends when the notifier is
    // destroyed.
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { AcceptRequests(); });
}

void SingleInstance::AcceptRequests() {
    for (;;) {
        // Accepts every waiting connection in one activation, so several requests queued together
        // each run the handler.
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // none waiting (EAGAIN), or one that went away
        // A connection is the whole request; what it says is not read.
        const bool fromUser = PeerIsUser(connection);
        ::close(connection);
        if (fromUser && m_handler) m_handler();
    }
}

}  // namespace qtui
