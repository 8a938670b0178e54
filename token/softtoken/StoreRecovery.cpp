// SPDX-License-Identifier: Apache-2.0
// Checking and restoring the embedded store at start-up (StoreRecovery.h).
#include "token/softtoken/StoreRecovery.h"

#include <set>
#include <vector>

#include "token/os/DurableFiles.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreFileFormat.h"
#include "token/softtoken/StoreFiles.h"

namespace {

constexpr char kTokenFile[] = "token.object";

const char kRestored[] =
    "O token embutido estava danificado (uma opera\xE7\xE3o foi interrompida ou o disco ficou cheio) e foi "
    "restaurado a partir da \xFAltima c\xF3pia em bom estado. Confira os certificados do token.";
const char kNoCopy[] =
    "O token embutido est\xE1 danificado e n\xE3o h\xE1 c\xF3pia em bom estado para restaur\xE1-lo. "
    "Os arquivos do token foram mantidos como estavam.";
const char kRestoreFailed[] =
    "O token embutido est\xE1 danificado e n\xE3o foi poss\xEDvel restaur\xE1-lo a partir da \xFAltima c\xF3pia "
    "em bom estado. Os arquivos do token foram mantidos como estavam.";

// The first damaged file among files (the store as listed, sorted); a file in vouched is
// known whole without reading it.
std::string DamageAmong(const std::string& tokensDir, const std::vector<StoreFile>& files,
                        const std::set<std::string>& vouched) {
    std::string token;
    bool tokenFileSeen = true;
    for (const StoreFile& file : files) {
        if (TokenDirectoryOf(file.relative) != token) {
            if (!tokenFileSeen) return token + "/" + kTokenFile;
            token = TokenDirectoryOf(file.relative);
            tokenFileSeen = false;
        }
        tokenFileSeen = tokenFileSeen || FileNameOf(file.relative) == kTokenFile;
        if (vouched.count(file.relative) != 0) continue;
        std::string contents;
        if (os::ReadWholeFile(tokensDir + "/" + file.relative, contents) != os::ReadResult::Ok) return file.relative;
        if (!StoreFileComplete(FileNameOf(file.relative), contents)) return file.relative;
    }
    if (!tokenFileSeen) return token + "/" + kTokenFile;
    return {};
}

}  // namespace

std::string FindStoreDamage(const std::string& tokensDir) {
    std::vector<StoreFile> files;
    if (!ListStoreFiles(tokensDir, files)) return {};
    return DamageAmong(tokensDir, files, {});
}

StoreRecovery RecoverEmbeddedStore(LastGoodCopy& copy, bool damaged) {
    const bool unfinished = copy.RestoreUnfinished();
    if (!damaged && !unfinished) {
        // Files the copy holds as they are need not be read: only what was written since
        // the copy was taken can have been cut short.
        std::vector<StoreFile> files;
        if (!ListStoreFiles(copy.TokensDir(), files)) return {};
        if (DamageAmong(copy.TokensDir(), files, copy.Vouched(files)).empty()) return {};
    }
    if (!copy.Exists()) return {false, false, kNoCopy};
    std::string why;
    if (!copy.Restore(why)) return {false, false, kRestoreFailed};
    return {true, true, kRestored};
}
