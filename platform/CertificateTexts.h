// SPDX-License-Identifier: Apache-2.0
// What every backend's certificate viewer shows, made from a decoded certificate: the
// name it is known by, the rows of its pages ("Geral", "Detalhes", "ICP-Brasil"), the
// validity statement and its colours, and what saving it to a file needs (the two
// formats, the name suggested, the format a chosen name means, the texts that report
// the outcome). Texts are UTF-8; each backend only lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "x509/CertificateDetails.h"

namespace certview {

// What stands for a part the certificate does not have.
std::string AbsentText();

// The subject's (or issuer's) common name, or its whole one-line name when it has none.
std::string DisplayName(const std::vector<CertificateField>& attributes, const std::string& line);
// "Certificado — <name>".
std::string ViewerTitle(const CertificateDetails& details);
// "Emitido por: <issuer's name>", under the name at the top of the viewer.
std::string IssuerHeading(const CertificateDetails& details);
// One attribute a line: "Nome comum (CN): Fulano"; attributes without a known name
// keep the one the certificate gives.
std::string AttributeLines(const std::vector<CertificateField>& attributes);
// "RSA, 2048 bits", "EC (P-256), 256 bits".
std::string PublicKeyText(const CertificateDetails& details);
// One value a line, or AbsentText() for an empty list.
std::string ListLines(const std::vector<std::string>& values);
// Colon-separated hex cut into lines of bytesPerLine bytes (each line but the last ends
// with its colon).
std::string HexLines(const std::string& hex, int bytesPerLine = 16);
// The statement a person looks for first: the decoder's, and for a valid certificate
// until when ("Válido até ...").
std::string ValidityText(const CertificateDetails& details);

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
struct ValidityColours {
    Rgb text;
    Rgb background;
};
// Green for a certificate valid now, red for an expired one, amber for one not yet valid.
ValidityColours ColoursFor(CertificateValidity validity);

// One "name: value" row of a page. key names the row for the windows and their tests
// ("issued-to", "serial-number", ...); hex values read best in a fixed-pitch font.
struct ViewerRow {
    std::string key;
    std::string name;
    std::string value;
    bool fixedPitch = false;
};
std::vector<ViewerRow> GeneralRows(const CertificateDetails& details);
std::vector<ViewerRow> DetailsRows(const CertificateDetails& details);
// The ICP-Brasil identity fields; empty when the certificate has none (no such page).
std::vector<ViewerRow> IcpRows(const CertificateDetails& details);

// ---- saving ------------------------------------------------------------------------------

enum class CertificateFormat { Der, Pem };

// The file dialog's filters, DER first: "Certificado DER (*.cer *.der)", then PEM.
std::string SaveFilterName(CertificateFormat format);
// The patterns of a filter: "*.cer;*.der" or "*.pem;*.crt".
std::string SaveFilterPatterns(CertificateFormat format);

struct SaveTarget {
    std::string path;
    CertificateFormat format = CertificateFormat::Der;
};

// A name ending in one of the formats' own suffixes (.cer, .der / .pem, .crt) is saved in
// that format; any other name in the format of the chosen filter, and a name without a
// suffix gets that filter's first suffix. Either '/' or '\' separates folders.
SaveTarget ResolveSaveTarget(const std::string& chosenPath, CertificateFormat chosenFilter);

// A file name made from the certificate's name, ending in ".cer": characters that file
// systems refuse become '_', and a name that cannot serve is "certificado".
std::string SuggestedFileName(const CertificateDetails& details);
// The same file name with the suffix of the format chosen, when it carried one of ours
// of the other format; any other name as it is.
std::string WithFormatSuffix(const std::string& fileName, CertificateFormat format);

// The bytes of the file: the DER itself, or its PEM text; empty when it cannot be made.
std::vector<std::uint8_t> CertificateFileContent(const std::vector<std::uint8_t>& der, CertificateFormat format);

// Why a save failed, for the text that says so.
enum class SaveFailure { IsFolder, NoFolder, NotConverted, CannotCreate, WriteFailed, CannotReplace, Other };

// "Não foi possível salvar o certificado em “<path>”: <reason>." (path as the system
// writes it).
std::string SaveFailureText(const std::string& path, SaveFailure reason);
// When there is no memory to save.
std::string SaveOutOfMemoryText();
// "Certificado salvo em “<path>” (DER)."
std::string SavedText(const std::string& path, CertificateFormat format);
// "O arquivo “<path>” já existe. Deseja substituí-lo?"
std::string ReplaceQuestionText(const std::string& path);
// The caption of the file dialog and of the question: "Salvar certificado".
std::string SaveCaption();

}  // namespace certview
