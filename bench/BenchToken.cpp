// SPDX-License-Identifier: Apache-2.0
// Making and keeping the benchmark tokens.
#include "bench/BenchToken.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/Identities.h"
#include "bench/RawPkcs11.h"
#include "token/pkcs11/PaddedText.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/softtoken/SoftToken.h"

#ifndef KELDAR_BENCH_CACHE_DEFAULT
#define KELDAR_BENCH_CACHE_DEFAULT "bench-tokens"
#endif

namespace {

// Raised when what a token holds changes, so older tokens are made again.
constexpr int kTokenFormat = 2;
// The marker is written only after the token is fully made, so a run cut short anywhere before
// that leaves no marker and the next call makes the token again.
constexpr char kMarkerName[] = "complete";
constexpr char kTokenLabel[] = "Bancada";

// For example, MarkerText(100) is "identities=100 format=2\n". A marker from a token of another
// size or an older kTokenFormat differs, so IsComplete rejects that token.
std::string MarkerText(int identities) {
    return "identities=" + std::to_string(identities) + " format=" + std::to_string(kTokenFormat) + "\n";
}

// A missing marker file leaves the stream failed, so the result is false without any text
// comparison. Otherwise the whole file must equal the expected text, trailing newline included.
bool IsComplete(const BenchToken& token) {
    std::ifstream marker(token.dir + "/" + kMarkerName);
    std::stringstream text;
    text << marker.rdbuf();
    return marker && text.str() == MarkerText(token.identities);
}

// Rewritten on every call with trunc. The SoftHSM2 module learns the token's directory only from
// this file, and a failed flush throws instead of leaving a partial file.
void WriteConfig(const BenchToken& token) {
    std::ofstream config(token.ConfigPath(), std::ios::trunc);
    config << "directories.tokendir = " << token.TokenDir() << "\n"
           << "objectstore.backend = file\n"
           << "log.level = ERROR\n";
    if (!config.flush()) throw std::runtime_error("cannot write " + token.ConfigPath());
}

void MakeToken(const BenchToken& token) {
    // The variable must be set before the module loads, because SoftHSM2 reads its configuration
    // while loading.
    if (setenv("SOFTHSM2_CONF", token.ConfigPath().c_str(), 1) != 0) throw std::runtime_error("setenv failed");
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(DefaultSoftHsmModule(), error);
    if (!module.Loaded()) throw std::runtime_error("SoftHSM2 does not load: " + error);
    CK_FUNCTION_LIST_PTR f = module.Functions();

    const CK_SLOT_ID slot = FindFreeSlot(f);
    // sizeof minus one drops the terminating NUL, so the PIN length excludes it.
    const SecretText soPin(kBenchSoPin, sizeof kBenchSoPin - 1);
    const SecretText userPin(kBenchUserPin, sizeof kBenchUserPin - 1);
    // A PKCS#11 token label is a fixed 32-byte field with no terminator.
    CK_UTF8CHAR label[32];
    ToPadded(kTokenLabel, label, sizeof label);
    RequireOk(
        f->C_InitToken(slot, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(soPin.c_str())), soPin.size(), label),
        "C_InitToken");
    {
        // The officer session is scoped to end before the user logs in. PKCS#11 refuses a user
        // login while the SO is logged in on the same token.
        RawSession officer(f, slot, true);
        officer.Login(CKU_SO, soPin);
        RequireOk(f->C_InitPIN(officer.Handle(), reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(userPin.c_str())),
                               userPin.size()),
                  "C_InitPIN");
    }
    // A token of zero identities is initialised with both PINs and holds no objects.
    if (token.identities == 0) return;
    RawSession user(f, slot, true);
    user.Login(CKU_USER, userPin);
    for (int i = 0; i < token.identities; ++i) StoreBenchIdentity(f, user.Handle(), i);
}

}  // namespace

std::string BenchCacheDir() {
    const char* configured = std::getenv("KELDAR_BENCH_CACHE");
    // Only an absolute path is taken from the variable. Otherwise the relative default is resolved
    // against the current working directory.
    if (configured != nullptr && configured[0] == '/') return configured;
    return std::filesystem::absolute(KELDAR_BENCH_CACHE_DEFAULT).string();
}

void MakePrivateDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) throw std::runtime_error("cannot make " + path + ": " + error.message());
    // The mode is set after creation so it does not depend on the umask; parents made along the
    // way keep their default mode.
    if (chmod(path.c_str(), 0700) != 0) throw std::runtime_error("cannot narrow " + path);
}

BenchToken EnsureBenchToken(const std::string& name, int identities) {
    BenchToken token{name, BenchCacheDir() + "/" + name, identities};
    if (IsComplete(token)) {
        WriteConfig(token);  // the configuration names the token's directory: keep it right for a moved cache
        return token;
    }
    std::fprintf(stderr, "bench: making token %s with %d identities (once; kept in %s)\n", name.c_str(), identities,
                 token.dir.c_str());
    std::error_code ignored;
    // Errors are ignored, so a directory that does not exist yet is not a failure.
    std::filesystem::remove_all(token.dir, ignored);
    MakePrivateDirectory(token.TokenDir());
    // Run after tokens/ exists, so the token directory, which create_directories made as a parent,
    // is narrowed to 0700 too.
    MakePrivateDirectory(token.dir);
    WriteConfig(token);
    MakeToken(token);
    std::ofstream marker(token.dir + "/" + kMarkerName, std::ios::trunc);
    marker << MarkerText(identities);
    if (!marker.flush()) throw std::runtime_error("cannot write the marker of " + token.dir);
    return token;
}
