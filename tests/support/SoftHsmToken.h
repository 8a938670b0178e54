// SPDX-License-Identifier: Apache-2.0
// A SoftHSM2 token of a test's own: a fresh temporary directory with a softhsm2.conf
// and a token directory, SOFTHSM2_CONF pointing at it while the object lives (the
// previous value is put back), and by default one initialised token. Nothing is shared
// between tests. Load the PKCS#11 module only after the token is made: SoftHSM2 reads
// its configuration at C_Initialize.
#pragma once

#include <string>

class SoftHsmToken {
public:
    struct Options {
        std::string label = "Teste";
        std::string soPin = "so-pin-1234";
        std::string userPin = "user-1234";
        bool initialise = true;  // false: only the free, uninitialised slot
    };

    SoftHsmToken() : SoftHsmToken(Options{}) {}
    explicit SoftHsmToken(const Options& options);
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // SoftHSM2's module on this machine.
    static std::string ModulePath();

    const std::string& Dir() const { return m_dir; }
    std::string ConfigPath() const { return m_dir + "/softhsm2.conf"; }
    std::string TokenDir() const { return m_dir + "/tokens"; }
    const Options& TokenOptions() const { return m_options; }

    // Initialises one more token in the free slot (softhsm2-util --init-token --free).
    void InitialiseToken(const std::string& label, const std::string& soPin, const std::string& userPin) const;

private:
    Options m_options;
    std::string m_dir;
    std::string m_previousConfig;
    bool m_hadPreviousConfig = false;
};
