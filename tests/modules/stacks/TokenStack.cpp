// SPDX-License-Identifier: Apache-2.0
// The parts every stack shares: its environment, its daemons' logs and ports, its set-up
// programs.
#include "tests/modules/stacks/TokenStack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/Pkcs11ToolProcess.h"

// The earlier value is remembered so the destructor can restore it. A variable that was unset
// before is unset again.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : m_name(std::move(name)) {
    if (const char* previous = std::getenv(m_name.c_str())) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_hadPrevious)
        setenv(m_name.c_str(), m_previous.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string TokenStack::Logs() const {
    std::ostringstream all;
    for (const std::string& name : m_logNames) {
        std::ifstream log(WorkDir() + "/" + name + ".log");
        all << "--- " << name << " ---\n" << log.rdbuf() << "\n";
    }
    return all.str();
}

bool TokenStack::StartDaemon(ChildProcess& process, const std::vector<std::string>& argv, const std::string& logName,
                             const std::function<bool()>& ready, std::string& error) {
    constexpr int kStartTimeoutMs = 15000;
    // Each log name is recorded once, so restarting a daemon (as PutBack does) does not repeat its
    // log in Logs.
    if (std::find(m_logNames.begin(), m_logNames.end(), logName) == m_logNames.end()) m_logNames.push_back(logName);
    if (!process.Start(argv, WorkDir() + "/" + logName + ".log", error)) return false;
    // The poll also ends early when the process exits, so Running is checked again afterwards. For
    // example, if pcscd quits at once, the poll returns true, Running is false, and the error says
    // "ended" and includes the logs.
    if (PollUntil(kStartTimeoutMs, [&] { return !process.Running() || ready(); }) && process.Running()) return true;
    // The error carries the logs of every daemon this stack has started, not just the one that
    // failed.
    error = argv[0] + (process.Running() ? " was not ready in time:\n" : " ended:\n") + Logs();
    return false;
}

// Any nonzero exit code is a failure, and the program's output is copied into error.
bool TokenStack::RunSetUp(const std::vector<std::string>& argv, std::string& error) {
    const ProgramResult result = RunProgram(argv);
    if (result.exitCode == 0) return true;
    error = argv[0] + " failed (" + std::to_string(result.exitCode) + "): " + result.output;
    return false;
}

namespace {

// A TCP socket bound to, or connected to, port of host; whether that worked.
bool TryPort(int port, std::uint32_t host, bool connectToIt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(host);
    const sockaddr* at = reinterpret_cast<const sockaddr*>(&address);
    // The socket is closed whichever way this goes, so a port found free can still be taken before
    // it is used.
    const bool worked = (connectToIt ? connect(fd, at, sizeof address) : bind(fd, at, sizeof address)) == 0;
    close(fd);
    return worked;
}

}  // namespace

// A port counts as free when binding it on any address succeeds.
bool TcpPortFree(int port) { return TryPort(port, INADDR_ANY, false); }

// A port counts as listening when a connection to it on loopback succeeds.
bool TcpPortListening(int port) { return TryPort(port, INADDR_LOOPBACK, true); }
