// SPDX-License-Identifier: Apache-2.0
// Switching the loaded token and the open window between benchmarks.
#include "bench/Workbench.h"

#include <memory>

namespace workbench {
namespace {

// The window is built over the loaded token's library, so it is declared after the token and is
// always reset before it.
std::unique_ptr<ClientWindow> g_client;
std::unique_ptr<LoadedToken> g_token;

}  // namespace

LoadedToken& Token(const BenchToken& token) {
    // A token is matched by its name alone, so the same name keeps the loaded one.
    if (g_token && g_token->Token().name == token.name) return *g_token;
    // The old window goes first, as it was opened on the old token's library; after this g_client
    // is null, so Client opens a new window.
    CloseAll();
    g_token = std::make_unique<LoadedToken>(token);
    return *g_token;
}

ClientWindow& Client(const BenchToken& token, BackendKind kind) {
    LoadedToken& loaded = Token(token);
    if (g_client && g_client->Kind() == kind) return *g_client;
    // The old window is released before the new one is made, so two windows are never open at
    // once.
    g_client.reset();
    g_client = std::make_unique<ClientWindow>(kind, loaded.Library());
    return *g_client;
}

void CloseAll() {
    g_client.reset();
    g_token.reset();
}

}  // namespace workbench
