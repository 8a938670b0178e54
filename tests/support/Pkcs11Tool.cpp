// SPDX-License-Identifier: Apache-2.0
// Running pkcs11-tool against a module and reading its object list.
#include "tests/support/Pkcs11Tool.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

// Strips spaces and tabs in front and spaces, tabs and carriage returns at the end; "  ID: 01\r"
// gives "ID: 01", and an all-blank line gives "".
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "  label:      name" -> "name" when the line holds that field.
bool Field(const std::string& line, const std::string& name, std::string& value) {
    const std::string trimmed = Trimmed(line);
    // rfind at position 0 is a prefix test on the trimmed line, and the colon is part of it:
    // "labels: x" does not match the name "label".
    if (trimmed.rfind(name + ":", 0) != 0) return false;
    value = Trimmed(trimmed.substr(name.size() + 1));
    // One pair of single quotes around the value is removed, so "'Teste'" gives "Teste"; a lone
    // quote is kept.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    return true;
}

}  // namespace

std::vector<ListedObject> ParseObjectList(const std::string& output) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"Certificate Object", "Certificate"},
        {"Public Key Object", "Public Key"},
        {"Private Key Object", "Private Key"},
        {"Data object", "Data"},
    };
    std::vector<ListedObject> objects;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        bool started = false;
        for (const auto& [prefix, kind] : kKinds) {
            // A header starts a new object only when it begins at column 0. No prefix in kKinds
            // begins another, so at most one matches a line.
            if (line.rfind(prefix, 0) != 0) continue;
            objects.push_back({kind, {}, {}, {}});
            started = true;
        }
        // Attribute lines must start with a space and go to the last object started. Headers,
        // blank lines, unindented lines and any line before the first header are skipped.
        if (started || objects.empty() || line.empty() || line[0] != ' ') continue;
        ListedObject& current = objects.back();
        std::string value;
        if (Field(line, "label", value)) current.label = value;
        if (Field(line, "ID", value)) {
            current.id = value;
            // Lower-cased so the id compares equal to KeyIdHex's output whatever case pkcs11-tool
            // prints.
            std::transform(current.id.begin(), current.id.end(), current.id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        if (Field(line, "Usage", value)) current.usage = value;
    }
    return objects;
}

ProgramResult Pkcs11Tool::Run(const std::vector<std::string>& arguments) const {
    // --module comes first, so every call goes to m_module, and the caller's arguments follow in
    // their order.
    std::vector<std::string> argv = {"pkcs11-tool", "--module", m_module};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

std::vector<ListedObject> Pkcs11Tool::ListObjects(const std::string& pin) const {
    std::vector<std::string> arguments = {"--list-objects"};
    // An empty PIN lists without --login.
    if (!pin.empty()) arguments.insert(arguments.end(), {"--login", "--pin", pin});
    return ParseObjectList(Run(arguments).output);
}

bool Pkcs11Tool::LoginWorks(const std::string& pin) const {
    // Only the exit status counts; the output is thrown away.
    return Run({"--login", "--pin", pin, "--list-objects"}).exitCode == 0;
}
