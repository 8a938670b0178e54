// SPDX-License-Identifier: Apache-2.0
// The write journal's file: what it keeps, how it is kept, and the files it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/FileModes.h"
#include "tests/support/TestPki.h"
#include "token/pkcs11/ObjectPrint.h"
#include "token/pkcs11/WriteJournal.h"

namespace {

namespace fs = std::filesystem;

// Builds one record that carries hard cases for the text format. The label needs more than bare
// tokens, and the digests hold 0x00 and 0xFF bytes. A second object has no label and an empty
// digest list, so the round trip must keep both full and empty fields.
JournalRecord Replacing() {
    JournalRecord record;
    record.token = {"0123456789abcdef", "SoftHSM project", "SoftHSM v2"};
    record.step = JournalRecord::Step::Replacing;
    // namelessBefore and countedInLogin together feed the journal's nameless line, which the
    // parser refuses unless both values are present.
    record.namelessBefore = 3;
    record.countedInLogin = false;
    JournalObject key;
    key.objectClass = CKO_PRIVATE_KEY;
    key.label = "Jo\xC3\xA3o da Silva \"cert\" 2 \n";  // UTF-8, spaces, quotes, a line break
    key.print.objectClass = CKO_PRIVATE_KEY;
    key.print.digests = {{CKA_ID, {0x00, 0xA1, 0xFF}}, {CKA_LABEL, {0x01}}};
    key.before = 2;
    JournalObject authority;
    authority.role = JournalObject::Role::Superseded;
    authority.objectClass = CKO_CERTIFICATE;
    authority.print.objectClass = CKO_CERTIFICATE;
    record.objects = {key, authority};  // the older certificate has no label, and no attribute printed
    return record;
}

// FormatJournal followed by ParseJournal must give a record equal field for field, including
// roles, counts and digest bytes. NeedsLogin depends on the objects: this record, which holds a
// private key, needs one.
TEST(JournalRecordTest, ReadsBackWhatItWrote) {
    const JournalRecord record = Replacing();
    const std::optional<JournalRecord> read = ParseJournal(FormatJournal(record));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, record);
    EXPECT_TRUE(read->NeedsLogin());
    // The deletion record leaves its token default-constructed, so the format must also write and
    // read back empty token fields.
    JournalRecord deletion;
    deletion.step = JournalRecord::Step::Deleting;
    // Reuses the certificate object from the record above and changes only its role to Doomed.
    deletion.objects = {record.objects[1]};
    deletion.objects[0].role = JournalObject::Role::Doomed;
    EXPECT_EQ(ParseJournal(FormatJournal(deletion)), deletion);
    EXPECT_FALSE(deletion.NeedsLogin()) << "a certificate alone is destroyed without a login";
}

// Every case must give nullopt rather than a partial record. Only a text with the expected header,
// a token line, a known step and a final end line can be accepted.
TEST(JournalRecordTest, RefusesWhatIsNotAWholeJournal) {
    const std::string whole = FormatJournal(Replacing());
    // Stops just before the last "end", so the text is complete except for its closing line.
    const std::string cut = whole.substr(0, whole.rfind("end"));
    // Keeps the first line and its newline, so each hand-written case below differs from a valid
    // journal only in the line its name points at.
    const std::string header = whole.substr(0, whole.find('\n') + 1);
    struct Case {
        const char* what;
        std::string text;
    };
    // From these cases, an object line holds a role, a class, a count, a label field and a digest
    // count. That count must match the number of attribute and digest pairs that follow, and each
    // digest must be non-empty lowercase hexadecimal of even length.
    const Case cases[] = {
        {"empty", ""},
        {"cut before its end line", cut},
        {"cut in the middle of a line", whole.substr(0, whole.size() / 2)},
        {"another header", "keldar-cliente write journal 1" + whole.substr(whole.find('\n'))},
        {"no token line", header + "step storing\nend\n"},
        {"no step line", header + "token 41 - -\nend\n"},
        {"an unknown step", header + "token 41 - -\nstep folding\nend\n"},
        {"odd hexadecimal", header + "token 414 - -\nstep storing\nend\n"},
        {"upper-case hexadecimal", header + "token 4A - -\nstep storing\nend\n"},
        {"an unknown role", header + "token 41 - -\nstep storing\nobject 7 3 0 - 0\nend\n"},
        {"a negative count", header + "token 41 - -\nstep storing\nobject 0 3 -1 - 0\nend\n"},
        {"a short object line", header + "token 41 - -\nstep storing\nobject 0 3 0 -\nend\n"},
        {"a print shorter than it says", header + "token 41 - -\nstep storing\nobject 0 3 0 - 2 258 ab\nend\n"},
        {"a print longer than it says", header + "token 41 - -\nstep storing\nobject 0 3 0 - 0 258 ab\nend\n"},
        {"an empty digest", header + "token 41 - -\nstep storing\nobject 0 3 0 - 1 258 -\nend\n"},
        {"a negative nameless count", header + "token 41 - -\nstep storing\nnameless -2 1\nend\n"},
        {"a nameless count without its login", header + "token 41 - -\nstep storing\nnameless 2\nend\n"},
        {"an unknown line", header + "token 41 - -\nstep storing\nremark hello\nend\n"},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseJournal(c.text).has_value()) << c.what;
}

