// SPDX-License-Identifier: Apache-2.0
// The journal's text form.
#include "token/pkcs11/JournalRecord.h"

#include <sstream>

#include "token/pkcs11/PaddedText.h"

namespace {

// ParseJournal rejects any text whose first line is not exactly this.
constexpr char kHeader[] = "keldar-cliente write journal 2";
// A journal without this line is treated as cut short and rejected.
constexpr char kEnd[] = "end";
// Stands for an empty byte string, so every field stays one nonblank token that the stream parser
// can split on spaces.
constexpr char kEmpty[] = "-";

// Writes two lowercase digits per byte, high nibble first: {0x0A, 0xFF} gives "0aff". No bytes
// gives "-".
std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    if (size == 0) return kEmpty;
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
std::string Hex(const std::string& text) {
    return Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Accepts only the lowercase digits Hex writes, so "0AFF" fails to parse.
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::vector<std::uint8_t>& out) {
    out.clear();
    if (hex == kEmpty) return true;
    // An empty or odd-length field cannot come from Hex and is refused. For example, "0af" fails,
    // while "0aff" gives {0x0A, 0xFF}.
    if (hex.empty() || hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = Nibble(hex[i]);
        const int low = Nibble(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

bool FromHex(const std::string& hex, std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!FromHex(hex, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

const char* StepName(JournalRecord::Step step) {
    switch (step) {
        case JournalRecord::Step::Storing:
            return "storing";
        case JournalRecord::Step::Replacing:
            return "replacing";
        case JournalRecord::Step::Deleting:
            return "deleting";
    }
    return "?";
}

// Matches the name against each StepName, so writing and reading share one spelling. The "?"
// fallback matches no step.
bool StepFrom(const std::string& name, JournalRecord::Step& step) {
    for (const auto candidate :
         {JournalRecord::Step::Storing, JournalRecord::Step::Replacing, JournalRecord::Step::Deleting}) {
        if (name != StepName(candidate)) continue;
        step = candidate;
        return true;
    }
    return false;
}

bool RoleFrom(int value, JournalObject::Role& role) {
    // Accepts only integers from 0 to Superseded's numeric value.
    if (value < 0 || value > static_cast<int>(JournalObject::Role::Superseded)) return false;
    role = static_cast<JournalObject::Role>(value);
    return true;
}

// Caps the count read from a line, so a damaged count cannot make the loop run on for long.
constexpr std::size_t kMaxPrinted = 64;  // far more attributes than any print has

// The print: how many attributes, then each one's type and digest.
bool ParsePrint(std::istringstream& line, ObjectPrint& print) {
    std::size_t count = 0;
    if (!(line >> count) || count > kMaxPrinted) return false;
    for (std::size_t i = 0; i < count; ++i) {
        CK_ATTRIBUTE_TYPE type = 0;
        std::string digest;
        std::vector<std::uint8_t> bytes;
        // Each digest must decode to at least one byte, so "-" is refused here.
        if (!(line >> type >> digest) || !FromHex(digest, bytes) || bytes.empty()) return false;
        print.digests.emplace_back(type, std::move(bytes));
    }
    return true;
}

bool ParseObject(std::istringstream& line, JournalObject& object) {
    int role = -1;
    std::string label, rest;
    if (!(line >> role >> object.objectClass >> object.before >> label)) return false;
    object.print.objectClass = object.objectClass;
    // The final read must fail, so any token after the print rejects the whole object line.
    return RoleFrom(role, object.role) && object.before >= 0 && FromHex(label, object.label) &&
           ParsePrint(line, object.print) && !(line >> rest);
}

}  // namespace

// Each fixed-width, padded field of the token info becomes a string through FromPadded.
JournalToken JournalTokenOf(const CK_TOKEN_INFO& info) {
    return {FromPadded(info.serialNumber, sizeof info.serialNumber),
            FromPadded(info.manufacturerID, sizeof info.manufacturerID), FromPadded(info.model, sizeof info.model)};
}

// Storing always needs the login. Other steps need it only when one of their objects is a private
// key.
bool JournalRecord::NeedsLogin() const {
    if (step == Step::Storing) return true;
    for (const JournalObject& object : objects) {
        if (object.objectClass == CKO_PRIVATE_KEY) return true;
    }
    return false;
}

std::string FormatJournal(const JournalRecord& record) {
    std::ostringstream out;
    out << kHeader << "\n"
        << "token " << Hex(record.token.serial) << " " << Hex(record.token.manufacturer) << " "
        << Hex(record.token.model) << "\n"
        << "step " << StepName(record.step) << "\n";
    // countedInLogin is written as 1 or 0, the only values the parser accepts.
    out << "nameless " << record.namelessBefore << " " << (record.countedInLogin ? 1 : 0) << "\n";
    for (const JournalObject& object : record.objects) {
        out << "object " << static_cast<int>(object.role) << " " << object.objectClass << " " << object.before << " "
            << Hex(object.label) << " " << object.print.digests.size();
        for (const auto& [type, digest] : object.print.digests) out << " " << type << " " << Hex(digest);
        out << "\n";
    }
    out << kEnd << "\n";
    return out.str();
}

// Lines after the header may come in any order, and a repeated token, step or nameless line
// overwrites the earlier one. Object lines are appended in file order. The end line succeeds only
// once a token and a step have been seen.
std::optional<JournalRecord> ParseJournal(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    JournalRecord record;
    bool haveToken = false, haveStep = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, a, b, c;
        fields >> kind;
        if (kind == kEnd) {
            if (!haveToken || !haveStep) return std::nullopt;
            return record;
        }
        // A known kind with missing fields fails its condition and falls through to the final
        // else, which rejects the journal.
        if (kind == "token" && fields >> a >> b >> c) {
            haveToken = FromHex(a, record.token.serial) && FromHex(b, record.token.manufacturer) &&
                        FromHex(c, record.token.model);
            if (!haveToken) return std::nullopt;
        } else if (kind == "step" && fields >> a) {
            haveStep = StepFrom(a, record.step);
            if (!haveStep) return std::nullopt;
        } else if (kind == "nameless") {
            int inLogin = -1;
            if (!(fields >> record.namelessBefore >> inLogin) || record.namelessBefore < 0 || inLogin < 0 ||
                inLogin > 1)
                return std::nullopt;
            record.countedInLogin = inLogin == 1;
        } else if (kind == "object") {
            JournalObject object;
            if (!ParseObject(fields, object)) return std::nullopt;
            record.objects.push_back(std::move(object));
        } else {
            return std::nullopt;
        }
    }
    // Reaching the end of the text without an end line means the file was cut.
    return std::nullopt;  // no end line: the file was cut
}

// The name depends only on the token's serial, written in the same hex as the journal.
std::string JournalFileName(const JournalToken& token) { return "write-journal-" + Hex(token.serial); }
