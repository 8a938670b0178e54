// SPDX-License-Identifier: Apache-2.0
// Importing one PKCS#12 file of 1000 certificates: a person's certificate under a chain
// of 999 CA certificates, all of which the import stores (with the key pair: 1002
// objects), on the headless backend with the real token library, as a press of
// "Importar &PKCS#12" does, the command's probe and rebuild included. Against OpenSC's
// pkcs11-tool writing the same objects, one --write-object per object as the tool can,
// whole processes. Between runs the objects are removed again, outside the measurement.
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/x509.h>

// The platform's header before pkcs11.h, whose TRUE and FALSE are macros.
#include "bench/Workbench.h"

#include "bench/Benchmarks.h"
#include "bench/ClientWindow.h"
#include "bench/HelperProcess.h"
#include "bench/Identities.h"
#include "bench/LoadedToken.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "commands/Commands.h"
#include "platform/headless/HeadlessBackend.h"
#include "res/resource.h"
#include "tests/support/TestPki.h"
#include "token/softtoken/SoftToken.h"

namespace {

// Handed to AddComparison below as this comparison's goal.
constexpr double kGoal = 1.0;
constexpr int kRepetitions = 3;
// 999 CA certificates and the person's; with the key pair the import stores 1002 objects, which
// StoredAllAndReset checks as 1000 certificates and 2 keys.
constexpr int kCertificates = 1000;  // the person's and its chain's
constexpr char kPassword[] = "bench";
constexpr char kName[] = "Cadeia Longa";
// A fixed path: without the tool installed every bound run fails.
constexpr char kPkcs11Tool[] = "/usr/bin/pkcs11-tool";

void WriteFile(const std::string& path, const testpki::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff", the form passed to
// pkcs11-tool's --id.
std::string Hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

// The PKCS#12 file, and the same objects as files for pkcs11-tool; made once per run.
struct ChainFiles {
    std::string pkcs12;
    Bytes keyId;
    std::string privateKey;                 // PKCS#8 DER
    std::string publicKey;                  // SubjectPublicKeyInfo DER
    std::vector<std::string> certificates;  // DER; the person's first
    std::vector<std::string> labels;        // of each certificate, as the import names it
    std::set<Bytes> issuers;
};

// Built once and kept in a static; an empty pkcs12 path marks it as not built, so a throw part way
// through leaves it empty and the next call starts over.
const ChainFiles& PrepareFiles() {
    static ChainFiles files;
    if (!files.pkcs12.empty()) return files;
    const std::string directory = BenchCacheDir() + "/pkcs12-chain";
    MakePrivateDirectory(directory);
    std::vector<testpki::TestCertificate> chain;
    chain.reserve(kCertificates);
    // Each CA is issued by the one before it, and the first has no issuer, so the chain runs from
    // CA 0 down to CA 998.
    for (int i = 0; i < kCertificates - 1; ++i) {
        testpki::CertificateOptions options;
        options.commonName = "AC Bench " + std::to_string(i);
        // Distinct serials per CA: i = 0 gives "71000" and i = 998 gives "71998".
        options.serialHex = "7" + std::to_string(1000 + i);
        options.basicConstraints = "critical,CA:TRUE";
        options.issuer = chain.empty() ? nullptr : &chain.back();
        chain.push_back(testpki::MakeCertificate(options));
    }
    testpki::CertificateOptions person;
    // The person's key is made fresh here, and its id is what the cleanup searches for.
    person.key = testpki::MakeKey(testpki::KeyType::EcP256);  // not the benchmark tokens' shared key
    person.commonName = kName;
    person.issuer = &chain.back();
    const testpki::TestCertificate identity = testpki::MakeCertificate(person);
    std::vector<testpki::Bytes> authorities;
    for (const testpki::TestCertificate& authority : chain) authorities.push_back(authority.der);
    files.pkcs12 = directory + "/chain.p12";
    WriteFile(files.pkcs12, testpki::MakePkcs12(identity, kPassword, false, authorities));

    // The person's key id is taken from the parsed certificate; it is both pkcs11-tool's --id and
    // the CKA_ID the cleanup matches.
    const ParsedCertificate parsed = ParseIdentity(identity.der);
    files.keyId = parsed.keyId;
    files.privateKey = directory + "/key.der";
    WriteFile(files.privateKey, testpki::PrivateKeyDer(identity.key));
    files.publicKey = directory + "/public.der";
    // With spki null, i2d_PUBKEY allocates the DER buffer itself; it is copied out and then
    // released with OPENSSL_free.
    unsigned char* spki = nullptr;
    const int length = i2d_PUBKEY(identity.key.get(), &spki);
    if (length <= 0) throw std::runtime_error("i2d_PUBKEY");
    WriteFile(files.publicKey, testpki::Bytes(spki, spki + length));
    OPENSSL_free(spki);
    // Index 0 is the person's certificate and index i is chain[i - 1]; 10000 + i with its first
    // digit dropped names the files 0000.cer to 0999.cer.
    for (int i = 0; i < kCertificates; ++i) {
        const testpki::Bytes& der = i == 0 ? identity.der : chain[static_cast<std::size_t>(i - 1)].der;
        files.certificates.push_back(directory + "/" + std::to_string(10000 + i).substr(1) + ".cer");
        WriteFile(files.certificates.back(), der);
        const ParsedCertificate certificate = ParseIdentity(der);
        // The person's certificate takes the name typed into the dialog, and each CA its common
        // name, as the import labels them.
        files.labels.push_back(i == 0 ? kName : certificate.commonName);
        // Every certificate's issuer goes in the set: the first CA, which has no issuer, names
        // itself, and each later one names the CA above it, so removal by issuer reaches all 1000.
        files.issuers.insert(certificate.issuer);
    }
    return files;
}

// Outside the measurement: checks that every object was stored, then removes them.
bool StoredAllAndReset(benchmark::State& state, LoadedToken& loaded, const ChainFiles& files, const char* who) {
    const long certificates = RawDestroyCertificatesIssuedBy(loaded.Functions(), loaded.Slot(), files.issuers);
    long keys = 0;
    {
        // The user login lets the search see private objects, so the private key can be found
        // along with the public one.
        RawSession session(loaded.Functions(), loaded.Slot(), true);
        session.Login(CKU_USER, SecretText(kBenchUserPin, sizeof kBenchUserPin - 1));
        CK_ATTRIBUTE match = {CKA_ID, const_cast<std::uint8_t*>(files.keyId.data()),
                              static_cast<CK_ULONG>(files.keyId.size())};
        CK_FUNCTION_LIST_PTR f = loaded.Functions();
        RequireOk(f->C_FindObjectsInit(session.Handle(), &match, 1), "C_FindObjectsInit");
        // One C_FindObjects call returns at most 16 handles; two are expected.
        std::vector<CK_OBJECT_HANDLE> found(16);
        CK_ULONG count = 0;
        const CK_RV rv = f->C_FindObjects(session.Handle(), found.data(), static_cast<CK_ULONG>(found.size()), &count);
        // The search is ended before rv is checked, so it is also closed when C_FindObjects fails.
        f->C_FindObjectsFinal(session.Handle());
        RequireOk(rv, "C_FindObjects");
        // Only keys whose C_DestroyObject succeeds are counted.
        for (CK_ULONG i = 0; i < count; ++i) keys += f->C_DestroyObject(session.Handle(), found[i]) == CKR_OK ? 1 : 0;
    }
    // Success only for exactly 1000 certificates and 2 keys; any other count skips the run with
    // both numbers reported.
    if (certificates == kCertificates && keys == 2) return true;
    state.SkipWithError((std::string(who) + " stored " + std::to_string(certificates) + " certificates and " +
                         std::to_string(keys) + " keys")
                            .c_str());
    return false;
}

// pkcs11-tool writing each object the import stores, under the same id and labels.
double ToolWritesTheObjects(const BenchToken& token, const ChainFiles& files) {
    // SOFTHSM2_CONF points the tool's SoftHSM2 at the same token directory this process uses.
    const std::vector<std::string> environment = {"SOFTHSM2_CONF=" + token.ConfigPath()};
    const std::vector<std::string> common = {kPkcs11Tool, "--module", DefaultSoftHsmModule(),
                                             "--login",   "--pin",    kBenchUserPin};
    // Each write is a whole pkcs11-tool process that loads the module and logs in again, all of it
    // inside the time.
    const auto write = [&](const std::string& file, const char* type, const std::string& label, bool withId) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(), {"--write-object", file, "--type", type, "--label", label});
        // The id goes only on the key pair and the person's certificate; the CA certificates are
        // written without one.
        if (withId) arguments.insert(arguments.end(), {"--id", Hex(files.keyId)});
        return TimeProgram(arguments, environment);
    };
    // The two key writes and then one write for each of the 1000 certificates: 1002 processes in
    // all.
    double seconds = write(files.privateKey, "privkey", kName, true) + write(files.publicKey, "pubkey", kName, true);
    for (std::size_t i = 0; i < files.certificates.size(); ++i)
        seconds += write(files.certificates[i], "cert", files.labels[i], i == 0);
    return seconds;
}

