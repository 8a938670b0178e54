// SPDX-License-Identifier: Apache-2.0
// OpenSC's own module over pcscd and the virtual reader driver, with the card played by
// the bridge program over libcacard. pcscd is ready once its socket exists; the card is
// in once OpenSC lists a token with the first certificate's name as its label.
#include "tests/modules/stacks/Stacks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/Pkcs11ToolProcess.h"

#ifndef KELDAR_VCARD_BRIDGE
#error "KELDAR_VCARD_BRIDGE names the bridge program"
#endif

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
constexpr char kPcscSocket[] = "/run/pcscd/pcscd.comm";
constexpr char kFirstReaderPort[] = "35963";
constexpr int kReaderPortNumber = 35963;
constexpr int kStartTimeoutMs = 15000;
// A connection the reader driver's end closed first keeps its port for a minute
// (TIME_WAIT), and the driver does not bind over it.
constexpr int kPortFreeTimeoutMs = 75000;

// Whether the reader driver could listen on its port now.
bool ReaderPortFree() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(kReaderPortNumber));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

bool CardListed(const std::string& label) {
    const ProgramResult listed = RunProgram({"pkcs11-tool", "--module", kModule, "--list-token-slots"});
    return listed.exitCode == 0 && listed.output.find("token label        : " + label) != std::string::npos;
}

}  // namespace

OpenScCacStack::OpenScCacStack()
    : TokenStack({.name = "OpenScCac",
                  .tokenLabel = kHolder,
                  .userPin = kStackUserPin,
                  .wrongPin = kStackWrongPin,
                  .certificateWrites = false,
                  .certificatesAtLeast = 2}) {}

// The NSS database the card is made from: its password is the card PIN, and the
// nicknames cert1 and cert2 are the card's two identities.
bool OpenScCacStack::MakeCardDatabase(std::string& error) {
    const std::string db = "sql:" + WorkDir() + "/nss";
    fs::create_directories(WorkDir() + "/nss");
    const std::string passwordFile = WorkDir() + "/pin.txt";
    testpki::WriteFile(WorkDir(), "pin.txt", testpki::ToBytes(m_facts.userPin + "\n"));
    if (!RunSetUp({"certutil", "-N", "-d", db, "-f", passwordFile}, error)) return false;
    const char* holders[2] = {kHolder, kSecondHolder};
    for (int i = 0; i < 2; ++i) {
        testpki::CertificateOptions options;
        options.commonName = holders[i];
        options.keyType = testpki::KeyType::Rsa2048;
        options.serialHex = i == 0 ? "1A01" : "1A02";
        const testpki::TestCertificate made = testpki::MakeCertificate(options);
        m_certificates[i] = made.der;
        const std::string nickname = "cert" + std::to_string(i + 1);
        const std::string pem =
            testpki::WriteFile(WorkDir(), nickname + ".pem",
                               testpki::ToBytes(testpki::CertificatePem(made.der) + testpki::PrivateKeyPem(made.key)));
        const std::string p12 = WorkDir() + "/" + nickname + ".p12";
        if (!RunSetUp({"openssl", "pkcs12", "-export", "-in", pem, "-name", nickname, "-out", p12, "-passout",
                       "pass:transfer"},
                      error) ||
            !RunSetUp({"pk12util", "-i", p12, "-d", db, "-k", passwordFile, "-W", "transfer"}, error))
            return false;
    }
    return true;
}

bool OpenScCacStack::Start(std::string& error) {
    if (!fs::exists(kModule)) {
        error = std::string(kModule) + " is missing (package opensc-pkcs11)";
        return false;
    }
    if (!MakeCardDatabase(error)) return false;
    std::error_code ignored;
    fs::remove(kPcscSocket, ignored);  // left by a daemon that was killed
    if (!PollUntil(kPortFreeTimeoutMs, ReaderPortFree)) {
        error = "the virtual reader's port " + std::string(kFirstReaderPort) + " stays in use";
        return false;
    }
    return StartDaemon(
               m_pcscd, {"pcscd", "-f"}, "pcscd", [] { return fs::exists(kPcscSocket); }, error) &&
           PutBack(error);
}

bool OpenScCacStack::PutBack(std::string& error) {
    return StartDaemon(
        m_card, {KELDAR_VCARD_BRIDGE, WorkDir() + "/nss", kFirstReaderPort}, "card",
        [this] { return CardListed(m_facts.tokenLabel); }, error);
}

bool OpenScCacStack::PullOut(std::string& error) {
    m_card.Stop();
    if (PollUntil(kStartTimeoutMs, [this] { return !CardListed(m_facts.tokenLabel); })) return true;
    error = "the card is still listed after its bridge ended";
    return false;
}

void OpenScCacStack::Stop() {
    m_card.Stop();
    m_pcscd.Stop();
}

std::string OpenScCacStack::ModulePath() const { return kModule; }
