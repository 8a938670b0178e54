// SPDX-License-Identifier: Apache-2.0
// The token tests' fixture.
#include "tests/token/TokenFixture.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "tests/support/TestPki.h"

namespace {

// An empty module path is passed by FaultyLibrary, whose module is already loaded and handed over
// whole.
Pkcs11Library::Options OptionsFor(const std::string& module, const std::string& soPin, Viewer viewer) {
    Pkcs11Library::Options options;
    options.modulePath = module;
    options.soPin = soPin;
    options.viewer = std::move(viewer);
    return options;
}

// Runs next until it returns non-zero, which goes into end; 10000 names without an end count as a
// runaway enumerator and throw.
std::vector<std::string> Pass(const std::function<int(char*)>& next, int* end, bool certificate) {
    std::vector<std::string> names;
    for (int guard = 0; guard < 10000; ++guard) {
        std::array<char, TOK_NAME_BUFFER> buffer{};
        // The first 50 bytes are filled with 1s and byte 50 is a terminator, so a name written
        // without its own terminator shows as trailing 1 bytes and not as leftovers of the pass
        // before; strnlen also stops at the buffer's size.
        std::memset(buffer.data(), 1, 50);
        buffer[50] = '\0';
        const int result = next(buffer.data());
        if (result != 0) {
            if (end != nullptr) *end = result;
            return names;
        }
        std::string name(buffer.data(), strnlen(buffer.data(), buffer.size()));
        if (certificate) {
            // Each certificate name must end in a carriage return, which is dropped: "Ana\r" gives
            // "Ana".
            if (name.empty() || name.back() != '\r') throw std::runtime_error("certificate name without CR");
            name.pop_back();
        }
        names.push_back(name);
    }
    throw std::runtime_error("enumerator never ended");
}

}  // namespace

// The first call loads and keeps the library; later calls ignore viewer and return the same one.
// The load error text is dropped; a failed load throws.
Pkcs11Library& TokenTest::Library(Viewer viewer) {
    if (m_library) return *m_library;
    std::string error;
    m_library = Pkcs11Library::Load(OptionsFor(SoftHsmToken::ModulePath(), SoPin(), std::move(viewer)), error);
    if (!m_library) throw std::runtime_error("library did not load");
    return *m_library;
}

Pkcs11Library& TokenTest::FaultyLibrary(Viewer viewer) {
    // The kept library is reused only when it was built with faults; a plain one is unloaded and
    // replaced.
    if (m_library && m_faults) return *m_library;
    UnloadLibrary();  // a plain library loaded before is replaced
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(SoftHsmToken::ModulePath(), error);
    if (!module.Loaded()) throw std::runtime_error("module did not load");
    // The fault module wraps the module's own functions; Interpose then routes the library's calls
    // through it.
    m_faults = std::make_unique<FaultInjectingModule>(module.ModuleFunctions());
    module.Interpose(m_faults->Functions());
    m_library = Pkcs11Library::Create(std::move(module), OptionsFor({}, SoPin(), std::move(viewer)));
    return *m_library;
}

int TokenTest::GetInfo(std::string& label, signed char& slot) {
    std::array<char, 32> buffer;
    buffer.fill(' ');
    // The record starts {1, 1}: only its first byte is read back as the slot, and a changed second
    // byte throws.
    std::array<signed char, 2> record = {1, 1};
    const int result = Library().TokCommand(TOKCMD_GET_INFO, buffer.data(), 32, record.data(), 0, 0, 0);
    label.assign(buffer.data(), buffer.size());
    slot = record[0];
    if (record[1] != 1) throw std::runtime_error("the slot record's second byte was written");
    return result;
}

int TokenTest::Login(const std::string& pin) {
    return Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(pin.c_str()), static_cast<int>(pin.size()), nullptr, 0,
                                0, 0);
}

int TokenTest::ChangePin(const std::string& current, const std::string& next) {
    return Library().TokCommand(TOKCMD_CHANGE_PIN, const_cast<char*>(current.c_str()), static_cast<int>(current.size()),
                                const_cast<char*>(next.c_str()), static_cast<int>(next.size()), 0, 0);
}

int TokenTest::Initialize(const std::string& pin) {
    return Library().TokCommand(TOKCMD_INITIALIZE, const_cast<char*>(pin.c_str()), static_cast<int>(pin.size()),
                                nullptr, 0, 0, 0);
}

