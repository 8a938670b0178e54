// SPDX-License-Identifier: Apache-2.0
// The certificate viewer's window: who the certificate belongs to and who issued it,
// whether it is valid now (coloured), serial and fingerprints ("Geral"); every attribute,
// the key and the extensions ("Detalhes"); the ICP-Brasil identity fields when the
// certificate has them ("ICP-Brasil"). All texts can be selected and copied. "Salvar..."
// writes the certificate to a DER or PEM file chosen in a file dialog owned by the viewer.
// The window is not modal: every other window stays usable while it is open. It never
// opens larger than the screen: names of any length wrap or scroll inside it.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <vector>

#include "CertificateSaving.h"
#include "x509/CertificateDetails.h"

class QFileDialog;
class QLabel;

namespace qtui {

class CertificateViewerWindow final : public QDialog {
    Q_OBJECT

public:
    // details: the decoding of der (details.ok is expected); picture: what heads the
    // window beside the names (none when null).
    CertificateViewerWindow(std::vector<std::uint8_t> der, const CertificateDetails& details, const QPixmap& picture);

protected:
    // Each time it is shown the window is fitted into the screen's available area.
    void showEvent(QShowEvent* event) override;
    // Hidden by anything but its own close (another program, the window system), it
    // finishes as if closed, so that whoever waits for the viewer goes on.
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* Heading(const CertificateDetails& details, const QPixmap& picture);
    QWidget* GeneralPage(const CertificateDetails& details);
    QWidget* DetailsPage(const CertificateDetails& details);
    QWidget* IcpPage(const CertificateDetails& details);

    void ChooseFileToSave();
    void FileChosen(const QString& path, const QString& filter);
    void Save(const certview::SaveTarget& target);
    void ShowSaveFailure(const QString& text);

    std::vector<std::uint8_t> m_der;
    QString m_suggestedName;
    QPointer<QFileDialog> m_saveDialog;
    QLabel* m_saveStatus = nullptr;
    bool m_finished = false;
};

}  // namespace qtui
