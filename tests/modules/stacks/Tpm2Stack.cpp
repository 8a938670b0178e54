// SPDX-License-Identifier: Apache-2.0
// tpm2-pkcs11 over swtpm. The TPM's state and the module's store live in the work
// directory; the token is made through the module's extra blank slot with pkcs11-tool.
// The TPM is ready once its control port takes a connection.
#include "tests/modules/stacks/Stacks.h"

#include <filesystem>

namespace {

constexpr char kModule[] = "/usr/lib/x86_64-linux-gnu/pkcs11/libtpm2_pkcs11.so";
constexpr int kServerPort = 2321;
constexpr int kControlPort = 2322;

}  // namespace

Tpm2Stack::Tpm2Stack()
    : TokenStack({.name = "Tpm2",
                  .tokenLabel = "Keldar",
                  .userPin = kStackUserPin,
                  .wrongPin = kStackWrongPin,
                  .certificateWrites = true,
                  .certificatesAtLeast = 0}) {}

bool Tpm2Stack::Start(std::string& error) {
    if (!std::filesystem::exists(kModule)) {
        error = std::string(kModule) + " is missing (package libtpm2-pkcs11-1)";
        return false;
    }
    if (TcpPortListening(kControlPort)) {
        error = "port 2322 is taken: another software TPM runs";
        return false;
    }
    const std::string state = WorkDir() + "/tpm";
    const std::string store = WorkDir() + "/store";
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(store);
    const std::string server = "type=tcp,port=" + std::to_string(kServerPort) + ",bindaddr=127.0.0.1";
    const std::string control = "type=tcp,port=" + std::to_string(kControlPort) + ",bindaddr=127.0.0.1";
    if (!StartDaemon(
            m_tpm,
            {"swtpm", "socket", "--tpm2", "--tpmstate", "dir=" + state, "--server", server, "--ctrl", control,
             "--flags", "not-need-init,startup-clear"},
            "swtpm", [] { return TcpPortListening(kControlPort); }, error))
        return false;
    m_tcti.emplace("TPM2_PKCS11_TCTI", "swtpm:host=127.0.0.1,port=" + std::to_string(kServerPort));
    m_store.emplace("TPM2_PKCS11_STORE", store);
    m_logLevel.emplace("TPM2_PKCS11_LOG_LEVEL", "0");
    return RunSetUp({"pkcs11-tool", "--module", kModule, "--init-token", "--label", m_facts.tokenLabel, "--so-pin",
                     kSoPin, "--init-pin", "--pin", m_facts.userPin},
                    error);
}

void Tpm2Stack::Stop() {
    m_tpm.Stop();
    m_logLevel.reset();
    m_store.reset();
    m_tcti.reset();
}

std::string Tpm2Stack::ModulePath() const { return kModule; }
