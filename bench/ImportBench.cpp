// Importing certificates from a batch: "&Importar (*.cer)" with keldar.ini beside the
// program naming the files, on the headless backend with the real token library, from
// an empty token; against storing the same certificate objects (the attributes the
// import stores) with one C_CreateObject each. A batch's file list holds at most 259
// characters, so the certificates are split over as many batches (presses of the button,
// each with its own keldar.ini) as their names need. Each press ends with the command's
// probe and tree rebuild, as a person sees it. Between runs the certificates are removed
// again, outside the measurement.
#include <deque>
#include <fstream>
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

constexpr double kGoal = 1.3;
constexpr int kRepetitions = 7;
// The batch's file-list text: "Path", one space, "Files", in 259 characters.
constexpr std::size_t kFileListLimit = 259;
constexpr char kLabelPrefix[] = "Importado";

struct ImportFiles {
    std::vector<std::string> programPaths;  // one per batch: keldar.ini is beside it
    std::vector<Bytes> certificates;        // DER, in the order imported
};

// "07.cer": two digits, one dot, a three-letter extension, as a batch's names must be.
std::string FileName(int index) { return std::to_string(100 + index).substr(1) + ".cer"; }

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The certificate files and the batches naming them; made once per run.
const ImportFiles& PrepareFiles(int certificates) {
    static ImportFiles files;
    if (!files.certificates.empty()) return files;
    if (certificates < 1 || certificates > 100) throw std::runtime_error("the batches name 1 to 100 files");
    const std::string root = BenchCacheDir() + "/import-files";
    const std::string directory = root + "/certs";
    MakePrivateDirectory(directory);
    for (int i = 0; i < certificates; ++i) {
        files.certificates.push_back(IdentityCertificate(IdentityLabel(kLabelPrefix, i + 1), 1000 + i));
        const Bytes& der = files.certificates.back();
        WriteFile(directory + "/" + FileName(i), std::string(der.begin(), der.end()));
    }
    // "Path", then each name with the space before it.
    const std::size_t nameCost = FileName(0).size() + 1;
    if (directory.size() + nameCost > kFileListLimit)
        throw std::runtime_error("the cache directory's path is too long for a batch list: set KELDAR_BENCH_CACHE");
    const std::size_t perBatch = (kFileListLimit - directory.size()) / nameCost;
    for (int first = 0; first < certificates; first += static_cast<int>(perBatch)) {
        const std::string batch = root + "/batch" + std::to_string(files.programPaths.size());
        MakePrivateDirectory(batch);
        std::string names;
        for (int i = first; i < certificates && i < first + static_cast<int>(perBatch); ++i)
            names += (names.empty() ? "" : " ") + FileName(i);
        WriteFile(batch + "/keldar.ini", "[Cert]\nPath=" + directory + "\nFiles=" + names + "\n");
        files.programPaths.push_back(batch + "/keldar-cliente");
    }
    return files;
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

// Outside the measurement: checks that every certificate was stored, then empties the
// token again.
bool StoredAllAndReset(benchmark::State& state, LoadedToken& loaded, int certificates, const char* who) {
    const long stored = RawCountObjects(loaded.Functions(), loaded.Slot(), CKO_CERTIFICATE);
    RawDestroyObjects(loaded.Functions(), loaded.Slot(), CKO_CERTIFICATE);
    if (stored == certificates) return true;
    state.SkipWithError((std::string(who) + " left " + std::to_string(stored) + " certificates on the token").c_str());
    return false;
}

void Import(benchmark::State& state, const BenchToken& token, int certificates) {
    Guarded(state, [&] {
        const ImportFiles& files = PrepareFiles(certificates);
        const BoundObjects objects(files.certificates);
        LoadedToken& loaded = workbench::Token(token);
        RawDestroyObjects(loaded.Functions(), loaded.Slot(), CKO_CERTIFICATE);
        ClientWindow& client = workbench::Client(token, BackendKind::Headless);
        headless::HeadlessBackend& ui = *client.Headless();
        const auto ours = [&] {
            const int errorsBefore = ErrorBoxes(ui);
            const double seconds = Timed([&] {
                for (const std::string& program : files.programPaths) {
                    ui.SetModulePath(program);
                    ImportCertificateCommand(client.Main());
                }
                return true;
            });
            client.StopProbeTimer();
            client.DropRecords();
            if (ErrorBoxes(ui) != errorsBefore) {
                state.SkipWithError("the import showed an error");
                return -1.0;
            }
            return StoredAllAndReset(state, loaded, certificates, "the import") ? seconds : -1.0;
        };
        const auto bound = [&] {
            const double seconds = Timed([&] {
                RawCreateObjects(loaded.Functions(), loaded.Slot(), objects.Templates());
                return true;
            });
            return StoredAllAndReset(state, loaded, certificates, "C_CreateObject") ? seconds : -1.0;
        };
        RunPaired(state, ours, bound);
    });
}

}  // namespace

void RegisterImportBenchmarks(const BenchToken& token, int certificates) {
    const std::string name = BenchmarkName("import", certificates);
    benchmark::RegisterBenchmark(name.c_str(),
                                 [token, certificates](benchmark::State& state) { Import(state, token, certificates); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions);
    AddComparison({"import from keldar.ini batches",
                   certificates,
                   {name, ""},
                   {name, kBoundCounter},
                   Comparison::Unit::Seconds,
                   kGoal});
}
