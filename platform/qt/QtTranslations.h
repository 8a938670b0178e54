// SPDX-License-Identifier: Apache-2.0
// Qt's own texts (the file dialogs' labels and buttons, standard buttons, the edit
// fields' context menus) in Brazilian Portuguese, like every text of the client.
#pragma once

#include <QTranslator>

#include <memory>

namespace qtui {

// Makes Brazilian Portuguese the application's default locale and installs Qt's pt_BR
// translation from Qt's translations directory. The translation stays installed while
// the translator lives. Null when the file is missing or cannot be read: Qt's texts
// then stay in English and nothing else changes.
std::unique_ptr<QTranslator> InstallPortugueseQtTexts();

}  // namespace qtui
