// SPDX-License-Identifier: Apache-2.0
// The embedded store after a kill: start-up finds the damage a kill leaves (a file
// emptied or cut short while SoftHSM2 rewrote it in place), puts the last good copy back
// and says so, and never makes a new token over the old one (a kill while the copy is
// taken or put back: StoreKillSweepTest.cpp).
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/support/FileModes.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/TestPki.h"
#include "tests/token/EmbeddedStoreFixture.h"
#include "token/softtoken/StoreRecovery.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Each value is one way a kill can leave the store; Apply turns it into bytes on disk once the
// client is stopped, and every value runs as its own instance of
// StartUpRestoresTheLastGoodCopyAndSaysSo.
enum class Damage { TokenFileEmptied, TokenFileCutShort, ObjectFileEmptied, ObjectFileOnlyCounter, TokenFileNotAToken };

// A token file whole in form (its counter and one attribute) but holding no token.
std::string WholeButNoToken() {
    // The layout is an 8-byte counter, then an 8-byte attribute type and an 8-byte kind (each
    // big-endian, so the value byte comes last), then 8 zero bytes as the value: 32 bytes in all.
    std::string data(8, '\0');
    data += std::string(7, '\0') + '\x03';  // attribute type 3: CKA_LABEL
    data += std::string(7, '\0') + '\x02';  // kind: unsigned number
    data += std::string(8, '\0');
    return data;
}

// Its tests run against the real store directory m_dir, so Apply must come after Stop, or the
// running client could write over the damage.
class KilledCommand : public EmbeddedStoreTest, public ::testing::WithParamInterface<Damage> {
protected:
    void Apply(Damage damage) {
        switch (damage) {
            case Damage::TokenFileEmptied:
                return CutTo(TokenFile(), 0);
            case Damage::TokenFileCutShort:
                // Integer division keeps the first half: a 301-byte token file becomes 150 bytes.
                return CutTo(TokenFile(), fs::file_size(TokenFile()) / 2);
            case Damage::ObjectFileEmptied:
                return CutTo(AnObjectFile(), 0);
            case Damage::ObjectFileOnlyCounter:
                // The 8 bytes kept match the width WholeButNoToken gives its counter, so nothing
                // past the counter is left.
                return CutTo(AnObjectFile(), 8);
            case Damage::TokenFileNotAToken:
                // The file is well formed and merely empty of a token, so start-up cannot tell the
                // damage by size or by a failed parse alone.
                return Overwrite(TokenFile(), WholeButNoToken());
        }
    }
};

// The login after the import takes the copy; the damage then comes with the client stopped, as if
// a later command had been killed.
TEST_P(KilledCommand, StartUpRestoresTheLastGoodCopyAndSaysSo) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(Login(), 0);  // the copy taken before it holds Ana
    Stop();
    // Mode checks run only where kModesMakePrivate holds: the copy's directory must be owner-only
    // (0700) and each file in it owner read-write (0600).
    if (kModesMakePrivate) {
        EXPECT_EQ(ModeOf(m_dir + "/last-good"), 0700u);
        for (const auto& file : fs::directory_iterator(m_dir + "/last-good"))
            EXPECT_EQ(ModeOf(file.path().string()), 0600u) << file.path();
    }
    Apply(GetParam());

    const SoftTokenResult restarted = Start();
    ASSERT_TRUE(restarted.ok) << restarted.error;
    // The notice wording is matched byte for byte, including its escaped non-ASCII bytes, so it
    // must change together with the text start-up produces.
    EXPECT_NE(restarted.notice.find("restaurado a partir da \xFAltima c\xF3pia"), std::string::npos);
    EXPECT_EQ(Certificates(), Names{"Ana"});
    EXPECT_EQ(PrivateKeys(), Names{"Ana"});
    EXPECT_EQ(Login(), 0);
    // A single token directory shows the restore went back into the old token and did not make a
    // new one beside it.
    EXPECT_EQ(TokenDirectories().size(), 1u);

    Stop();
    // A second start over the repaired store must give an empty notice: the restore is reported
    // once and the store is then whole.
    const SoftTokenResult again = Start();
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.notice, "");
}