int TokenTest::InitializeWithSoPin(const std::string& soPin, const std::string& pin, std::string* failure) {
    UnloadLibrary();
    std::string error;
    // This library is separate from m_library and is released on return; unloading the fixture's
    // library first keeps two instances from being loaded at once.
    auto library = Pkcs11Library::Load(OptionsFor(SoftHsmToken::ModulePath(), soPin, {}), error);
    if (!library) throw std::runtime_error("library did not load: " + error);
    const int result = library->TokCommand(TOKCMD_INITIALIZE, const_cast<char*>(pin.c_str()),
                                           static_cast<int>(pin.size()), nullptr, 0, 0, 0);
    if (failure != nullptr) *failure = library->LastFailure();
    return result;
}

int TokenTest::SetLabel(const std::string& label, const std::string& pin) {
    return Library().TokCommand(TOKCMD_SET_LABEL, const_cast<char*>(label.c_str()), static_cast<int>(label.size()),
                                const_cast<char*>(pin.c_str()), static_cast<int>(pin.size()), 0, 0);
}

int TokenTest::Delete(const std::string& name, const std::string& pin) {
    return Library().TokDeleteCertificate(name.c_str(), pin.c_str(), static_cast<int>(pin.size()));
}

int TokenTest::ImportPkcs12(const std::string& path, const std::string& pin, const std::string& password,
                            const std::string& name) {
    return Library().TokImportPkcs12(path.c_str(), pin.c_str(), static_cast<int>(pin.size()), password.c_str(),
                                     name.c_str());
}

std::vector<std::string> TokenTest::Certificates(int* end) {
    return Pass([this](char* buffer) { return Library().TokNextCertificate(buffer); }, end, true);
}

std::vector<std::string> TokenTest::PublicKeys(int* end) {
    return Pass([this](char* buffer) { return Library().TokNextPublicKey("xyz", buffer); }, end, false);
}

std::vector<std::string> TokenTest::PrivateKeys(const std::string& pin, int* end) {
    // The PIN goes into a zeroed 256-byte buffer, so the enumerator gets a writable terminated
    // string; a PIN over 255 characters is cut to 255.
    std::array<char, 256> pinBuffer{};
    std::strncpy(pinBuffer.data(), pin.c_str(), pinBuffer.size() - 1);
    return Pass([&](char* buffer) { return Library().TokNextPrivateKey(pinBuffer.data(), buffer); }, end, false);
}

std::vector<std::uint8_t> TokenTest::WriteCertificate(const std::string& label, const std::string& idHex) {
    testpki::CertificateOptions options;
    // The counter gives each certificate its own serial, name and file: the first call makes
    // serial "11", name "Escrito 11" and file written-1.der.
    options.serialHex = std::to_string(10 + ++m_written);
    options.commonName = "Escrito " + options.serialHex;
    const testpki::TestCertificate certificate = testpki::MakeCertificate(options);
    const std::string path =
        testpki::WriteFile(m_token.Dir(), "written-" + std::to_string(m_written) + ".der", certificate.der);
    std::vector<std::string> arguments = {"--write-object", path, "--type", "cert", "--label", label};
    // The id is passed only when given; otherwise the tool stores the certificate without one.
    if (!idHex.empty()) arguments.insert(arguments.end(), {"--id", idHex});
    const ProgramResult result = m_tool.Run(arguments);
    if (result.exitCode != 0) throw std::runtime_error("pkcs11-tool --write-object: " + result.output);
    return certificate.der;
}

void TokenTest::GenerateKeyPair(const std::string& label, const std::string& idHex) {
    const ProgramResult result = m_tool.Run({"--keypairgen", "--key-type", "EC:prime256v1", "--label", label, "--id",
                                             idHex, "--login", "--pin", UserPin()});
    if (result.exitCode != 0) throw std::runtime_error("pkcs11-tool --keypairgen: " + result.output);
}

// An empty label counts every object of the kind, whatever its label.
int CountListed(const std::vector<ListedObject>& objects, const std::string& kind, const std::string& label) {
    int count = 0;
    for (const ListedObject& object : objects) {
        if (object.kind == kind && (label.empty() || object.label == label)) ++count;
    }
    return count;
}
