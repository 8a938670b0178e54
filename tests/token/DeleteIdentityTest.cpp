// SPDX-License-Identifier: Apache-2.0
// TokDeleteCertificate takes one identity: one certificate of the name (the one the
// viewer shows for it) and the keys that belong to it, by CKA_ID, by public value,
// and only failing both by label; another identity under the same name, or whose keys
// merely carry that label, stays whole and still signs. pkcs11-tool lists what is left
// and signs with it; NSS's own pk12util stores the identity NSS would.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "tests/support/KeyWitness.h"
#include "tests/support/TestPki.h"
#include "tests/token/NssImport.h"
#include "tests/token/TokenFixture.h"

namespace {

using Der = std::vector<std::uint8_t>;
using testpki::KeyType;
using testpki::TestCertificate;

class IdentityDeletion : public TokenTest {
protected:
    void SetUp() override {
        Library([this](const std::uint8_t* der, std::size_t size) {
            m_viewed.assign(der, der + size);
            return 0;
        });
    }

    static TestCertificate NewIdentity(KeyType type, const std::string& commonName, const std::string& serial) {
        testpki::CertificateOptions options;
        options.keyType = type;
        options.key = testpki::MakeKey(type);
        options.commonName = commonName;
        options.serialHex = serial;
        return testpki::MakeCertificate(options);
    }
    std::string Write(const Der& bytes) {
        return testpki::WriteFile(m_token.Dir(), "file-" + std::to_string(++m_files), bytes);
    }
    std::string Pfx(const TestCertificate& certificate) { return Write(testpki::MakePkcs12(certificate, "senha")); }
    int Import(const TestCertificate& certificate, const std::string& name) {
        return ImportPkcs12(Pfx(certificate), UserPin(), "senha", name);
    }
    int Delete(const std::string& name) { return TokenTest::Delete(name, UserPin()); }
    // The certificate the viewer is given for the name (and ordinal).
    Der Viewed(const std::string& name) {
        m_viewed.clear();
        if (Library().TokViewCertificate(name.c_str()) != 0) return {};
        return m_viewed;
    }
    Der Viewed(const std::string& name, int ordinal) {
        m_viewed.clear();
        if (Library().TokViewCertificateAt(name.c_str(), ordinal) != 0) return {};
        return m_viewed;
    }
    // What is left is one certificate and its key pair, all under this CKA_ID.
    void ExpectOnlyObjectsOf(const std::string& id) {
        const std::vector<ListedObject> left = Listed();
        EXPECT_EQ(left.size(), 3u);
        for (const ListedObject& object : left) EXPECT_EQ(object.id, id) << object.kind << " " << object.label;
        EXPECT_EQ(CountListed(left, "Private Key"), 1);
    }
    // ... and that identity's key still signs.
    void ExpectOnlyIdentityLeft(const TestCertificate& identity) {
        const std::string id = KeyIdHex(identity.der);
        ExpectOnlyObjectsOf(id);
        EXPECT_TRUE(SignsForCertificate(m_tool, m_token.Dir(), UserPin(), id, identity.der));
    }

