// SPDX-License-Identifier: Apache-2.0
// opencryptoki's software token. Without systemd its slot daemon needs its lock and log
// directories made by hand; the module answers CKR_HOST_MEMORY to C_Initialize while the
// daemon is down, and the daemon is ready once its socket exists. The store is global
// and fixed (files, and a shared-memory copy), so it is wiped before and after: a blank
// token each time.
#include "tests/modules/stacks/Stacks.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr char kModule[] = "/usr/lib/x86_64-linux-gnu/pkcs11/libopencryptoki.so";
constexpr char kSocket[] = "/run/pkcsslotd.socket";
constexpr char kStore[] = "/var/lib/opencryptoki/swtok";
// The module's shared copy of the token's state, which outlives the daemon.
constexpr char kSharedState[] = "/dev/shm/var.lib.opencryptoki.swtok";

bool MakeGroupDirectory(const std::string& path, std::string& error) {
    std::error_code failed;
    fs::create_directories(path, failed);
    if (failed) {
        error = "cannot create " + path + ": " + failed.message();
        return false;
    }
    const group* pkcs11 = getgrnam("pkcs11");
    if (pkcs11 == nullptr || chown(path.c_str(), 0, pkcs11->gr_gid) != 0 || chmod(path.c_str(), 0770) != 0) {
        error = "cannot give " + path + " to the pkcs11 group";
        return false;
    }
    return true;
}

void WipeStore() {
    std::error_code ignored;
    fs::remove(kSharedState, ignored);
    if (!fs::is_directory(kStore, ignored)) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(kStore, ignored)) {
        if (entry.path().filename() == "TOK_OBJ") {
            for (const fs::directory_entry& object : fs::directory_iterator(entry.path(), ignored))
                fs::remove_all(object.path(), ignored);
            continue;
        }
        fs::remove_all(entry.path(), ignored);
    }
}

}  // namespace

OpencryptokiStack::OpencryptokiStack(bool blank)
    : TokenStack({.name = "Opencryptoki",
                  .tokenLabel = "Keldar",
                  .userPin = kStackUserPin,
                  .wrongPin = kStackWrongPin,
                  .certificateWrites = true,
                  .certificatesAtLeast = 0}),
      m_blank(blank) {}

bool OpencryptokiStack::Start(std::string& error) {
    for (const char* dir : {"/var/lock/opencryptoki", "/var/lock/opencryptoki/swtok", "/var/log/opencryptoki"}) {
        if (!MakeGroupDirectory(dir, error)) return false;
    }
    if (!fs::exists(kModule)) {
        error = std::string(kModule) + " is missing (package opencryptoki)";
        return false;
    }
    WipeStore();
    std::error_code ignored;
    fs::remove(kSocket, ignored);  // left by a daemon that was killed
    if (!StartDaemon(
            m_slotDaemon, {"pkcsslotd", "-f"}, "pkcsslotd", [] { return fs::exists(kSocket); }, error))
        return false;
    return m_blank || Prepare(error);
}

// As shipped, the SO must change the factory SO PIN before it may set the user PIN.
bool OpencryptokiStack::Prepare(std::string& error) {
    const std::string tool = "pkcs11-tool";
    return RunSetUp(
               {tool, "--module", kModule, "--init-token", "--label", m_facts.tokenLabel, "--so-pin", kFactorySoPin},
               error) &&
           RunSetUp({tool, "--module", kModule, "--login", "--login-type", "so", "--so-pin", kFactorySoPin,
                     "--change-pin", "--new-pin", kSoPin},
                    error) &&
           RunSetUp({tool, "--module", kModule, "--init-pin", "--login", "--login-type", "so", "--so-pin", kSoPin,
                     "--new-pin", m_facts.userPin},
                    error);
}

void OpencryptokiStack::Stop() {
    m_slotDaemon.Stop();
    WipeStore();
}

std::string OpencryptokiStack::ModulePath() const { return kModule; }
