// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 token stack the modules suite runs the client on: its module, the daemons it
// needs (started by the stack and stopped only by the process ids it started), and the
// facts of the token it prepares, which the tests' tables read.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/modules/stacks/ChildProcess.h"
#include "tests/support/TestPki.h"

// What the prepared token is and how it answers, where stacks differ.
struct StackFacts {
    std::string name;                // a test name: letters and digits only
    std::string tokenLabel;          // the label in the token information
    std::string userPin;             // logs in; empty when the token has no login
    std::string wrongPin;            // of a length the token takes, but not the PIN
    bool certificateWrites = false;  // a certificate import is stored (after a login)
    int certificatesAtLeast = 0;     // certificates the prepared token holds, at least
};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::string m_previous;
    bool m_hadPrevious = false;
};

class TokenStack {
public:
    virtual ~TokenStack() = default;
    // Starts the daemons and prepares the token; false with error when any step failed
    // or a daemon was not ready within its time. The module may be loaded after this.
    [[nodiscard]] virtual bool Start(std::string& error) = 0;
    // Stops what Start started (also done by the destructor).
    virtual void Stop() = 0;
    [[nodiscard]] virtual std::string ModulePath() const = 0;
    [[nodiscard]] const StackFacts& Facts() const { return m_facts; }
    // Where the stack keeps its files (logs, databases); removed with the stack.
    [[nodiscard]] const std::string& WorkDir() const { return m_work.path(); }
    // The stack's daemon logs, for a failure message.
    [[nodiscard]] std::string Logs() const;

protected:
    explicit TokenStack(StackFacts facts) : m_facts(std::move(facts)) {}
    // Starts a daemon whose output goes to WorkDir()/<logName>.log and waits until ready()
    // holds; false, with the logs in error, when it ended or was not ready within 15 s.
    [[nodiscard]] bool StartDaemon(ChildProcess& process, const std::vector<std::string>& argv,
                                   const std::string& logName, const std::function<bool()>& ready, std::string& error);
    // Runs a set-up program to its end; false with its output in error on failure.
    [[nodiscard]] static bool RunSetUp(const std::vector<std::string>& argv, std::string& error);

    StackFacts m_facts;
    testpki::TempDir m_work;
    std::vector<std::string> m_logNames;
};

// Whether a daemon could listen on TCP port now: nothing is bound to it.
[[nodiscard]] bool TcpPortFree(int port);
// Whether a daemon listens on TCP port of the loopback address.
[[nodiscard]] bool TcpPortListening(int port);

enum class StackKind { SoftHsm2, Opencryptoki, Tpm2, P11KitTrust, OpenScCac };

// The stack with its token prepared for the common stories (initialised, user PIN set).
std::unique_ptr<TokenStack> MakeStack(StackKind kind);

// Test names for the stack kinds.
std::string StackName(StackKind kind);
inline void PrintTo(StackKind kind, std::ostream* out) { *out << StackName(kind); }
