// SPDX-License-Identifier: Apache-2.0
// The token library as the tests of this directory run it: a Pkcs11Library over the
// SoftHSM2 module with a FaultInjectingModule put between the two. The library goes
// first when this goes (it finalises the module), the fault list after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/FaultInjectingModule.h"
#include "token/pkcs11/Pkcs11Library.h"

struct FaultyLibrary {
    using Viewer = std::function<int(const std::uint8_t*, std::size_t)>;

    // Loads the module (SOFTHSM2_CONF must already point at the token). Throws
    // std::runtime_error when it does not load.
    // journalDir: where the library keeps its write journal (empty: none).
    FaultyLibrary(const SecretText& soPin, Viewer viewer, const std::string& journalDir = {});

    std::unique_ptr<FaultInjectingModule> faults;
    std::unique_ptr<Pkcs11Library> library;  // declared last: destroyed first
};