// A stored public key's print, from the template the import sends.
TEST(ObjectPrintTest, TellsTheSameObjectOneCutShortAndAnother) {
    const std::vector<std::uint8_t> id = {0xA1}, modulus = {0x00, 0xC3, 0x01}, otherModulus = {0xC3, 0x02};
    // The template always carries CKA_ID and the modulus. The label is added only when it is
    // non-empty, which is how the cases produce prints that lack a label.
    const auto print = [&](CK_OBJECT_CLASS objectClass, const std::string& label, const std::vector<std::uint8_t>& n) {
        AttributeTemplate object;
        if (!label.empty()) object.Text(CKA_LABEL, label);
        object.Binary(CKA_ID, id).Binary(CKA_MODULUS, n);
        return PrintOfTemplate(objectClass, object);
    };
    const ObjectPrint stored = print(CKO_PUBLIC_KEY, "Ana", modulus);
    ObjectPrint classless;  // a file the module made before it wrote the class
    const std::vector<std::uint8_t> strippedModulus = {0xC3, 0x01};
    struct Case {
        const char* what;
        ObjectPrint seen;
        Likeness expected;
    };
    // Compare returns Same when every value matches, treating a modulus with a leading zero byte
    // as equal to the stripped one. It returns Unfinished when the seen print only lacks
    // attributes. It returns Other as soon as the class or any present value differs, so an
    // unnamed print with another modulus is Other, not Unfinished.
    const Case cases[] = {
        {"the same values (the modulus without its leading zero)", print(CKO_PUBLIC_KEY, "Ana", strippedModulus),
         Likeness::Same},
        {"no label yet", print(CKO_PUBLIC_KEY, "", modulus), Likeness::Unfinished},
        {"no class nor anything else yet", classless, Likeness::Unfinished},
        {"another label", print(CKO_PUBLIC_KEY, "Bia", modulus), Likeness::Other},
        {"another key", print(CKO_PUBLIC_KEY, "Ana", otherModulus), Likeness::Other},
        {"another key, unnamed", print(CKO_PUBLIC_KEY, "", otherModulus), Likeness::Other},
        {"another class", print(CKO_PRIVATE_KEY, "Ana", modulus), Likeness::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(Compare(stored, c.seen), c.expected) << c.what;
    EXPECT_FALSE(stored.Nameless());
    EXPECT_TRUE(classless.Nameless());
    EXPECT_FALSE(print(CKO_PUBLIC_KEY, "", modulus).Nameless()) << "a CKA_ID names it";
}

// Dir sits two levels below the temporary directory and does not exist at first. Save must create
// it, and each test starts with no journal.
class WriteJournalTest : public ::testing::Test {
protected:
    std::string Dir() const { return m_dir.path() + "/data/keldar-cliente"; }
    testpki::TempDir m_dir;
};

// Each token gets its own file, named by JournalFileName from the token. Saving a second token
// must not disturb the first. When kModesMakePrivate holds, the directory must be 0700 and the
// file 0600. No .tmp file may remain after a successful Save.
TEST_F(WriteJournalTest, KeepsOneJournalPerTokenInAPrivateDirectory) {
    const WriteJournal journal(Dir());
    JournalRecord record = Replacing();
    ASSERT_TRUE(journal.Save(record));
    const std::string file = Dir() + "/" + JournalFileName(record.token);
    if (kModesMakePrivate) {
        EXPECT_EQ(ModeOf(Dir()), 0700u);
        EXPECT_EQ(ModeOf(file), 0600u);
    }
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    JournalRecord other = record;
    other.token.serial = "fedcba9876543210";
    other.step = JournalRecord::Step::Deleting;
    ASSERT_TRUE(journal.Save(other));
    JournalRecord read;
    // Load fills read and reports Pending when a complete journal exists for exactly this token.
    ASSERT_EQ(journal.Load(record.token, read), WriteJournal::Found::Pending);
    EXPECT_EQ(read, record);
    ASSERT_EQ(journal.Load(other.token, read), WriteJournal::Found::Pending);
    EXPECT_EQ(read, other);

    // The same serial number on a token of another make is another token.
    JournalToken lookalike = record.token;
    // Changing only the model leaves serial and maker the same, yet Load must find nothing. The
    // file name depends on more than the serial.
    lookalike.model = "Outro";
    EXPECT_EQ(journal.Load(lookalike, read), WriteJournal::Found::None);

    record.step = JournalRecord::Step::Storing;
    ASSERT_TRUE(journal.Save(record));  // a later step replaces the journal
    ASSERT_EQ(journal.Load(record.token, read), WriteJournal::Found::Pending);
    EXPECT_EQ(read.step, JournalRecord::Step::Storing);

    EXPECT_TRUE(journal.Remove(record.token));
    EXPECT_EQ(journal.Load(record.token, read), WriteJournal::Found::None);
    EXPECT_TRUE(journal.Remove(record.token)) << "nothing left to remove is not a failure";
    // Removing one token's journal leaves the other token's file in place.
    EXPECT_EQ(journal.Load(other.token, read), WriteJournal::Found::Pending);
}

// The directory already exists with every permission bit set, and a stale .tmp of the same journal
// holds junk. Save must still succeed, narrow the directory to 0700 where modes apply, and leave
// no .tmp behind.
TEST_F(WriteJournalTest, NarrowsAWideDirectoryAndReplacesALeftoverTemporaryFile) {
    fs::create_directories(Dir());
    fs::permissions(Dir(), fs::perms::all);
    const JournalRecord record = Replacing();
    const std::string file = Dir() + "/" + JournalFileName(record.token);
    std::ofstream(file + ".tmp") << "half a journal";
    ASSERT_TRUE(WriteJournal(Dir()).Save(record));
    if (kModesMakePrivate) {
        EXPECT_EQ(ModeOf(Dir()), 0700u);
    }
    JournalRecord read;
    EXPECT_EQ(WriteJournal(Dir()).Load(record.token, read), WriteJournal::Found::Pending);
    EXPECT_FALSE(fs::exists(file + ".tmp"));
}

// Either leftover name, plain .tmp or .tmp with a suffix, must be deleted by Load alone. Load
// still reports None, because no finished journal exists.
TEST_F(WriteJournalTest, TheNextLookRemovesWhatASaveCutShortLeft) {
    const JournalRecord record = Replacing();
    const std::string file = Dir() + "/" + JournalFileName(record.token);
    fs::create_directories(Dir());
    for (const std::string& left : {file + ".tmp", file + ".tmp-0123456789abcdef"}) {
        std::ofstream(left) << "half a journal";
        JournalRecord read;
        EXPECT_EQ(WriteJournal(Dir()).Load(record.token, read), WriteJournal::Found::None);
        EXPECT_FALSE(fs::exists(left)) << left;
    }
}

// A file cut to 40 characters is Unreadable, which differs from None, so callers can tell a broken
// journal from no journal.
TEST_F(WriteJournalTest, ABrokenFileIsUnreadableAndNothingIsPendingWhenOff) {
    const JournalRecord record = Replacing();
    fs::create_directories(Dir());
    const std::string file = Dir() + "/" + JournalFileName(record.token);
    std::ofstream(file) << FormatJournal(record).substr(0, 40);
    JournalRecord read;
    EXPECT_EQ(WriteJournal(Dir()).Load(record.token, read), WriteJournal::Found::Unreadable);

    // A default-constructed WriteJournal is disabled. Save and Remove report success, and Load
    // reports None even right after a Save.
    const WriteJournal off;
    EXPECT_FALSE(off.Enabled());
    EXPECT_TRUE(off.Save(record));
    EXPECT_EQ(off.Load(record.token, read), WriteJournal::Found::None);
    EXPECT_TRUE(off.Remove(record.token));
}

}  // namespace
