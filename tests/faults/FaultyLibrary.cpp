// SPDX-License-Identifier: Apache-2.0
// Loading the token library behind the fault-injecting list.
#include "tests/faults/FaultyLibrary.h"

#include <stdexcept>
#include <utility>

#include "tests/support/SoftHsmToken.h"

FaultyLibrary::FaultyLibrary(const SecretText& soPin, Viewer viewer, const std::string& journalDir) {
    std::string error;
    Pkcs11Module module = Pkcs11Module::Load(SoftHsmToken::ModulePath(), error);
    if (!module.Loaded()) throw std::runtime_error("the PKCS#11 module did not load");
    // The fault list is built over the module's own function table before being interposed, so
    // calls it lets through still reach SoftHSM2.
    faults = std::make_unique<FaultInjectingModule>(module.ModuleFunctions());
    module.Interpose(faults->Functions());
    Pkcs11Library::Options options;
    options.soPin = soPin;
    options.viewer = std::move(viewer);
    options.journalDir = journalDir;
    // The module is moved into the library here, so it must not be used afterwards; faults stays
    // owned by this object and outlives library.
    library = Pkcs11Library::Create(std::move(module), options);
    if (!library) throw std::runtime_error("the token library was not created");
}
