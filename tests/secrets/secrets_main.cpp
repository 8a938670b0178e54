// SPDX-License-Identifier: Apache-2.0
// The secrets suite's entry: a QApplication (96 dpi, offscreen unless a platform is
// named) around GoogleTest, in an executable whose heap searches every freed block.
#include <QApplication>

#include <gtest/gtest.h>

#include "x509/CryptoMemory.h"

int main(int argc, char** argv) {
    // As the program does first: OpenSSL's frees are wiped (its PKCS#12 key derivation
    // frees a buffer of the password without cleansing it).
    if (!WipeOpenSslFrees()) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_Use96Dpi);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
