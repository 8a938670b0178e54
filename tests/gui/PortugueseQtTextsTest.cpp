// SPDX-License-Identifier: Apache-2.0
// Qt's own texts in Brazilian Portuguese while the Qt backend lives: the file dialog of
// the imports (its buttons, labels, tool tips and file list), and the picture of that
// dialog for the README.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/TestPki.h"

namespace {

using namespace guitest;

// A dialog procedure that handles nothing: it answers FALSE to every message, so the main window
// opens without any of the client's own logic.
INT_PTR SilentProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Strips every '&', so a mnemonic text such as "&Abrir" compares as "Abrir".
QString Plain(const QString& text) { return QString(text).remove(QLatin1Char('&')); }

class PortugueseQtTextsTest : public ::testing::Test {
protected:
    // Each test gets a fresh backend. Installing it with SetBackend is what routes the free
    // Windows-style calls, such as GetOpenFileNameA, to it.
    void SetUp() override {
        m_backend = std::make_unique<QtBackend>(ClientResources());
        SetBackend(m_backend.get());
    }
    // The backend goes first, and it is the backend that owns the translation. Leftover windows
    // are then closed and deferred deletions flushed, so the next test starts with no widgets left
    // over.
    void TearDown() override {
        m_backend.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) widget->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QtBackend> m_backend;
};

// What a person reads in the file dialog of "Importar (*.cer)". With
// KELDAR_FILE_DIALOG_PICTURE set to a path, the dialog's picture is written there
// (docs/file-dialog-pt.png is made so).
TEST_F(PortugueseQtTextsTest, FileDialogSpeaksPortuguese) {
    // Every expected text below is Brazilian Portuguese, so the process locale is checked before
    // anything else.
    EXPECT_EQ(QLocale().name(), QStringLiteral("pt_BR"));
    // The main window serves only as the owner of the file dialog.
    HWND main = m_backend->OpenDialogForTest(IDD_MAIN, SilentProc);
    ASSERT_NE(main, nullptr);
    // Two .cer files, so the file list has two rows to show and, for the picture, a second row to
    // select.
    testpki::TempDir directory;
    directory.Write("certificado.cer", testpki::ToBytes("a"));
    directory.Write("autoridade.cer", testpki::ToBytes("b"));
    char buffer[260] = "";
    OPENFILENAMEA record;
    record.lStructSize = sizeof record;
    record.hwndOwner = main;
    // The filter is description and pattern pairs, each ending in a NUL, with an empty string
    // closing the list.
    record.lpstrFilter = "Certificados (*.cer)\0*.cer\0\0";
    record.nFilterIndex = 1;
    record.lpstrFile = buffer;
    record.nMaxFile = sizeof buffer;
    record.lpstrInitialDir = directory.path().c_str();
    record.Flags = OFN_ALLOWMULTISELECT;

    // GetOpenFileNameA blocks in the dialog's own loop, so the checks run from this script inside
    // that loop.
    Script script;
    script.When([] { return FindVisible<QFileDialog>(QStringLiteral("file-open-dialog")) != nullptr; },
                [&] {
                    auto* files = FindVisible<QFileDialog>(QStringLiteral("file-open-dialog"));
                    auto* buttons = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                    ASSERT_NE(buttons, nullptr);
                    QStringList shown;
                    // The button texts are sorted, so their layout order does not matter to the
                    // comparison.
                    for (QAbstractButton* button : buttons->buttons()) shown << Plain(button->text());
                    shown.sort();
                    EXPECT_EQ(shown, QStringList({QStringLiteral("Abrir"), QStringLiteral("Cancelar")}));
                    // A missing label reads as "<missing>", which shows in the failure message
                    // instead of dereferencing nullptr.
                    const auto label = [files](const char* name) {
                        const auto* found = files->findChild<QLabel*>(QString::fromLatin1(name));
                        return found != nullptr ? Plain(found->text()) : QStringLiteral("<missing>");
                    };
                    EXPECT_EQ(label("lookInLabel"), QStringLiteral("Procurar em:"));
                    EXPECT_EQ(label("fileNameLabel"), QStringLiteral("Nome do arquivo:"));
                    EXPECT_EQ(label("fileTypeLabel"), QStringLiteral("Arquivos do tipo:"));
                    const auto* back = files->findChild<QToolButton*>(QStringLiteral("backButton"));
                    ASSERT_NE(back, nullptr);
                    EXPECT_EQ(back->toolTip(), QStringLiteral("Voltar"));
                    auto* list = files->findChild<QTreeView*>(QStringLiteral("treeView"));
                    ASSERT_NE(list, nullptr);
                    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nome"));
                    // The picture is taken only when the variable names a path; otherwise the
                    // dialog is just checked and closed.
                    const QByteArray target = qgetenv("KELDAR_FILE_DIALOG_PICTURE");
                    if (!target.isEmpty()) {
                        // The file list fills in from the event loop, so the picture waits until
                        // both files are listed.
                        EXPECT_TRUE(WaitFor([list] { return list->model()->rowCount(list->rootIndex()) == 2; }));
                        files->resize(760, 420);
                        list->header()->resizeSections(QHeaderView::ResizeToContents);
                        // Row 1 is selected, so the picture shows a highlighted file.
                        list->setCurrentIndex(list->model()->index(1, 0, list->rootIndex()));
                        EXPECT_TRUE(files->grab().save(QString::fromLocal8Bit(target), "PNG"));
                    }
                    // Rejecting ends the dialog's loop, so GetOpenFileNameA returns FALSE, as
                    // checked below.
                    files->reject();
                });
    EXPECT_FALSE(GetOpenFileNameA(&record));
    // Confirms that the step actually ran and did not time out.
    EXPECT_TRUE(script.Finished());
}

// The translation belongs to the backend: once it is gone, Qt speaks its own English.
TEST_F(PortugueseQtTextsTest, TextsLastAsLongAsTheBackend) {
    // The "QPlatformTheme" context is the one Qt's standard dialog buttons use. While the backend
    // exists it yields Portuguese, and after reset Qt's English source text comes back.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    m_backend.reset();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

}  // namespace
