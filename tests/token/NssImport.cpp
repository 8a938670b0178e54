// SPDX-License-Identifier: Apache-2.0
// pk12util into the test's token.
#include "tests/token/NssImport.h"

#include "tests/support/Pkcs11ToolProcess.h"
#include "tests/support/TestPki.h"

namespace {

::testing::AssertionResult Ran(const char* what, const ProgramResult& result) {
    // Only exit code 0 counts as success. Any other result fails with the step's name and the
    // program's captured output, so a failing test shows what the NSS tool printed.
    if (result.exitCode == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << result.output;
}

}  // namespace

::testing::AssertionResult ImportWithNss(const SoftHsmToken& token, const std::string& pkcs12Path,
                                         const std::string& password) {
    // The temporary directory holds the NSS database and the PIN file, and lives until all three
    // programs have run.
    const testpki::TempDir nss;
    const std::string database = "sql:" + nss.path();
    // pk12util reads the token's user PIN from this file through -k.
    const std::string pinFile = nss.Write("pin", testpki::ToBytes(token.TokenOptions().userPin + "\n"));
    // The order is required: the database must exist before modutil can add the module to it, and
    // the module must be added before pk12util can find the token by its label.
    auto made = Ran("certutil -N", RunProgram({"certutil", "-N", "-d", database, "--empty-password"}));
    if (!made) return made;
    // modutil asks for Enter before it changes a database a browser might hold.
    auto added = Ran("modutil -add", RunProgram({"modutil", "-dbdir", database, "-add", "keldar-test", "-libfile",
                                                 SoftHsmToken::ModulePath(), "-force"},
                                                "\n"));
    if (!added) return added;
    // -h names the target token by its label, -W gives the PKCS#12 file's password, and -k gives
    // the PIN file written above.
    return Ran("pk12util -i", RunProgram({"pk12util", "-i", pkcs12Path, "-d", database, "-h",
                                          token.TokenOptions().label, "-W", password, "-k", pinFile}));
}
