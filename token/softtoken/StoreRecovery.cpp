// SPDX-License-Identifier: Apache-2.0
// Checking and repairing the embedded store at start-up (StoreRecovery.h).
#include "token/softtoken/StoreRecovery.h"

#include <set>
#include <vector>

#include "token/os/DurableFiles.h"
#include "token/softtoken/LastGoodCopy.h"
#include "token/softtoken/StoreFileFormat.h"
#include "token/softtoken/StoreFiles.h"

namespace {

// kRestored is for a restore of the whole copy. kRepaired is for when only the named files were
// replaced, and kTokenFileRepaired is added to it when token.object was among them.
const char kRestored[] =
    "O token embutido estava danificado (uma opera\xE7\xE3o foi interrompida ou o disco ficou cheio) e foi "
    "restaurado a partir da \xFAltima c\xF3pia em bom estado. Confira os certificados do token.";
const char kRepaired[] =
    "O token embutido estava danificado (uma opera\xE7\xE3o foi interrompida ou o disco ficou cheio) e foi "
    "restaurado a partir da \xFAltima c\xF3pia em bom estado: s\xF3 os arquivos danificados foram substitu\xED"
    "dos, e o que foi gravado depois da c\xF3pia foi mantido. Confira os certificados do token.";
const char kTokenFileRepaired[] = " O PIN e o nome do token voltaram a ser os que valiam quando a c\xF3pia foi feita.";
// kNoCopy is used when no copy exists, and kRestoreFailed when a restore or repair fails. kKept is
// used when the person declines or no question can be asked. kNotRestored is put before the copy's
// refusal text. kFormattedSince and kUnreadable are the reasons given in the whole-copy question.
const char kNoCopy[] =
    "O token embutido est\xE1 danificado e n\xE3o h\xE1 c\xF3pia em bom estado para restaur\xE1-lo. "
    "Os arquivos do token foram mantidos como estavam.";
const char kRestoreFailed[] =
    "O token embutido est\xE1 danificado e n\xE3o foi poss\xEDvel restaur\xE1-lo a partir da \xFAltima c\xF3pia "
    "em bom estado. Os arquivos do token foram mantidos como estavam.";
const char kKept[] =
    "O token embutido est\xE1 danificado e n\xE3o foi restaurado. Os arquivos do token foram mantidos como "
    "estavam.";
const char kNotRestored[] =
    "O token embutido est\xE1 danificado e n\xE3o foi restaurado, e seus arquivos foram mantidos como "
    "estavam. ";
const char kFormattedSince[] =
    "O arquivo principal do token embutido est\xE1 danificado, e o token foi formatado depois da \xFAltima "
    "c\xF3pia em bom estado: s\xF3 a c\xF3pia inteira pode restaur\xE1-lo.";
const char kUnreadable[] =
    "O token embutido n\xE3o p\xF4"
    "de ser lido, embora seus arquivos pare\xE7"
    "am inteiros.";

// A copy another account could have written is not restored from.
StoreRecovery RefusedCopy(const std::string& refused) { return {false, false, kNotRestored + refused}; }

// The count takes the singular word only when it is 1: one discarded file gives "1 arquivo", three
// give "3 arquivos".
std::string WholeCopyQuestion(const char* why, std::size_t discarded) {
    return std::string(why) + " Restaurar a c\xF3pia inteira descarta o que foi gravado no token depois dela (" +
           std::to_string(discarded) + (discarded == 1 ? " arquivo" : " arquivos") +
           ").\n\nDeseja restaurar a c\xF3pia inteira? Se n\xE3o, os arquivos do token s\xE3o mantidos como est\xE3o.";
}

// Every damaged file among files (the store as listed, sorted); a file in vouched is
// known whole without reading it.
std::vector<std::string> DamagesAmong(const std::string& tokensDir, const std::vector<StoreFile>& files,
                                      const std::set<std::string>& vouched) {
    std::vector<std::string> damaged;
    std::string token;
    // Starting at true means the first switch, from the empty name to the first token directory,
    // reports nothing. At each later switch, a directory whose run held no token.object is
    // reported through its token.object path.
    bool tokenFileSeen = true;
    for (const StoreFile& file : files) {
        if (TokenDirectoryOf(file.relative) != token) {
            if (!tokenFileSeen) damaged.push_back(token + "/" + kTokenFileName);
            token = TokenDirectoryOf(file.relative);
            tokenFileSeen = false;
        }
        // This is computed before the vouched skip, so a vouched token.object still counts as
        // present.
        tokenFileSeen = tokenFileSeen || FileNameOf(file.relative) == kTokenFileName;
        if (vouched.count(file.relative) != 0) continue;
        std::string contents;
        // A file that cannot be read counts as damaged, just like one cut short.
        if (os::ReadWholeFile(tokensDir + "/" + file.relative, contents) != os::ReadResult::Ok ||
            !StoreFileComplete(FileNameOf(file.relative), contents))
            damaged.push_back(file.relative);
    }
    // The last directory's run has no following switch, so it is checked here. With no files at
    // all, the flag is still true and nothing is added.
    if (!tokenFileSeen) damaged.push_back(token + "/" + kTokenFileName);
    return damaged;
}

// A format makes the token a new key and removes every object: none of the objects the
// copy holds of the token is left, and objects the copy does not hold are there.
bool FormattedSince(const std::string& token, const std::vector<StoreFile>& files, const std::set<std::string>& held) {
    // Returns false as soon as any object file of this token is one the copy holds. Otherwise it
    // needs both a new object file and a held object of the token. Example: held {a/1.object} with
    // only a/2.object on disk gives true; with no object files on disk it gives false.
    bool newObjects = false;
    for (const StoreFile& file : files) {
        if (TokenDirectoryOf(file.relative) != token || !IsObjectFileName(FileNameOf(file.relative))) continue;
        if (held.count(file.relative) != 0) return false;
        newObjects = true;
    }
    bool heldObjects = false;
    for (const std::string& path : held)
        heldObjects = heldObjects || (TokenDirectoryOf(path) == token && IsObjectFileName(FileNameOf(path)));
    return newObjects && heldObjects;
}

// True when the directory of any of the given token files looks formatted since the copy.
bool FormattedSinceAny(const std::vector<std::string>& tokenFiles, const std::vector<StoreFile>& files,
                       const std::set<std::string>& held) {
    for (const std::string& path : tokenFiles) {
        if (FormattedSince(TokenDirectoryOf(path), files, held)) return true;
    }
    return false;
}

StoreRecovery RestoreWholeCopy(LastGoodCopy& copy) {
    // A copy another account could have written is refused before anything is restored from it.
    if (const std::string refused = copy.RefusedText(); !refused.empty()) return RefusedCopy(refused);
    std::string why;
    if (!copy.Restore(why)) return {false, false, kRestoreFailed};
    return {true, true, kRestored};
}

// The whole copy back, when it discards nothing or the person says so.
StoreRecovery AskForWholeCopy(LastGoodCopy& copy, const std::vector<StoreFile>& files, const char* why,
                              const StoreQuestion& ask) {
    // WrittenSince(files) counts what the whole copy would throw away. When that is zero, the copy
    // is restored without asking. When it is more than zero and there is no ask, the answer is no.
    const std::size_t discarded = copy.WrittenSince(files).size();
    if (discarded > 0 && (!ask || !ask(WholeCopyQuestion(why, discarded)))) return {false, false, kKept};
    return RestoreWholeCopy(copy);
}

StoreRecovery Repair(LastGoodCopy& copy, const std::vector<std::string>& paths) {
    std::string why;
    // Only the listed paths are taken back from the copy. Files written since the copy that are
    // not damaged stay as they are.
    if (!copy.Repair(paths, why)) return {false, false, kRestoreFailed};
    std::string message = kRepaired;
    for (const std::string& path : paths) {
        if (FileNameOf(path) == kTokenFileName) {
            message += kTokenFileRepaired;
            break;
        }
    }
    return {true, true, message};
}

std::vector<std::string> TokenFilesAmong(const std::vector<std::string>& paths) {
    std::vector<std::string> tokenFiles;
    for (const std::string& path : paths) {
        if (FileNameOf(path) == kTokenFileName) tokenFiles.push_back(path);
    }
    return tokenFiles;
}

}  // namespace

