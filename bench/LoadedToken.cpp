// SPDX-License-Identifier: Apache-2.0
// Loading a benchmark token.
#include "bench/LoadedToken.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "bench/RawPkcs11.h"
#include "token/softtoken/EmbeddedStoreGuard.h"
#include "token/softtoken/SoftToken.h"

LoadedToken::LoadedToken(const BenchToken& token) : m_token(token), m_userPin(kBenchUserPin, sizeof kBenchUserPin - 1) {
    if (setenv("SOFTHSM2_CONF", m_token.ConfigPath().c_str(), 1) != 0) throw std::runtime_error("setenv failed");
    Pkcs11Library::Options options;
    options.modulePath = DefaultSoftHsmModule();
    // The embedded token's store guard, as start-up gives the client: a last good copy
    // beside the token, taken before each command that writes or logs in.
    options.storeGuard = std::make_shared<EmbeddedStoreGuard>(m_token.dir);
    std::string error;
    m_library = Pkcs11Library::Load(options, error);
    if (!m_library) throw std::runtime_error("the token library does not load: " + error);
    m_raw = Pkcs11Module::Load(options.modulePath, error);
    if (!m_raw.Loaded()) throw std::runtime_error("SoftHSM2 does not load a second time: " + error);
    const SlotPlace place = FindInitialisedSlot(m_raw.Functions());
    m_slot = place.id;
    m_position = place.position;
}