    Der m_viewed;
    int m_files = 0;
};

class ByKeyType : public IdentityDeletion, public ::testing::WithParamInterface<KeyType> {};

std::string KeyTypeName(const ::testing::TestParamInfo<KeyType>& tested) {
    return tested.param == KeyType::Rsa2048 ? "rsa2048" : "ec_p256";
}

TEST_P(ByKeyType, TwoIdentitiesUnderOneNameGoOneAPress) {
    const TestCertificate first = NewIdentity(GetParam(), "Dup", "61");
    const TestCertificate second = NewIdentity(GetParam(), "Dup", "62");
    ASSERT_EQ(Import(first, "Dup"), 0);
    ASSERT_EQ(Import(second, "Dup"), 0);
    ASSERT_EQ(Listed().size(), 6u);
    const Der shown = Viewed("Dup");
    ASSERT_TRUE(shown == first.der || shown == second.der);

    ASSERT_EQ(Delete("Dup"), 0) << Library().LastFailure();
    // The one the viewer showed went; the other is whole and signs.
    const TestCertificate& kept = shown == first.der ? second : first;
    ExpectOnlyIdentityLeft(kept);
    EXPECT_EQ(Viewed("Dup"), kept.der);
    ASSERT_EQ(Delete("Dup"), 0);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(Delete("Dup"), TOK_ERR_NOT_FOUND);
}

// A renewal keeps the name: the two certificates are told apart by their ordinal, each
// key is said to belong to its own certificate (a key pair of that name that no
// certificate holds to none), and deleting the second of the name leaves the first whole.
TEST_P(ByKeyType, ARenewalPairIsToldApartByItsOrdinal) {
    constexpr std::time_t kMarch2023 = 1677672000;     // 2023-03-01 12:00 UTC
    constexpr std::time_t kFebruary2025 = 1740052800;  // 2025-02-20 12:00 UTC
    const auto identity = [&](const std::string& serial, std::time_t issued) {
        testpki::CertificateOptions options;
        options.keyType = GetParam();
        options.key = testpki::MakeKey(GetParam());
        options.commonName = "Renovada";
        options.serialHex = serial;
        options.referenceTime = issued;
        options.notAfterOffset = 3L * 365 * 24 * 3600;
        return testpki::MakeCertificate(options);
    };
    const TestCertificate old = identity("a1", kMarch2023);
    const TestCertificate renewed = identity("a2", kFebruary2025);
    ASSERT_EQ(Import(renewed, "Dup"), 0);
    ASSERT_EQ(Import(old, "Dup"), 0);
    GenerateKeyPair("Dup", "99");  // a key pair no certificate holds
    const Der viewedAt[] = {Viewed("Dup", 0), Viewed("Dup", 1)};
    ASSERT_TRUE((viewedAt[0] == old.der && viewedAt[1] == renewed.der) ||
                (viewedAt[0] == renewed.der && viewedAt[1] == old.der));
    EXPECT_EQ(Viewed("Dup"), viewedAt[0]) << "the name alone is the first of the name";
    EXPECT_EQ(Library().TokViewCertificateAt("Dup", 2), TOK_ERR_NOT_FOUND);
    const int oldAt = viewedAt[0] == old.der ? 0 : 1;
    char from[TOK_DATE_BUFFER] = {};
    char until[TOK_DATE_BUFFER] = {};
    ASSERT_EQ(Library().TokCertificateDates("Dup", oldAt, from, until), 0);
    EXPECT_NE(std::string(from).find("/2023 "), std::string::npos) << from;
    EXPECT_NE(std::string(until).find("/2026 "), std::string::npos) << until;
    ASSERT_EQ(Library().TokCertificateDates("Dup", 1 - oldAt, from, until), 0);
    EXPECT_NE(std::string(from).find("/2025 "), std::string::npos) << from;

    // Each key of the name belongs to one certificate of it; the keys of one name show
    // alike, so only which owners they name is told.
    ASSERT_EQ(Certificates(), (std::vector<std::string>{"Dup", "Dup"}));
    for (const bool priv : {false, true}) {
        std::multiset<int> owners;
        char name[TOK_NAME_BUFFER];
        int owner = -5;
        while ((priv ? Library().TokNextPrivateKeyOwned(UserPin().c_str(), name, &owner)
                     : Library().TokNextPublicKeyOwned("", name, &owner)) == 0) {
            EXPECT_STREQ(name, "Dup");
            owners.insert(owner);
        }
        EXPECT_EQ(owners, (std::multiset<int>{-1, 0, 1})) << (priv ? "private keys" : "public keys");
    }

    // The second of the name goes with its keys; the first and the lone pair stay.
    const TestCertificate& second = viewedAt[1] == old.der ? old : renewed;
    const TestCertificate& first = viewedAt[0] == old.der ? old : renewed;
    ASSERT_EQ(Library().TokDeleteCertificateAt("Dup", 1, UserPin().c_str(), static_cast<int>(UserPin().size())), 0)
        << Library().LastFailure();
    const std::vector<ListedObject> left = Listed();
    EXPECT_EQ(left.size(), 5u);
    for (const ListedObject& object : left) EXPECT_NE(object.id, KeyIdHex(second.der)) << object.kind;
    EXPECT_TRUE(SignsForCertificate(m_tool, m_token.Dir(), UserPin(), KeyIdHex(first.der), first.der));
    EXPECT_EQ(Viewed("Dup", 0), first.der);
    EXPECT_EQ(Library().TokViewCertificateAt("Dup", 1), TOK_ERR_NOT_FOUND);
}

TEST_P(ByKeyType, CertificateNamedAsAnIdentityLeavesThatIdentitysKeys) {
    const TestCertificate lone = NewIdentity(KeyType::EcP256, "Ana", "71");  // its key never reaches the token
    const TestCertificate ana = NewIdentity(GetParam(), "Ana Souza", "72");
    ASSERT_EQ(Library().TokImportCertificate(Write(lone.der).c_str()), 0);
    ASSERT_EQ(Import(ana, "Ana"), 0);
    ASSERT_EQ(Certificates(), (std::vector<std::string>{"Ana", "Ana"}));
    // Of two certificates of one name the one whose DER sorts first is taken: the lone
    // one, whose subject is the shorter.
    ASSERT_LT(lone.der, ana.der);
    ASSERT_EQ(Viewed("Ana"), lone.der);

    ASSERT_EQ(Delete("Ana"), 0) << Library().LastFailure();
    ExpectOnlyIdentityLeft(ana);
}

TEST_P(ByKeyType, CertificateWithoutIdTakesTheKeysOfItsPublicValue) {
    const TestCertificate owner = NewIdentity(GetParam(), "Dono", "81");
    ASSERT_EQ(Import(owner, "Chaves"), 0);
    const std::string id = KeyIdHex(owner.der);
    // The certificate again, without CKA_ID and under a label of its own ...
    ASSERT_EQ(m_tool.Run({"--delete-object", "--type", "cert", "--id", id, "--login", "--pin", UserPin()}).exitCode, 0);
    ASSERT_EQ(m_tool.Run({"--write-object", Write(owner.der), "--type", "cert", "--label", "Sem Id"}).exitCode, 0);
    // ... and another identity whose keys carry that label.
    GenerateKeyPair("Sem Id", "77");
    WriteCertificate("Outro", "77");
    ASSERT_EQ(Listed().size(), 6u);

    ASSERT_EQ(Delete("Sem Id"), 0) << Library().LastFailure();
    ExpectOnlyObjectsOf("77");
}

TEST_P(ByKeyType, IdentityStoredByNssLeavesNothingBehind) {
    const TestCertificate stored = NewIdentity(GetParam(), "Nss", "91");
    const TestCertificate other = NewIdentity(GetParam(), "Outra", "92");
    ASSERT_EQ(Import(other, "Outra"), 0);
    ASSERT_TRUE(ImportWithNss(m_token, Pfx(stored), "senha"));
    const std::vector<ListedObject> before = Listed();
    ASSERT_EQ(CountListed(before, "Certificate", "Teste"), 1) << "NSS names it after the file's friendly name";
    const auto unlabelled = std::count_if(before.begin(), before.end(), [](const ListedObject& object) {
        return object.kind == "Public Key" && object.label.empty();
    });
    ASSERT_EQ(unlabelled, 2) << "NSS stores its public keys without a label";
    ASSERT_EQ(before.size(), 7u);

    ASSERT_EQ(Delete("Teste"), 0) << Library().LastFailure();
    ExpectOnlyIdentityLeft(other);
}

INSTANTIATE_TEST_SUITE_P(Keys, ByKeyType, ::testing::Values(KeyType::Rsa2048, KeyType::EcP256), KeyTypeName);

// A certificate whose key is not on the token, with keys of its label that no certificate
// holds and keys of its label that another certificate holds.
struct LabelCase {
    const char* name;
    const char* certificateId;  // empty: none
    std::vector<std::string> idsLeft;
};

class LabelPairing : public IdentityDeletion, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelPairing, OnlyACertificateWithoutIdTakesTheUnclaimedKeysOfItsLabel) {
    WriteCertificate("Solto", GetParam().certificateId);
    GenerateKeyPair("Solto", "55");  // keys of no certificate
    GenerateKeyPair("Solto", "66");  // keys another certificate holds
    WriteCertificate("Outro", "66");
    ASSERT_EQ(Listed().size(), 6u);

