// SPDX-License-Identifier: Apache-2.0
// SoftHSM2: the embedded token's module, with a token directory of the test's own.
#include "tests/modules/stacks/Stacks.h"

#include <exception>

SoftHsm2Stack::SoftHsm2Stack()
    : TokenStack({.name = "SoftHsm2",
                  .tokenLabel = "Keldar",
                  .userPin = kStackUserPin,
                  .wrongPin = kStackWrongPin,
                  .certificateWrites = true,
                  .certificatesAtLeast = 0}) {}

// The SoftHsmToken constructor reports failure by throwing. The exception text becomes error and
// Start returns false. A second Start replaces the earlier token.
bool SoftHsm2Stack::Start(std::string& error) {
    try {
        SoftHsmToken::Options options;
        options.label = m_facts.tokenLabel;
        options.userPin = m_facts.userPin;
        m_token = std::make_unique<SoftHsmToken>(options);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Stop is also called from the destructor. Calling it twice is harmless because resetting an empty
// pointer does nothing.
void SoftHsm2Stack::Stop() { m_token.reset(); }

// The module path comes from SoftHsmToken itself, not from this instance.
std::string SoftHsm2Stack::ModulePath() const { return SoftHsmToken::ModulePath(); }
