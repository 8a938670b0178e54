// SPDX-License-Identifier: Apache-2.0
// OpenSC's own module over pcscd and the virtual reader driver, with the card played by
// the bridge program over libcacard. pcscd is ready once its socket exists; the card is
// in once OpenSC lists a token with the first certificate's name as its label.
#include "tests/modules/stacks/Stacks.h"

#include <filesystem>
#include <random>
#include <sstream>

#include "tests/support/Pkcs11ToolProcess.h"

#ifndef KELDAR_VCARD_BRIDGE
#error "KELDAR_VCARD_BRIDGE names the bridge program"
#endif

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
constexpr char kReaderDriver[] = "/usr/lib/pcsc/drivers/serial/libifdvpcd.so";
constexpr char kPcscSocket[] = "/run/pcscd/pcscd.comm";
constexpr int kStartTimeoutMs = 15000;
// The reader driver listens on its port and the next one. Ports below the range the
// system hands out to outgoing connections, so no connection of another program holds
// one of them by chance; the first try starts at a place of its own each run.
constexpr int kFirstCandidatePort = 20000;
constexpr int kCandidatePorts = 12000;
constexpr int kStartAttempts = 3;

// A port whose next one is free too, or 0 when none of the candidates is.
int FreeReaderPort(std::mt19937& random) {
    const int start = static_cast<int>(random() % kCandidatePorts);
    for (int step = 0; step < kCandidatePorts; step += 2) {
        const int port = kFirstCandidatePort + (start + step) % kCandidatePorts;
        if (TcpPortFree(port) && TcpPortFree(port + 1)) return port;
    }
    return 0;
}

bool CardListed(const std::string& label) {
    const ProgramResult listed = RunProgram({"pkcs11-tool", "--module", kModule, "--list-token-slots"});
    return listed.exitCode == 0 && listed.output.find("token label        : " + label) != std::string::npos;
}

// Whether pcscd still has a card in the first reader. A module that loaded before the
// card went keeps its token until pcscd's own view changes, which can be later than
// OpenSC failing to read the card from a new process.
bool CardInFirstReader() {
    const ProgramResult listed = RunProgram({"opensc-tool", "--list-readers"});
    std::istringstream lines(listed.output);
    std::string number;
    std::string card;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (fields >> number >> card && number == "0") return card == "Yes";
    }
    return listed.exitCode != 0;  // no answer is no proof the card is out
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

// pcscd reads only the stack's own reader list, which names the reader driver on a port
// found free just before. Another program may still take that port first, so a card that
// does not come up is tried again on another port.
bool OpenScCacStack::Start(std::string& error) {
    for (const char* needed : {kModule, kReaderDriver}) {
        if (!fs::exists(needed)) {
            error = std::string(needed) + " is missing (packages opensc-pkcs11 and vsmartcard-vpcd)";
            return false;
        }
    }
    if (!MakeCardDatabase(error)) return false;
    std::mt19937 random(std::random_device{}());
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        m_readerPort = FreeReaderPort(random);
        if (m_readerPort == 0) {
            error = "no free port for the virtual reader";
            return false;
        }
        const std::string readers = WorkDir() + "/readers";
        fs::create_directories(readers);
        std::ostringstream port;
        port << "0x" << std::hex << std::uppercase << m_readerPort;
        testpki::WriteFile(readers, "vpcd",
                           testpki::ToBytes("FRIENDLYNAME \"Virtual PCD\"\nDEVICENAME /dev/null:" + port.str() +
                                            "\nLIBPATH " + kReaderDriver + "\nCHANNELID " + port.str() + "\n"));
        std::error_code ignored;
        fs::remove(kPcscSocket, ignored);  // left by a daemon that was killed
        if (StartDaemon(
                m_pcscd, {"pcscd", "-f", "-c", readers}, "pcscd", [] { return fs::exists(kPcscSocket); }, error) &&
            PutBack(error))
            return true;
        Stop();
    }
    return false;
}

bool OpenScCacStack::PutBack(std::string& error) {
    return StartDaemon(
        m_card, {KELDAR_VCARD_BRIDGE, WorkDir() + "/nss", std::to_string(m_readerPort)}, "card",
        [this] { return CardListed(m_facts.tokenLabel); }, error);
}

bool OpenScCacStack::PullOut(std::string& error) {
    m_card.Stop();
    if (PollUntil(kStartTimeoutMs, [this] { return !CardListed(m_facts.tokenLabel) && !CardInFirstReader(); }))
        return true;
    error = "the card is still listed after its bridge ended";
    return false;
}

void OpenScCacStack::Stop() {
    m_card.Stop();
    m_pcscd.Stop();
}

std::string OpenScCacStack::ModulePath() const { return kModule; }