INSTANTIATE_TEST_SUITE_P(Damages, KilledCommand,
                         ::testing::Values(Damage::TokenFileEmptied, Damage::TokenFileCutShort,
                                           Damage::ObjectFileEmptied, Damage::ObjectFileOnlyCounter,
                                           Damage::TokenFileNotAToken));

// Without a copy there is nothing to put back; start-up must fail with an error and leave the
// damaged file exactly as it was.
TEST_F(EmbeddedStoreTest, ADamagedStoreWithoutACopyIsReportedAndKeptNeverReplaced) {
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    Stop();
    // Removing last-good is what takes the copy away; both rounds below then run without one.
    fs::remove_all(m_dir + "/last-good");
    // Both rounds reuse the same token file: first emptied, then overwritten with a 32-byte file
    // that is whole in form.
    for (const bool wholeInForm : {false, true}) {
        if (wholeInForm) {
            Overwrite(TokenFile(), WholeButNoToken());
        } else {
            CutTo(TokenFile(), 0);
        }
        const SoftTokenResult result = Start();
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("danificado"), std::string::npos) << result.error;
        ASSERT_EQ(TokenDirectories().size(), 1u);
        // The size proves nothing was written: 0 bytes in the first round, 32 (the size of
        // WholeButNoToken) in the second.
        EXPECT_EQ(fs::file_size(TokenFile()), wholeInForm ? WholeButNoToken().size() : 0u);
    }
}

// Each writing command behind the guard; then the next command's login is killed (its
// token file emptied): start-up puts back the copy taken before that login, which
// holds what the command did.
struct GuardedCommand {
    // Used as the suffix of each instance's test name.
    const char* name;
    // The writing command, run through the fixture's library; it must return 0.
    std::function<int(Pkcs11Library&)> run;
    // The PIN the token must take after the command and again after the restore.
    const char* pinAfter;
    // The certificates expected after the restore.
    Names certificatesAfter;
    // The token label expected after the restore, as Label returns it.
    const char* labelAfter;
};

