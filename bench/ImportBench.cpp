// SPDX-License-Identifier: Apache-2.0
// Importing certificates: "&Importar (*.cer)" with 100 files chosen at once in the file
// dialog (one press, one command), on the headless backend with the real token library,
// onto the tokens that already hold N identities; the press ends with the command's
// probe and tree rebuild, as a person sees it. Against its lower bound: one raw listing
// of the token (what any client must read to know what is there already) and the same
// certificate objects (the attributes the import stores) with one C_CreateObject each.
// Between runs the new certificates are removed again, outside the measurement.
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The platform's header before pkcs11.h, whose TRUE and FALSE are macros.
#include "bench/Workbench.h"

#include "bench/Benchmarks.h"
#include "bench/Identities.h"
#include "bench/PairedRun.h"
#include "bench/RatioTable.h"
#include "bench/RawPkcs11.h"
#include "commands/Commands.h"
#include "platform/headless/HeadlessBackend.h"
#include "token/pkcs11/AttributeTemplate.h"
#include "token/pkcs11/ObjectTemplates.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kRepetitions = 5;
constexpr char kLabelPrefix[] = "Importado";

struct ImportFiles {
    std::string programPath;          // beside it there is no keldar.ini: the dialog is shown
    std::vector<std::string> paths;   // the files chosen in the dialog
    std::vector<Bytes> certificates;  // DER, in the order imported
};

std::string FileName(int index) { return std::to_string(1000 + index).substr(1) + ".cer"; }

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The certificate files; made once per run.
const ImportFiles& PrepareFiles(int certificates) {
    static ImportFiles files;
    if (!files.certificates.empty()) return files;
    if (certificates < 1 || certificates > PathList::kMaxPaths)
        throw std::runtime_error("the dialog hands out 1 to 256 files");
    const std::string root = BenchCacheDir() + "/import-files";
    const std::string directory = root + "/certs";
    MakePrivateDirectory(directory);
    MakePrivateDirectory(root + "/program");
    for (int i = 0; i < certificates; ++i) {
        files.certificates.push_back(IdentityCertificate(IdentityLabel(kLabelPrefix, i + 1), 5000 + i));
        const Bytes& der = files.certificates.back();
        files.paths.push_back(directory + "/" + FileName(i));
        WriteFile(files.paths.back(), std::string(der.begin(), der.end()));
    }
    files.programPath = root + "/program/keldar-cliente";
    return files;
}

// The person chooses every file at once.
bool ChooseAll(OPENFILENAMEA& record, const std::vector<std::string>& paths) {
    if (record.lpSelectedPaths == nullptr || record.lpstrFile == nullptr) return false;
    PathList& chosen = *record.lpSelectedPaths;
    chosen.count = 0;
    for (const std::string& path : paths) {
        if (path.size() >= PathList::kMaxPath) return false;
        std::memcpy(chosen.paths[chosen.count++], path.c_str(), path.size() + 1);
    }
    record.lpstrFile[0] = '\0';
    return true;
}

int ErrorBoxes(const headless::HeadlessBackend& ui) {
    int count = 0;
    for (const headless::MessageBoxRecord& box : ui.MessageBoxes()) count += box.caption == "Erro" ? 1 : 0;
    return count;
}

// The certificate objects the import stores, as templates for C_CreateObject: named
// after the subject's common name, as the import names a certificate whose key is not on
// the token.
class BoundObjects {
public:
    explicit BoundObjects(const std::vector<Bytes>& certificates) {
        for (const Bytes& der : certificates) {
            const ParsedCertificate& certificate = m_parsed.emplace_back(ParseIdentity(der));
            AttributeTemplate& object = m_objects.emplace_back();
            CertificateTemplate(object, certificate, certificate.commonName, kCategoryUnspecified);
            m_templates.push_back({object.Data(), object.Count()});
        }
    }
    [[nodiscard]] const std::vector<RawTemplate>& Templates() const { return m_templates; }

private:
    std::deque<ParsedCertificate> m_parsed;  // deques keep their elements in place
    std::deque<AttributeTemplate> m_objects;
    std::vector<RawTemplate> m_templates;
};

// Outside the measurement: checks that every certificate was stored, then removes them
// again (known by their issuers, which no certificate of the token's own shares).
bool StoredAllAndReset(benchmark::State& state, LoadedToken& loaded, const std::set<Bytes>& issuers, int certificates,
                       const char* who) {
    const long stored = RawDestroyCertificatesIssuedBy(loaded.Functions(), loaded.Slot(), issuers);
    if (stored == certificates) return true;
    state.SkipWithError((std::string(who) + " stored " + std::to_string(stored) + " certificates").c_str());
    return false;
}

void Import(benchmark::State& state, const BenchToken& token, int certificates) {
    Guarded(state, [&] {
        const ImportFiles& files = PrepareFiles(certificates);
        const BoundObjects objects(files.certificates);
        LoadedToken& loaded = workbench::Token(token);
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        std::set<Bytes> issuers;
        for (const Bytes& der : files.certificates) issuers.insert(ParseIdentity(der).issuer);
        (void)RawDestroyCertificatesIssuedBy(loaded.Functions(), loaded.Slot(), issuers);  // a run cut short
        headless::HeadlessBackend& ui = *client.Headless();
        ui.SetModulePath(files.programPath);
        const auto ours = [&] {
            const int errorsBefore = ErrorBoxes(ui);
            ui.OnFileDialog([&](OPENFILENAMEA& record) { return ChooseAll(record, files.paths); });
            const double seconds = Timed([&] {
                ImportCertificateCommand(client.Main());
                return true;
            });
            client.StopProbeTimer();
            const bool failed = ErrorBoxes(ui) != errorsBefore;
            client.DropRecords();
            if (failed) {
                state.SkipWithError("the import showed an error");
                return -1.0;
            }
            return StoredAllAndReset(state, loaded, issuers, certificates, "the import") ? seconds : -1.0;
        };
        const auto bound = [&] {
            const double seconds = Timed([&] {
                if (RawListAll(loaded.Functions(), loaded.Slot(), nullptr) < 0) return false;
                return RawCreateObjects(loaded.Functions(), loaded.Slot(), objects.Templates()) ==
                       static_cast<std::size_t>(certificates);
            });
            if (seconds < 0) {
                state.SkipWithError("the raw listing or C_CreateObject failed");
                return -1.0;
            }
            return StoredAllAndReset(state, loaded, issuers, certificates, "C_CreateObject") ? seconds : -1.0;
        };
        RunPaired(state, ours, bound);
    });
}

}  // namespace

void RegisterImportBenchmarks(const BenchToken& token, int certificates) {
    const std::string name = BenchmarkName("import" + std::to_string(certificates), token.identities);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [token, certificates](benchmark::State& state) { Import(state, token, certificates); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions);
    AddComparison({"import of " + std::to_string(certificates) + " certificates",
                   token.identities,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kGoal});
}
