// The certificate viewer's window: for now it says that a certificate was received and
// how large it is, and reports when the user closes it.
#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>

namespace qtui {

// Whether the bytes hold exactly one DER X.509 certificate.
bool IsDerCertificate(const std::uint8_t* der, std::size_t length);

class CertificateViewerWindow final : public QWidget {
    Q_OBJECT

public:
    explicit CertificateViewerWindow(std::size_t length);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace qtui
