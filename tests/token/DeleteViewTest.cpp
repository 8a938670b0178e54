// SPDX-License-Identifier: Apache-2.0
// TokViewCertificate and TokDeleteCertificate: finding objects by the name the client
// shows, the viewer outside the lock, and deletions that leave the token sane.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/token/TokenFixture.h"

namespace {

using Der = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class View : public TokenTest {
protected:
    // Installs a viewer that stores a copy of each DER it is handed and returns answer. The
    // refusing-viewer test shows TokViewCertificate passing that answer back as its own result.
    Pkcs11Library& WithRecordingViewer(int answer = 0) {
        return Library([this, answer](const std::uint8_t* der, std::size_t size) {
            m_viewed.emplace_back(der, der + size);
            return answer;
        });
    }
    std::vector<Der> m_viewed;
};

TEST_F(View, ViewerGetsTheCertificateDer) {
    // Alice is written first, so getting Bob's DER shows the lookup matched the name rather than
    // taking the first certificate.
    WriteCertificate("Alice");
    const Der bob = WriteCertificate("Bob");
    ASSERT_EQ(WithRecordingViewer().TokViewCertificate("Bob"), 0);
    ASSERT_EQ(m_viewed.size(), 1u);
    EXPECT_EQ(m_viewed[0], bob);
}

TEST_F(View, UnknownNameOrRefusingViewerIsAFailure) {
    WriteCertificate("Alice");
    // A prefix of a label, or a label with more text after it, finds nothing, and the viewer is
    // never called. The library is then unloaded so that a new viewer, one returning -5, can be
    // installed.
    EXPECT_EQ(WithRecordingViewer().TokViewCertificate("Alic"), TOK_ERR_NOT_FOUND);
    EXPECT_EQ(Library().TokViewCertificate("Alice - Chave P\372blica"), TOK_ERR_NOT_FOUND);
    EXPECT_TRUE(m_viewed.empty());
    UnloadLibrary();
    EXPECT_EQ(WithRecordingViewer(-5).TokViewCertificate("Alice"), -5);
}

TEST_F(View, NamesAsListedFindTheirCertificate) {
    const std::string longLabel = std::string(45, 'a') + "\xCE\xA9" + std::string(20, 'b');
    const Der omega = WriteCertificate("\xCE\xA9mega");
    const Der cut = WriteCertificate(longLabel);
    WithRecordingViewer();
    // Each name exactly as Certificates lists it must find its certificate, including the long
    // label that mixes a two-byte character into plain ASCII.
    for (const std::string& name : Certificates()) ASSERT_EQ(Library().TokViewCertificate(name.c_str()), 0) << name;
    ASSERT_EQ(m_viewed.size(), 2u);
    EXPECT_EQ(m_viewed[0], omega);  // names come in byte order: '\\' before 'a'
    EXPECT_EQ(m_viewed[1], cut);
}

TEST_F(View, ViewerOpenOnAnotherThreadDoesNotBlockTheMainThread) {
    WriteCertificate("Alice");
    GenerateKeyPair("Alice", "01");
    std::promise<void> opened;
    std::promise<void> close;
    std::shared_future<void> closed = close.get_future().share();
    // The viewer signals that it is open, then blocks until close is set. The main-thread calls
    // run while it waits.
    Library([&](const std::uint8_t*, std::size_t) {
        opened.set_value();
        closed.wait();
        return 0;
    });
    auto worker = std::async(std::launch::async, [&] { return Library().TokViewCertificate("Alice"); });
    ASSERT_EQ(opened.get_future().wait_for(60s), std::future_status::ready);
    // The view stays open while the main thread probes, lists and logs in.
    auto probes = std::async(std::launch::async, [&] {
        std::string label;
        signed char slot = 0;
        int failures = 0;
        // Five info probes, both listings and a login are all counted. Any one that fails or
        // returns something unexpected adds to the total, which must end at zero.
        for (int i = 0; i < 5; ++i) failures += GetInfo(label, slot) != 0;
        failures += Certificates() != std::vector<std::string>{"Alice"};
        failures += PrivateKeys(UserPin()) != std::vector<std::string>{"Alice"};
        failures += Login(UserPin()) != 0;
        return failures;
    });
    const bool finished = probes.wait_for(60s) == std::future_status::ready;
    // close is set before the assertion so the viewer can return even if the probes hung.
    // Otherwise the worker's future would block forever when it is destroyed.
    close.set_value();
    ASSERT_TRUE(finished) << "the main thread's calls waited for the viewer";
    EXPECT_EQ(probes.get(), 0);
    EXPECT_EQ(worker.get(), 0);
}

class Deletion : public TokenTest {
protected:
    // Gives six objects: a certificate and a key pair each for Alice (id 01) and Bob (id 02).
    void TwoIdentities() {
        WriteCertificate("Alice", "01");
        GenerateKeyPair("Alice", "01");
        WriteCertificate("Bob", "02");
        GenerateKeyPair("Bob", "02");
        ASSERT_EQ(Listed().size(), 6u);
    }
};

TEST_F(Deletion, RemovesCertificateAndKeysOfTheNameOnly) {
    TwoIdentities();
    ASSERT_EQ(Delete("Alice", UserPin()), 0);
    const std::vector<ListedObject> left = Listed();
    EXPECT_EQ(left.size(), 3u);
    for (const ListedObject& object : left) EXPECT_EQ(object.label, "Bob");
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Bob"}));
}

TEST_F(Deletion, RefusedPinUnknownNameAndMissingPinDestroyNothing) {
    TwoIdentities();
    EXPECT_EQ(Delete("Alice", "wrong-pin"), TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(Delete("Alice", ""), TOK_ERR_PIN_REFUSED);
    EXPECT_EQ(Delete("Carol", UserPin()), TOK_ERR_NOT_FOUND);
    EXPECT_EQ(Delete("alice", UserPin()), TOK_ERR_NOT_FOUND);
    // The last name is a message text, not a label. Like the unknown name and the name differing
    // only in case, it must find nothing.
    EXPECT_EQ(Delete("Nenhum certificado encontrado.", UserPin()), TOK_ERR_NOT_FOUND);
    EXPECT_EQ(Listed().size(), 6u);
}

TEST_F(Deletion, FindsNamesAsTheEnumeratorsGiveThem) {
    const std::string omega = "\xCE\xA9mega";
    const std::string longLabel(60, 'x');
    WriteCertificate(omega, "01");
    GenerateKeyPair(omega, "01");
    WriteCertificate(longLabel, "02");
    GenerateKeyPair(longLabel, "02");
    // The omega label is found by its escaped form, and the 60-character label by its first 50
    // characters, as the enumerators give them.
    ASSERT_EQ(Delete("\\u{3A9}mega", UserPin()), 0);
    ASSERT_EQ(Delete(std::string(50, 'x'), UserPin()), 0);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(Deletion, CutNameOfSeveralLabelsDeletesOneAPress) {
    WriteCertificate(std::string(50, 'x') + "-um");
    WriteCertificate(std::string(50, 'x') + "-dois");
    // Both labels share the same 50-character cut, so each press deletes one certificate and a
    // third press finds none.
    EXPECT_EQ(Delete(std::string(50, 'x'), UserPin()), 0);
    EXPECT_EQ(CountListed(Listed(), "Certificate"), 1);
    EXPECT_EQ(Delete(std::string(50, 'x'), UserPin()), 0);
    EXPECT_EQ(Delete(std::string(50, 'x'), UserPin()), TOK_ERR_NOT_FOUND);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(Deletion, TokenPulledHalfWayKeepsTheCertificateToDeleteAgain) {
    TwoIdentities();
    FaultyLibrary();
    // DestroyObject starts failing with CKR_DEVICE_REMOVED partway through the delete, which the
    // library reports as TOK_ERR_NO_TOKEN.
    Faults().Fail(Call::DestroyObject, CKR_DEVICE_REMOVED, 2, true);
    EXPECT_EQ(Delete("Alice", UserPin()), TOK_ERR_NO_TOKEN);
    Faults().Heal();
    // The private key went first; the certificate is still there to be chosen again.
    EXPECT_EQ(CountListed(Listed(), "Private Key", "Alice"), 0);
    EXPECT_EQ(CountListed(Listed(), "Certificate", "Alice"), 1);
    EXPECT_EQ(Certificates(), (std::vector<std::string>{"Alice", "Bob"}));
    ASSERT_EQ(Delete("Alice", UserPin()), 0);
    EXPECT_EQ(Listed().size(), 3u);
}

}  // namespace
