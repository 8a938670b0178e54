// SPDX-License-Identifier: Apache-2.0
// The stacks themselves. Every one prepares a token labelled as its facts say, with
// the user PIN of its facts; the set-up times below were measured on the CI machine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tests/modules/stacks/TokenStack.h"
#include "tests/support/SoftHsmToken.h"

// The same user PIN everywhere: 8 characters, inside every stack's bounds (4-8 at most).
inline constexpr char kStackUserPin[] = "24681357";
inline constexpr char kStackWrongPin[] = "13572468";

// SoftHSM2 in a token directory of its own (no daemon).
class SoftHsm2Stack : public TokenStack {
public:
    SoftHsm2Stack();
    ~SoftHsm2Stack() override { Stop(); }
    bool Start(std::string& error) override;
    void Stop() override;
    std::string ModulePath() const override;

private:
    std::unique_ptr<SoftHsmToken> m_token;
};

// opencryptoki's software token behind its slot daemon. Its store is the machine's
// (/var/lib/opencryptoki/swtok): wiped at start and at stop. Prepared, the SO PIN has
// been changed from the factory one to kSoPin; blank, the token is as shipped.
class OpencryptokiStack : public TokenStack {
public:
    static constexpr char kFactorySoPin[] = "87654321";
    static constexpr char kSoPin[] = "so-13579";

    explicit OpencryptokiStack(bool blank = false);
    ~OpencryptokiStack() override { Stop(); }
    bool Start(std::string& error) override;
    void Stop() override;
    std::string ModulePath() const override;

private:
    bool Prepare(std::string& error);
    bool m_blank;
    ChildProcess m_slotDaemon;
};

// tpm2-pkcs11 over a software TPM on 127.0.0.1:2321 (control 2322), with its store in the
// work directory.
class Tpm2Stack : public TokenStack {
public:
    static constexpr char kSoPin[] = "so-13579";

    Tpm2Stack();
    ~Tpm2Stack() override { Stop(); }
    bool Start(std::string& error) override;
    void Stop() override;
    std::string ModulePath() const override;

private:
    ChildProcess m_tpm;
    std::optional<ScopedEnvironment> m_tcti;
    std::optional<ScopedEnvironment> m_store;
    std::optional<ScopedEnvironment> m_logLevel;
};

// p11-kit's trust module over the system's trust anchors: read-only, no login.
class P11KitTrustStack : public TokenStack {
public:
    P11KitTrustStack();
    bool Start(std::string& error) override;
    void Stop() override {}
    std::string ModulePath() const override;
};

// OpenSC over pcscd, with a virtual CAC card in the first reader of the virtual reader
// driver. The card's two certificates and keys come from an NSS database whose
// password is the card PIN. The bridge program is the card: PullOut() stops it,
// PutBack() starts it again.
class OpenScCacStack : public TokenStack {
public:
    static constexpr char kHolder[] = "Maria da Silva";          // the first certificate's CN: the token label
    static constexpr char kSecondHolder[] = "Assinatura Maria";  // the second certificate's CN

    OpenScCacStack();
    ~OpenScCacStack() override { Stop(); }
    bool Start(std::string& error) override;
    void Stop() override;
    std::string ModulePath() const override;

    // Each returns once OpenSC sees the change.
    [[nodiscard]] bool PullOut(std::string& error);
    [[nodiscard]] bool PutBack(std::string& error);
    // The certificates the card holds (DER), in the order cert1, cert2.
    const testpki::Bytes& Certificate(int index) const { return m_certificates[index]; }

private:
    bool MakeCardDatabase(std::string& error);
    testpki::Bytes m_certificates[2];
    int m_readerPort = 0;  // the reader driver's first port
    ChildProcess m_pcscd;
    ChildProcess m_card;
};
