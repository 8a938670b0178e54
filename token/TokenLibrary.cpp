// SPDX-License-Identifier: Apache-2.0
// Forwards the eight calls to the installed library. Without one, every call fails as
// if no token were there, so a client whose module could not be loaded shows its
// absent state instead of crashing.
#include "TokenLibrary.h"

#include <atomic>

namespace {
// The installed library is not owned. It is atomic so that installing it on one thread and calling
// through it on another reads a whole pointer.
std::atomic<TokenLibrary*> g_library{nullptr};
std::atomic<ImportListener*> g_importListener{nullptr};
}  // namespace

// exchange installs this listener and keeps the one it replaced. Nested ImportListening objects
// therefore restore each other in reverse order, and the outermost puts back nullptr.
ImportListening::ImportListening(ImportListener& listener) : m_previous(g_importListener.exchange(&listener)) {}
ImportListening::~ImportListening() { g_importListener.store(m_previous); }

// With no listener installed, the report is dropped.
void ReportObjectsStored(int done, int total) {
    if (ImportListener* listener = g_importListener.load()) listener->ObjectsStored(done, total);
}
void ReportAuthoritiesLeftOut(int count) {
    if (ImportListener* listener = g_importListener.load()) listener->AuthoritiesLeftOut(count);
}

// Installing nullptr makes every forwarder below return TOK_ERR_NO_TOKEN. Callers keep ownership
// and must outlive the installation.
void SetTokenLibrary(TokenLibrary* library) { g_library.store(library); }
TokenLibrary* CurrentTokenLibrary() { return g_library.load(); }

// Each forwarder loads the pointer once, so the null check and the call use the same library even
// if another thread swaps it in between.
int TokCommand(int op, void* d1, int l1, void* d2, int l2, int r1, int r2) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokCommand(op, d1, l1, d2, l2, r1, r2) : TOK_ERR_NO_TOKEN;
}
int TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password, const char* name) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokImportPkcs12(path, pin, pinLength, password, name) : TOK_ERR_NO_TOKEN;
}
int TokDeleteCertificate(const char* label, const char* pin, int pinLength) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokDeleteCertificate(label, pin, pinLength) : TOK_ERR_NO_TOKEN;
}
int TokNextCertificate(char* buffer) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokNextCertificate(buffer) : TOK_ERR_NO_TOKEN;
}
int TokViewCertificate(const char* label) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokViewCertificate(label) : TOK_ERR_NO_TOKEN;
}
int TokImportCertificate(const char* path) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokImportCertificate(path) : TOK_ERR_NO_TOKEN;
}
int TokNextPublicKey(const char* pin, char* out) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokNextPublicKey(pin, out) : TOK_ERR_NO_TOKEN;
}
int TokNextPrivateKey(const char* pin, char* out) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokNextPrivateKey(pin, out) : TOK_ERR_NO_TOKEN;
}
// An empty folder is also what StoreFolder gives for a token held elsewhere, so callers cannot
// tell "no library" from "no local store".
std::string TokStoreFolder() {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->StoreFolder() : std::string();
}
int TokViewCertificateAt(const char* label, int ordinal) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokViewCertificateAt(label, ordinal) : TOK_ERR_NO_TOKEN;
}
int TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokDeleteCertificateAt(label, ordinal, pin, pinLength) : TOK_ERR_NO_TOKEN;
}
int TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokCertificateDates(label, ordinal, validFrom, validUntil) : TOK_ERR_NO_TOKEN;
}
// Without a library the call fails before owner is written, so callers should not read it unless
// the result is 0.
int TokNextPublicKeyOwned(const char* pin, char* out, int* owner) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokNextPublicKeyOwned(pin, out, owner) : TOK_ERR_NO_TOKEN;
}
int TokNextPrivateKeyOwned(const char* pin, char* out, int* owner) {
    TokenLibrary* lib = g_library.load();
    return lib != nullptr ? lib->TokNextPrivateKeyOwned(pin, out, owner) : TOK_ERR_NO_TOKEN;
}
