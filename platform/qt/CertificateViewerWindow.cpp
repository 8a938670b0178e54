// The certificate viewer's window.
#include "CertificateViewerWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace qtui {

bool IsDerCertificate(const std::uint8_t* der, std::size_t length) {
    if (der == nullptr || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return false;
    const unsigned char* cursor = der;
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)),
                                                                  &X509_free);
    return certificate != nullptr && cursor == der + length;
}

CertificateViewerWindow::CertificateViewerWindow(std::size_t length) : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("certificate-viewer"));
    setWindowTitle(QStringLiteral("Certificado"));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(QStringLiteral("Certificado recebido (%1 bytes).").arg(length), this);
    message->setObjectName(QStringLiteral("certificate-summary"));
    layout->addWidget(message);
    auto* close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("certificate-close"));
    close->setDefault(true);
    layout->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void CertificateViewerWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CertificateViewerWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit closed();
}

}  // namespace qtui
