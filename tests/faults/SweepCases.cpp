// SPDX-License-Identifier: Apache-2.0
// The operations of the fault sweep, each as the client makes it.
#include "tests/faults/SweepCases.h"

#include <array>
#include <cstring>
#include <functional>

namespace {

// One whole pass of an enumerator: the names it handed out, one per line, until its
// first non-zero answer.
Outcome Pass(const std::function<int(char*)>& next) {
    // Pass collects each name the enumerator writes, one per line, and stops at its first non-zero
    // answer, so a pass that fails midway still shows the names read before the failure.
    Outcome outcome;
    // At most 1000 calls: an enumerator that keeps answering 0 ends here with TOK_ERR_GENERAL and
    // a note in the answer, instead of looping for ever.
    for (int guard = 0; guard < 1000; ++guard) {
        std::array<char, TOK_NAME_BUFFER> buffer{};
        // Fifty bytes of value 1 end in a terminator at index 50. A call that answers 0 without
        // writing a name therefore leaves a line of fifty such bytes, not an empty line. This
        // needs TOK_NAME_BUFFER above 50.
        std::memset(buffer.data(), 1, 50);
        buffer[50] = '\0';
        const int result = next(buffer.data());
        if (result != 0) {
            // TOK_ERR_END is the normal end of a pass and counts as 0. Any other non-zero code,
            // say a failure on the third call, is kept, with the two names already read left in
            // the answer.
            outcome.result = result == TOK_ERR_END ? 0 : result;
            return outcome;
        }
        // strnlen stops at the buffer's size, so a name written without a terminator is cut there
        // rather than read past the array.
        outcome.answer += std::string(buffer.data(), strnlen(buffer.data(), buffer.size())) + "\n";
    }
    outcome.result = TOK_ERR_GENERAL;
    outcome.answer += "(the pass never ended)";
    return outcome;
}

// Sends one TokCommand with both strings and their lengths; an empty second string goes as a null
// pointer with length 0. The const_casts hand the library the strings' own storage.
int Command(Workbench& bench, int op, const std::string& first, const std::string& second = {}) {
    return bench.library->TokCommand(op, const_cast<char*>(first.c_str()), static_cast<int>(first.size()),
                                     second.empty() ? nullptr : const_cast<char*>(second.c_str()),
                                     static_cast<int>(second.size()), 0, 0);
}

Outcome GetInfo(Workbench& bench) {
    // The label starts as 32 spaces and the slot as {1, 1}, so a call that writes nothing still
    // gives a fixed answer: 32 spaces and slot 1.
    std::array<char, 32> label;
    label.fill(' ');
    std::array<signed char, 2> slot = {1, 1};
    const int result = bench.library->TokCommand(TOKCMD_GET_INFO, label.data(), 32, slot.data(), 0, 0, 0);
    return {result, std::string(label.data(), label.size()) + " slot " + std::to_string(slot[0])};
}

Outcome Certificates(Workbench& bench) {
    return Pass([&](char* buffer) { return bench.library->TokNextCertificate(buffer); });
}

Outcome PublicKeys(Workbench& bench) {
    return Pass([&](char* buffer) { return bench.library->TokNextPublicKey("xyz", buffer); });
}

Outcome PrivateKeys(Workbench& bench) {
    // A zero-filled, writable copy of the PIN. Copying at most 255 bytes keeps the last byte 0, so
    // the copy is always terminated.
    std::array<char, 256> pin{};
    std::strncpy(pin.data(), kOldPin, pin.size() - 1);
    return Pass([&](char* buffer) { return bench.library->TokNextPrivateKey(pin.data(), buffer); });
}

Outcome Login(Workbench& bench) { return {Command(bench, TOKCMD_LOGIN, kOldPin), {}}; }

Outcome ChangePin(Workbench& bench) { return {Command(bench, TOKCMD_CHANGE_PIN, kOldPin, kNewPin), {}}; }

// Formats with kNewPin as its only string.
Outcome Initialize(Workbench& bench) { return {Command(bench, TOKCMD_INITIALIZE, kNewPin), {}}; }

// The new label goes first and the user PIN second.
Outcome SetLabel(Workbench& bench) { return {Command(bench, TOKCMD_SET_LABEL, "Novo nome", kOldPin), {}}; }

Outcome ImportCertificate(Workbench& bench) {
    return {bench.library->TokImportCertificate(bench.renewedCertificate.c_str()), {}};
}

Outcome ImportRsaPkcs12(Workbench& bench) {
    // The length excludes the terminator: 9 for kOldPin.
    const int pinLength = static_cast<int>(std::strlen(kOldPin));
    return {bench.library->TokImportPkcs12(bench.rsaPkcs12.c_str(), kOldPin, pinLength, kPkcs12Password, "Carol"), {}};
}

Outcome ImportEcPkcs12Again(Workbench& bench) {
    const int pinLength = static_cast<int>(std::strlen(kOldPin));
    return {bench.library->TokImportPkcs12(bench.ecPkcs12.c_str(), kOldPin, pinLength, kPkcs12Password, "Alice Nova"),
            {}};
}

Outcome DeleteCertificate(Workbench& bench) {
    return {bench.library->TokDeleteCertificate("Alice", kOldPin, static_cast<int>(std::strlen(kOldPin))), {}};
}

Outcome ViewCertificate(Workbench& bench) {
    const int result = bench.library->TokViewCertificate("Bob");
    std::string shown;
    // Each certificate in bench.viewed is appended as raw bytes followed by '|', so two views give
    // "A|B|" and none gives an empty answer.
    for (const auto& der : bench.viewed) shown += std::string(der.begin(), der.end()) + "|";
    return {result, shown};
}

}  // namespace

const std::vector<SweepCase>& SweepCases() {
    // Built once, on the first call, and shared by every later call. The six entries with reads
    // set are the ones the sweep treats as leaving the token unchanged.
    static const std::vector<SweepCase> cases = {
        {"GetInfo", &GetInfo, Promise::Atomic, true},
        {"NextCertificate", &Certificates, Promise::Atomic, true},
        {"NextPublicKey", &PublicKeys, Promise::Atomic, true},
        {"NextPrivateKey", &PrivateKeys, Promise::Atomic, true},
        {"Login", &Login, Promise::Atomic, true},
        {"ChangePin", &ChangePin, Promise::Atomic, false},
        {"Initialize", &Initialize, Promise::WipesFirst, false},
        {"SetLabel", &SetLabel, Promise::Atomic, false},
        {"ImportCertificate", &ImportCertificate, Promise::Atomic, false},
        {"ImportRsaPkcs12", &ImportRsaPkcs12, Promise::Atomic, false},
        // The same identity under a new name: the new objects first, then the old copies go.
        {"ImportEcPkcs12Again", &ImportEcPkcs12Again, Promise::DestroysInOrder, false},
        {"DeleteCertificate", &DeleteCertificate, Promise::DestroysInOrder, false},
        {"ViewCertificate", &ViewCertificate, Promise::Atomic, true},
    };
    return cases;
}
