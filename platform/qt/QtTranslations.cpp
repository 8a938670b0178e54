// SPDX-License-Identifier: Apache-2.0
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace qtui {

std::unique_ptr<QTranslator> InstallPortugueseQtTexts() {
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QLocale::setDefault(brazil);
    auto translator = std::make_unique<QTranslator>();
    // qtbase_pt_BR.qm: the texts of Qt's core, GUI and widget modules.
    if (!translator->load(brazil, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return nullptr;
    }
    if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
    return translator;
}

}  // namespace qtui