void ImportChain(benchmark::State& state, const BenchToken& token) {
    Guarded(state, [&] {
        const ChainFiles& files = PrepareFiles();
        LoadedToken& loaded = workbench::Token(token);
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        headless::HeadlessBackend& ui = *client.Headless();
        // With the PIN cached the import does not ask for it; it is forgotten again after all
        // runs.
        client.CachePin(SecretText(kBenchUserPin, sizeof kBenchUserPin - 1));
        const auto ours = [&] {
            ui.OnFileDialog([&](OPENFILENAMEA& record) {
                // The file dialog returns the PKCS#12 path as the chosen file.
                std::strncpy(record.lpstrFile, files.pkcs12.c_str(), record.nMaxFile - 1);
                return true;
            });
            // The PKCS#12 dialog is answered by typing the passphrase and the name, then pressing
            // OK.
            ui.OnDialog(IDD_PKCS12, [&ui](HWND dialog) {
                ui.Type(dialog, IDC_P12_PASSPHRASE, kPassword);
                ui.Type(dialog, IDC_P12_NAME, kName);
                ui.Click(dialog, IDC_P12_OK);
            });
            // Only message boxes added after this count are checked, so errors from earlier runs
            // do not fail this one.
            const std::size_t boxesBefore = ui.MessageBoxes().size();
            const double seconds = Timed([&] {
                ImportPkcs12Command(client.Main());
                return true;
            });
            // The probe timer is stopped after the timing ends, so its ticks are not counted in
            // the next measurement.
            client.StopProbeTimer();
            const std::vector<headless::MessageBoxRecord> boxes = ui.MessageBoxes();
            bool failed = false;
            for (std::size_t i = boxesBefore; i < boxes.size(); ++i) failed = failed || boxes[i].caption == "Erro";
            client.DropRecords();
            if (failed) {
                state.SkipWithError("the import showed an error");
                return -1.0;
            }
            return StoredAllAndReset(state, loaded, files, "the import") ? seconds : -1.0;
        };
        const auto bound = [&] {
            const double seconds = ToolWritesTheObjects(token, files);
            return StoredAllAndReset(state, loaded, files, "pkcs11-tool") ? seconds : -1.0;
        };
        // Each iteration times one import and one run of pkcs11-tool, taking turns on which goes
        // first.
        RunPaired(state, ours, bound);
        client.ForgetCachedPin();
    });
}

}  // namespace

// One iteration per repetition, timed by hand, so each of the three repetitions is a single pair
// of import and tool run.
void RegisterPkcs12ChainBenchmarks(const BenchToken& token) {
    const std::string name = BenchmarkName("pkcs12-chain" + std::to_string(kCertificates), token.identities);
    benchmark::RegisterBenchmark(name.c_str(), [token](benchmark::State& state) { ImportChain(state, token); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions);
    // Sets the iteration time against the bound counter that RunPaired fills with pkcs11-tool's
    // seconds.
    AddComparison({"PKCS#12 of " + std::to_string(kCertificates) + " certificates / pkcs11-tool",
                   token.identities,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kGoal});
}
