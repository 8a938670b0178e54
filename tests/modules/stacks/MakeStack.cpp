// SPDX-License-Identifier: Apache-2.0
// The table of stacks.
#include "tests/modules/stacks/Stacks.h"

// Each call returns a new stack that has not been started. nullptr comes back only for a value
// outside the enum.
std::unique_ptr<TokenStack> MakeStack(StackKind kind) {
    switch (kind) {
        case StackKind::SoftHsm2:
            return std::make_unique<SoftHsm2Stack>();
        case StackKind::Opencryptoki:
            return std::make_unique<OpencryptokiStack>();
        case StackKind::Tpm2:
            return std::make_unique<Tpm2Stack>();
        case StackKind::P11KitTrust:
            return std::make_unique<P11KitTrustStack>();
        case StackKind::OpenScCac:
            return std::make_unique<OpenScCacStack>();
    }
    return nullptr;
}

// A whole stack object is built just to read its name and then destroyed. Its destructor runs Stop
// on a stack that was never started.
std::string StackName(StackKind kind) { return MakeStack(kind)->Facts().name; }
