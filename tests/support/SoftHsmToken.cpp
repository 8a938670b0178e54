// SPDX-License-Identifier: Apache-2.0
// Temporary SoftHSM2 tokens for tests.
#include "tests/support/SoftHsmToken.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/Pkcs11ToolProcess.h"
#include "token/softtoken/SoftToken.h"

SoftHsmToken::SoftHsmToken(const Options& options) : m_options(options) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when set and not empty, else /tmp. mkdtemp fills in the XXXXXX in place,
    // hence the writable char copy, and makes the directory accessible to its owner only.
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/softhsm-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = buffer.data();
    std::filesystem::create_directory(TokenDir());
    // The token directory is set to owner read, write and execute only, whatever the umask gave
    // it.
    std::filesystem::permissions(TokenDir(), std::filesystem::perms::owner_all);
    {
        std::ofstream config(ConfigPath());
        config << "directories.tokendir = " << TokenDir() << "\n"
               << "objectstore.backend = file\n"
               << "log.level = ERROR\n";
    }
    // Remembers whether SOFTHSM2_CONF was set at all, so the destructor can tell an unset variable
    // from one set to some value.
    if (const char* previous = std::getenv("SOFTHSM2_CONF")) {
        m_previousConfig = previous;
        m_hadPreviousConfig = true;
    }
    // Set before InitialiseToken, because softhsm2-util finds its configuration through this
    // variable.
    setenv("SOFTHSM2_CONF", ConfigPath().c_str(), 1);
    if (m_options.initialise) InitialiseToken(m_options.label, m_options.soPin, m_options.userPin);
}

SoftHsmToken::~SoftHsmToken() {
    if (m_hadPreviousConfig) {
        setenv("SOFTHSM2_CONF", m_previousConfig.c_str(), 1);
    } else {
        unsetenv("SOFTHSM2_CONF");
    }
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the removal fails.
    std::filesystem::remove_all(m_dir, ignored);
}

std::string SoftHsmToken::ModulePath() { return DefaultSoftHsmModule(); }

#ifndef _WIN32  // Windows: tests/windows/SoftHsmTokenWin32.cpp
void SoftHsmToken::InitialiseToken(const std::string& label, const std::string& soPin,
                                   const std::string& userPin) const {
    // --free picks the first uninitialised slot. A non-zero exit throws with the tool's combined
    // output.
    const ProgramResult result =
        RunProgram({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", soPin, "--pin", userPin});
    if (result.exitCode != 0) throw std::runtime_error("softhsm2-util --init-token failed: " + result.output);
}
#endif