    ASSERT_EQ(Delete("Solto"), 0) << Library().LastFailure();
    std::vector<std::string> idsLeft;
    for (const ListedObject& object : Listed()) idsLeft.push_back(object.id);
    std::sort(idsLeft.begin(), idsLeft.end());
    EXPECT_EQ(idsLeft, GetParam().idsLeft);
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelPairing,
                         ::testing::Values(LabelCase{"without_id", "", {"66", "66", "66"}},
                                           LabelCase{"with_an_id_of_no_key", "44", {"55", "55", "66", "66", "66"}}),
                         [](const ::testing::TestParamInfo<LabelCase>& tested) {
                             return std::string(tested.param.name);
                         });

TEST_F(IdentityDeletion, KeysOfTwoCertificatesGoWithTheLastOfThem) {
    GenerateKeyPair("Antigo", "42");
    WriteCertificate("Antigo", "42");
    WriteCertificate("Renovado", "42");

    ASSERT_EQ(Delete("Antigo"), 0) << Library().LastFailure();
    std::vector<ListedObject> left = Listed();
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(CountListed(left, "Certificate", "Renovado"), 1);
    EXPECT_EQ(CountListed(left, "Private Key", "Antigo"), 1);
    ASSERT_EQ(Delete("Renovado"), 0);
    EXPECT_TRUE(Listed().empty());
}

// On a full token a delete reads each object once: identities added to the token add
// one read per object they bring to the next delete, whatever else it reads.
TEST_F(IdentityDeletion, ReadsEachObjectOnce) {
    FaultyLibrary();
    const auto add = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const std::string id = std::to_string(10 + i);
            GenerateKeyPair("Titular " + id, id);
            WriteCertificate("Titular " + id, id);
        }
    };
    const auto readsToDelete = [&](int i) {
        const int before = Faults().Count(Call::GetAttributeValue);
        EXPECT_EQ(Delete("Titular " + std::to_string(10 + i)), 0) << Library().LastFailure();
        return Faults().Count(Call::GetAttributeValue) - before;
    };
    add(0, 2);
    const int fewer = readsToDelete(0);  // six objects
    add(2, 6);
    const int more = readsToDelete(1);  // fifteen objects
    EXPECT_LE(more - fewer, 15 - 6);
    EXPECT_EQ(Listed().size(), 12u);
}

}  // namespace
