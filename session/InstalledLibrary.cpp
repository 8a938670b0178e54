// SPDX-License-Identifier: Apache-2.0
// The owner of the installed token library; the token calls reach it through
// SetTokenLibrary, which borrows it.
#include "session/InstalledLibrary.h"

#include <utility>

namespace {

// The process ends through the window's close, which lets it go first.
std::unique_ptr<TokenLibrary> g_library;

}  // namespace

void InstallTokenLibrary(std::unique_ptr<TokenLibrary> library) {
    ReleaseTokenLibrary();
    g_library = std::move(library);
    SetTokenLibrary(g_library.get());
}

void ReleaseTokenLibrary() {
    SetTokenLibrary(nullptr);
    g_library.reset();
}
