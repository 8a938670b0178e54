// SPDX-License-Identifier: Apache-2.0
// p11-kit's trust module: the system's trust anchors as one read-only token. Nothing to
// start; the anchors come from the ca-certificates bundle.
#include "tests/modules/stacks/Stacks.h"

#include <filesystem>

namespace {
constexpr char kModule[] = "/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so";
constexpr char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";
}  // namespace

P11KitTrustStack::P11KitTrustStack()
    : TokenStack({.name = "P11KitTrust",
                  .tokenLabel = "System Trust",
                  .userPin = "",
                  .wrongPin = "",
                  .certificateWrites = false,
                  .certificatesAtLeast = 100}) {}

bool P11KitTrustStack::Start(std::string& error) {
    for (const char* path : {kModule, kBundle}) {
        if (std::filesystem::exists(path)) continue;
        error = std::string(path) + " is missing (packages p11-kit-modules, ca-certificates)";
        return false;
    }
    return true;
}

std::string P11KitTrustStack::ModulePath() const { return kModule; }
