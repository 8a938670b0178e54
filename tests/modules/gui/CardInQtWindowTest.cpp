// SPDX-License-Identifier: Apache-2.0
// The virtual CAC card in the client's real window (the Qt backend, offscreen): the card
// is listed, and pulling it out shows the window's "no token" state at the next probe of
// the real timer; putting it back lists it again.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include "maindialog/MainDialog.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/gui/GuiSupport.h"
#include "tests/modules/stacks/Stacks.h"
#include "token/pkcs11/Pkcs11Library.h"

namespace {

using guitest::WaitFor;

class CardInQtWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal assertion here skips the test body, but gtest still runs TearDown, so TearDown
        // has to cope with a fixture that was only partly set up.
        ASSERT_TRUE(card.Start(error)) << error;
        m_backend = std::make_unique<QtBackend>(ClientResources());
        SetBackend(m_backend.get());
        Pkcs11Library::Options options;
        options.modulePath = card.ModulePath();
        // The library loads the stack's own module path, so the window talks to the same OpenSC
        // module the virtual card is inserted into.
        m_library = Pkcs11Library::Load(options, error);
        ASSERT_TRUE(m_library) << error;
        SetTokenLibrary(m_library.get());
        // The session is reset with default settings before the dialog opens, so each run starts
        // from the same state.
        ResetClientSessionForStart(Settings{});
        main = m_backend->OpenDialogForTest(IDD_MAIN, MainDlgProc);
        ASSERT_NE(main, nullptr);
        // The test waits until the dialog's top-level window is actually shown before anything
        // reads its controls.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Control(IDC_STATUS)->window()));
        Control(IDC_STATUS)->window()->setProperty(guitest::kKeepOpen, true);
    }

    // The probe timer is killed first, so no probe runs while the backend and the library are
    // being taken down. The library is unset before it is freed. The card stops last, after the
    // module is unloaded.
    void TearDown() override {
        KillTimer(main, ID_PROBE_TIMER);
        m_backend.reset();
        SetTokenLibrary(nullptr);
        SetBackend(nullptr);
        m_library.reset();
        // Deferred deletes are flushed so that widgets scheduled with deleteLater are destroyed
        // now, not in the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        card.Stop();
    }

    // Control maps a dialog item id to the Qt widget the backend created for it.
    QWidget* Control(int id) const { return m_backend->WidgetOf(GetDlgItem(main, id)); }
    QString Status() const { return qobject_cast<QLineEdit*>(Control(IDC_STATUS))->text(); }
    QTreeWidget* Tree() const { return qobject_cast<QTreeWidget*>(Control(IDC_TREE)); }
    // findItems without Qt::MatchRecursive searches only the top-level items of column 0, and the
    // text must match exactly.
    bool Lists(const QString& text) const { return !Tree()->findItems(text, Qt::MatchExactly).isEmpty(); }

    OpenScCacStack card;
    HWND main = nullptr;

private:
    std::unique_ptr<QtBackend> m_backend;
    std::unique_ptr<Pkcs11Library> m_library;
};

TEST_F(CardInQtWindow, TheCardIsListedGoesAwayWhenPulledOutAndComesBack) {
    const QString connected = QStringLiteral("Keldar conectado no slot: 0");
    const QString certificate = QStringLiteral("CAC ID Certificate");
    // The status is read without waiting, so the card must already be listed by the time the
    // dialog finishes opening.
    EXPECT_EQ(Status(), connected);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(IDC_TOKEN_LABEL))->text().trimmed(),
              QString::fromLatin1(OpenScCacStack::kHolder));
    EXPECT_TRUE(Lists(certificate));

    std::string error;
    ASSERT_TRUE(card.PullOut(error)) << error;
    // The window notices the removal only at a later probe, so this polls. On timeout, the last
    // status is printed.
    EXPECT_TRUE(WaitFor([&] { return Status() == QStringLiteral("Nenhum Keldar conectado"); }))
        << Status().toStdString();
    EXPECT_FALSE(Control(IDC_CONFIGURE)->isEnabled());

    ASSERT_TRUE(card.PutBack(error)) << error;
    // Both conditions must hold at the same poll, because the status and the tree may update at
    // different moments.
    EXPECT_TRUE(WaitFor([&] { return Status() == connected && Lists(certificate); })) << Status().toStdString();
}

}  // namespace