// A tokens directory that cannot be listed yields an empty list, the same as no damage.
std::vector<std::string> FindStoreDamages(const std::string& tokensDir) {
    std::vector<StoreFile> files;
    if (!ListStoreFiles(tokensDir, files)) return {};
    return DamagesAmong(tokensDir, files, {});
}

// Returns the first damaged path in sorted order, or an empty string.
std::string FindStoreDamage(const std::string& tokensDir) {
    const std::vector<std::string> damaged = FindStoreDamages(tokensDir);
    return damaged.empty() ? std::string() : damaged.front();
}

StoreRecovery RecoverEmbeddedStore(LastGoodCopy& copy, const StoreQuestion& ask) {
    // A restore of the whole copy that was cut short is finished: it was decided on.
    if (copy.RestoreUnfinished()) return RestoreWholeCopy(copy);
    // Files the copy holds as they are need not be read: only what was written since
    // the copy was taken can have been cut short.
    std::vector<StoreFile> files;
    if (!ListStoreFiles(copy.TokensDir(), files)) return {};
    // Vouched(files) names the files the copy holds as they are now. These are not read, so only
    // files written since the copy cost a read.
    const std::vector<std::string> damaged = DamagesAmong(copy.TokensDir(), files, copy.Vouched(files));
    if (damaged.empty()) return {};
    // A refused copy is reported before its absence or a repair is considered, so nothing is taken
    // from it.
    if (const std::string refused = copy.RefusedText(); !refused.empty()) return RefusedCopy(refused);
    if (!copy.Exists()) return {false, false, kNoCopy};
    // token.object holds the PIN blobs for the token's key, and a format gives the token a new
    // key. Putting back only the copy's token.object would not fit the objects written after the
    // format, so the whole copy is offered instead.
    if (FormattedSinceAny(TokenFilesAmong(damaged), files, copy.Held()))
        return AskForWholeCopy(copy, files, kFormattedSince, ask);
    return Repair(copy, damaged);
}

// ReloadRestoredStore calls this with wholeCopy false first, then true when the first call puts
// nothing back or SoftHSM2 still finds no token.
StoreRecovery RecoverUnreadableStore(LastGoodCopy& copy, const StoreQuestion& ask, bool wholeCopy) {
    if (const std::string refused = copy.RefusedText(); !refused.empty()) return RefusedCopy(refused);
    if (!copy.Exists()) return {false, false, kNoCopy};
    std::vector<StoreFile> files;
    if (!ListStoreFiles(copy.TokensDir(), files)) return {false, false, kRestoreFailed};
    if (wholeCopy) return AskForWholeCopy(copy, files, kUnreadable, ask);
    // The token file SoftHSM2 could not make a token of is one written since the copy.
    const std::vector<std::string> tokenFiles = TokenFilesAmong(copy.WrittenSince(files));
    if (tokenFiles.empty()) return {};
    if (FormattedSinceAny(tokenFiles, files, copy.Held())) return AskForWholeCopy(copy, files, kFormattedSince, ask);
    return Repair(copy, tokenFiles);
}
