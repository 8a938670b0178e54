// SPDX-License-Identifier: Apache-2.0
// Paths and file errors of the importers.
#include "token/pkcs11/ImportFiles.h"

#include "token/TokenLibrary.h"
#include "token/os/FileSystem.h"
#include "x509/Windows1252.h"

namespace {

// Anything the inspection reports as other than Missing counts as existing, whatever its kind.
bool Exists(const std::string& path) { return os::Inspect(path, os::Links::Follow).kind != os::Kind::Missing; }

}  // namespace

std::string LocalPath(const std::string& windows1252) {
    // A path of plain ASCII reads the same in both encodings, so it comes back unchanged and the
    // file system is not consulted.
    if (!HasNonAscii(windows1252)) return windows1252;
    std::string utf8 = Windows1252ToUtf8(windows1252);
    // The raw bytes win only when the UTF-8 form is absent and the raw form exists. When neither
    // exists, the UTF-8 form is returned. For example, "café" with byte 0xE9 becomes C3 A9 unless
    // only the 0xE9 name is on disk.
    if (!Exists(utf8) && Exists(windows1252)) return windows1252;
    return utf8;
}

int ResultForFile(FileError error) {
    switch (error) {
        case FileError::None:
            return 0;
        case FileError::WrongPassword:
            return TOK_ERR_WRONG_PASSWORD;
        case FileError::Unsupported:
            return TOK_ERR_UNSUPPORTED;
        case FileError::Unreadable:
        case FileError::NotRegularFile:
        case FileError::TooLarge:
        case FileError::Empty:
        case FileError::NotCertificate:
        case FileError::Damaged:
            return TOK_ERR_BAD_FILE;
    }
    // Reached only by a value outside the listed enumerators; it is treated like any other
    // refusal.
    return TOK_ERR_BAD_FILE;
}

const char* DescribeFileError(FileError error) {
    switch (error) {
        case FileError::None:
            return "none";
        case FileError::Unreadable:
            return "file: unreadable";
        case FileError::NotRegularFile:
            return "file: not a regular file";
        case FileError::TooLarge:
            return "file: too large";
        case FileError::Empty:
            return "file: empty";
        case FileError::NotCertificate:
            return "file: not a certificate";
        case FileError::WrongPassword:
            return "file: wrong password";
        case FileError::Damaged:
            return "file: damaged";
        case FileError::Unsupported:
            return "file: unsupported key or algorithm";
    }
    // As above, a value outside the enumerators gets a generic text rather than no text.
    return "file: ?";
}
