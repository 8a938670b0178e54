// SPDX-License-Identifier: Apache-2.0
// Helper programs in the Windows test run. The ones the tests call (pkcs11-tool, the
// openssl command, NSS's tools, softhsm2-util) are the Linux interop peers; none is built
// for Windows here, so a call reports that it could not run, and the tests that need
// them are left out of the Windows run (tests/windows/CMakeLists.txt).
#include "tests/support/Pkcs11ToolProcess.h"

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string&) {
    ProgramResult result;
    result.exitCode = -1;
    if (!argv.empty()) result.output = argv[0] + ": not part of the Windows test run";
    return result;
}