class CommandsBehindTheGuard : public EmbeddedStoreTest, public ::testing::WithParamInterface<GuardedCommand> {
protected:
    // GET_INFO fills 32 space-padded bytes; the trailing spaces are trimmed, and "?" marks a
    // failed call. For a label of all spaces find_last_not_of gives npos, npos + 1 wraps to 0, and
    // the result is empty.
    std::string Label() {
        char label[32];
        // Both bytes start at 1, the same record TokenTest::GetInfo passes.
        signed char slot[2] = {1, 1};
        if (Library().TokCommand(TOKCMD_GET_INFO, label, 32, slot, 0, 0, 0) != 0) return "?";
        std::string text(label, 32);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

// Each command runs; a login with pinAfter then takes the copy; emptying the token file stands for
// a kill of the next command's login.
TEST_P(CommandsBehindTheGuard, TheCopyFollowsEachCommand) {
    const GuardedCommand& command = GetParam();
    ASSERT_TRUE(Start().ok);
    ASSERT_EQ(Import("Ana", "Ana"), 0);
    ASSERT_EQ(command.run(Library()), 0) << Library().LastFailure();
    const int pinLength = static_cast<int>(std::strlen(command.pinAfter));
    // This login takes the copy that the restore below must put back, so it has to follow the
    // command.
    ASSERT_EQ(Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(command.pinAfter), pinLength, nullptr, 0, 0, 0), 0);
    Stop();
    CutTo(TokenFile(), 0);

    const SoftTokenResult restarted = Start();
    ASSERT_TRUE(restarted.ok) << restarted.error;
    EXPECT_FALSE(restarted.notice.empty());
    EXPECT_EQ(Certificates(), command.certificatesAfter);
    EXPECT_EQ(Label(), command.labelAfter);
    // A successful login with pinAfter shows the restored copy holds the PIN the command left.
    EXPECT_EQ(Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(command.pinAfter), pinLength, nullptr, 0, 0, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsBehindTheGuard,
    ::testing::Values(GuardedCommand{"ChangePin",
                                     [](Pkcs11Library& library) {
                                         // The lengths passed, 8 and 9, are those of the two
                                         // strings; a change to either string must change its
                                         // length too.
                                         return library.TokCommand(TOKCMD_CHANGE_PIN, const_cast<char*>("MARIGOLD"), 8,
                                                                   const_cast<char*>("nova-1234"), 9, 0, 0);
                                     },
                                     "nova-1234", Names{"Ana"}, "Keldar"},
                      GuardedCommand{"SetLabel",
                                     [](Pkcs11Library& library) {
                                         // SET_LABEL takes the new label first and the PIN second,
                                         // the reverse of CHANGE_PIN's order.
                                         return library.TokCommand(TOKCMD_SET_LABEL, const_cast<char*>("Meu token"), 9,
                                                                   const_cast<char*>("MARIGOLD"), 8, 0, 0);
                                     },
                                     "MARIGOLD", Names{"Ana"}, "Meu token"},
                      GuardedCommand{
                          "Delete",
                          [](Pkcs11Library& library) { return library.TokDeleteCertificate("Ana", "MARIGOLD", 8); },
                          "MARIGOLD", Names{}, "Keldar"},
                      GuardedCommand{"Format",
                                     [](Pkcs11Library& library) {
                                         // Formatting removes Ana's certificate, and the expected
                                         // label stays "Keldar".
                                         return library.TokCommand(TOKCMD_INITIALIZE, const_cast<char*>("MARIGOLD"), 8,
                                                                   nullptr, 0, 0, 0);
                                     },
                                     "MARIGOLD", Names{}, "Keldar"}),
    [](const ::testing::TestParamInfo<GuardedCommand>& param) { return std::string(param.param.name); });

}  // namespace

// ---- what other programs wrote since the copy ----------------------------------------

// With the client closed, another program uses the embedded token (through the
// client's configuration, as SOFTHSM2_CONF names it).
class OtherProgram : public EmbeddedStoreTest {
protected:
    // ASSERT_EQ inside this void helper returns from the helper only; the caller's test goes on
    // after a failed run, with the failure recorded and the tool's output shown.
    void Run(const std::vector<std::string>& arguments) {
        const ProgramResult done = m_tool.Run(arguments);
        ASSERT_EQ(done.exitCode, 0) << done.output;
    }
    // A certificate stored with its own label.
    void StoreCertificate(const std::string& label, const std::string& pin) {
        // The certificate's common name is its label; the DER goes to the scratch directory and is
        // stored with the fixed id c0ffee.
        testpki::CertificateOptions options;
        options.commonName = label;
        const std::string der =
            testpki::WriteFile(m_scratch.Dir(), label + ".der", testpki::MakeCertificate(options).der);
        Run({"--login", "--pin", pin, "--write-object", der, "--type", "cert", "--label", label, "--id", "c0ffee"});
    }
    // The tool loads the same module as the client, so the store it writes to is the client's own.
    Pkcs11Tool m_tool{SoftHsmToken::ModulePath()};
};

// Each round starts from an empty directory and its own copy; the damage is laid down before the
// other program writes, so the repair must sort out what came after the copy.
TEST_F(OtherProgram, ARepairPutsBackOnlyTheDamagedFileAndKeepsACertificateAndAPinChangeMadeSince) {
    // What a kill left: a file of Ana's cut short, or a new object cut short before any
    // copy held it.
    for (const bool copyHoldsIt : {true, false}) {
        SCOPED_TRACE(copyHoldsIt ? "a file the copy holds" : "a file made since the copy");
        fs::remove_all(m_dir);
        ASSERT_TRUE(Start().ok);
        ASSERT_EQ(Import("Ana", "Ana"), 0);
        ASSERT_EQ(Login(), 0);  // the copy taken before it holds Ana
        Stop();
        const std::string damaged =
            copyHoldsIt ? AnObjectFile() : fs::path(TokenFile()).parent_path().string() + "/left-by-a-kill.object";
        if (copyHoldsIt) {
            // 40 bytes keeps part of Ana's object past its counter, so the file is cut short, not
            // emptied.
            CutTo(damaged, 40);
        } else {
            // Twelve zero bytes are longer than a counter yet too short to be a whole object.
            Overwrite(damaged, std::string(12, '\0'));
        }
        // The tool writes the certificate and the new PIN after the damage, so a restore of the
        // whole copy would lose both.
        StoreCertificate("Outro", kPin);
        Run({"--login", "--pin", kPin, "--change-pin", "--new-pin", "NOVO-PIN"});

        const SoftTokenResult restarted = Start();
        ASSERT_TRUE(restarted.ok) << restarted.error;
        EXPECT_NE(restarted.notice.find("o que foi gravado depois da c\xF3pia foi mantido"), std::string::npos)
            << restarted.notice;
        EXPECT_EQ(FindStoreDamage(TokensDir()), "");
        // The damaged file is put back from the copy only when the copy holds it; a file made
        // since the copy is removed.
        EXPECT_EQ(fs::exists(damaged), copyHoldsIt);
        EXPECT_EQ(Certificates(), (Names{"Ana", "Outro"}));
        // The fixture's PIN no longer opens the token, which proves the other program's PIN change
        // was kept.
        EXPECT_NE(Login(), 0) << "the PIN of the copy's time is gone";
        Stop();
        Names privateKeys;
        // The private keys are listed through the tool with the new PIN, since the client's own
        // login now fails.
        for (const ListedObject& object : m_tool.ListObjects("NOVO-PIN"))
            if (object.kind == "Private Key") privateKeys.push_back(object.label);
        EXPECT_EQ(privateKeys, Names{"Ana"});
    }
}

// Both rounds rebuild the store from nothing, so the "no" round's refusal does not carry into the
// "yes" round.
TEST_F(OtherProgram, ATokenFormattedSinceTheCopyIsRestoredWholeOnlyWhenThePersonSaysSo) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        fs::remove_all(m_dir);
        ASSERT_TRUE(Start().ok);
        ASSERT_EQ(Import("Ana", "Ana"), 0);
        ASSERT_EQ(Login(), 0);
        Stop();
        // Formatted by another program, which then stores its own certificate; a kill
        // then cuts the new token file short.
        std::ifstream soPinFile(m_dir + "/so-pin");
        // The SO PIN is read whole from the so-pin file in m_dir, with nothing stripped.
        const std::string soPin((std::istreambuf_iterator<char>(soPinFile)), std::istreambuf_iterator<char>());
        Run({"--init-token", "--label", "Keldar", "--so-pin", soPin});
        Run({"--login", "--login-type", "so", "--so-pin", soPin, "--init-pin", "--new-pin", "OUTRO-PIN"});
        StoreCertificate("Outro", "OUTRO-PIN");
        // Cutting the token file to 100 bytes is the kill that damages the newly formatted token.
        CutTo(TokenFile(), 100);
        // The size is kept so that a "no" answer can be shown to leave the cut file untouched.
        const std::uintmax_t before = fs::file_size(TokenFile());

        std::vector<std::string> questions;
        // Each question is recorded and answered with this round's choice; the test then checks
        // exactly one was asked.
        m_ask = [&](const std::string& question) {
            questions.push_back(question);
            return yes;
        };
        const SoftTokenResult restarted = Start();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find("formatado"), std::string::npos) << questions[0];
        if (!yes) {
            EXPECT_FALSE(restarted.ok);
            EXPECT_NE(restarted.error.find("mantidos como estavam"), std::string::npos) << restarted.error;
            EXPECT_EQ(fs::file_size(TokenFile()), before);
            // A refused restore fails start-up, so the certificate and login checks below apply
            // only to "yes".
            continue;
        }
        ASSERT_TRUE(restarted.ok) << restarted.error;
        EXPECT_EQ(Certificates(), Names{"Ana"});
        EXPECT_EQ(Login(), 0);
    }
}
