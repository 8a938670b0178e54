// SPDX-License-Identifier: Apache-2.0
// The client's own windows on the Qt backend (offscreen) with the scripted token library:
// the main window and the login dialog built from their templates, their keys, boxes
// opened without an owner leaving the main window usable, and a double-click view whose
// viewer stays open while the main window's buttons keep working.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "maindialog/MainDialog.h"
#include "platform/DialogTemplate.h"
#include "platform/Platform.h"
#include "platform/qt/Cp1252.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/FakeTokenLibrary.h"
#include "tests/support/TestPki.h"
#include "token/TokenLibrary.h"

namespace {

using namespace guitest;

// Drives the client's Qt windows offscreen against a scripted token library and checks them
// through widgets found by object name. The fixture installs a QtBackend and the fake library in
// SetUp. Start opens the main dialog through the backend and marks it to stay open. Each test then
// presses keys or clicks while a Script reacts to windows as they appear, typing into them or
// closing them. Helpers find visible message boxes by their text's start and viewers by object
// name, and CommandCalls narrows the fake library's call log to the calls a command made. TearDown
// releases any view worker before the backend is destroyed and the library unregistered.
const QString kLoginFailed = QStringLiteral("Erro, n\u00e3o foi poss\u00edvel fazer o login.");
const QString kSelectFirst = QStringLiteral("Erro, por favor selecione um certificado");
const QString kFormatQuestionStart = QStringLiteral("Voc\u00ea est\u00e1 prestes a Formatar");
const QString kDeleteQuestionStart = QStringLiteral("Voc\u00ea est\u00e1 prestes a excluir");
// Object name of the login dialog's widget, matched by FindVisible and by the key cases' opens
// field.
const QString kLoginDialog = QStringLiteral("dialog-140");
// Object name of every certificate viewer window; VisibleViewers counts the top-level widgets
// carrying it.
const QString kViewer = QStringLiteral("certificate-viewer");

// Returns the first visible top-level message box whose text begins with start, or null. Scanning
// top-levels finds boxes with or without an owner, and an empty start matches any visible box.
QMessageBox* FindBoxStarting(const QString& start) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text().startsWith(start)) return box;
    }
    return nullptr;
}

// Hidden or closed viewers are skipped, so an empty result means no viewer is on screen.
std::vector<QWidget*> VisibleViewers() {
    std::vector<QWidget*> viewers;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == kViewer) viewers.push_back(widget);
    }
    return viewers;
}

// Null while no login dialog is visible, so LoginControl then yields null as well.
QWidget* LoginDialog() { return FindVisible<QWidget>(kLoginDialog); }
template <class T = QWidget>
T* LoginControl(int id) {
    QWidget* dialog = LoginDialog();
    return dialog != nullptr ? dialog->findChild<T*>(QStringLiteral("control-%1").arg(id)) : nullptr;
}

// Every window of the template at its place with its text.
void ExpectBuiltFromTemplate(QWidget* window, int templateId) {
    // The template lookup is dereferenced unchecked, so templateId must name a template the
    // resources hold. Size and caption are compared after converting dialog units to pixels and
    // the caption from CP1252.
    const DialogTemplate& t = *FindDialogTemplate(templateId);
    EXPECT_EQ(window->size(), QSize(PixelsX(t.cx), PixelsY(t.cy)));
    EXPECT_EQ(window->windowTitle(), qtui::FromCp1252(t.caption));
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.id);
        // Controls with a negative id carry no id-based name and are found by their index instead,
        // e.g. the third control as "control-at-2".
        auto* widget = window->findChild<QWidget*>(c.id >= 0 ? QStringLiteral("control-%1").arg(c.id)
                                                             : QStringLiteral("control-at-%1").arg(i));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), ExpectedRect(c));
        // Only these four kinds show their template text as a label; other kinds are checked for
        // geometry alone, and a null template text is expected as an empty string.
        if (c.kind == ControlKind::PushButton || c.kind == ControlKind::CheckBox ||
            c.kind == ControlKind::RadioButton || c.kind == ControlKind::GroupBox) {
            EXPECT_EQ(TextOf(widget), qtui::FromCp1252(c.text != nullptr ? c.text : ""));
        }
    }
}

// Each test gets a fresh backend, a fake token holding one certificate and one public key with
// user PIN 1234, and a session reset to default settings.
class ClientWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = std::make_unique<QtBackend>(ClientResources());
        SetBackend(m_backend.get());
        // The expected tree entries, the PIN the tests type and the login results all depend on
        // these values.
        lib.token.certificates = {"Alice"};
        lib.token.publicKeys = {"Alice"};
        lib.token.userPin = "1234";
        SetTokenLibrary(&lib);
        // The session is reset only after the backend and library are installed, so start-up runs
        // against them.
        ResetClientSessionForStart(Settings{});
    }

    void TearDown() override {
        // A view worker still waiting for its viewer is let go before anything it uses goes.
        for (QWidget* viewer : VisibleViewers()) viewer->close();
        // The worker is released by closing its viewer just above; only once no view is busy may
        // the backend go.
        EXPECT_TRUE(WaitFor([] { return Session().viewBusy.load() == 0; }));
        // Spins the event loop briefly before the backend is destroyed.
        QTest::qWait(20);
        // The backend is destroyed before the global backend and library pointers are cleared.
        m_backend.reset();
        SetTokenLibrary(nullptr);
        SetBackend(nullptr);
        // Windows a failed script left open are closed, then deferred deletions are flushed so the
        // next test starts without stray top-levels.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) widget->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void Start() {
        // The handle kept in main is what Window and Control map back to widgets.
        main = m_backend->OpenDialogForTest(IDD_MAIN, MainDlgProc);
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
        // Closing the client's main window ends the process: a failing script leaves it.
        Window()->setProperty(kKeepOpen, true);
    }

    QWidget* Window() const { return m_backend->WidgetOf(main); }
    // Goes through GetDlgItem, so ids are those of the main template's controls.
    QWidget* Control(int id) const { return m_backend->WidgetOf(GetDlgItem(main, id)); }
    QTreeWidget* Tree() const { return qobject_cast<QTreeWidget*>(Control(IDC_TREE)); }
    // Assumes the status control is a QLineEdit; any other widget would make the cast null.
    QString Status() const { return qobject_cast<QLineEdit*>(Control(IDC_STATUS))->text(); }
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key goes to the main window's QWindow, so it reaches the focused widget there and
        // mnemonics and the default button apply.
        QTest::keyClick(Window()->windowHandle(), key, modifiers);
    }
    // Library calls other than the presence probe's and the rebuild's.
    std::vector<std::string> CommandCalls() const {
        std::vector<std::string> calls;
        // A kept call reads as its name, with ":" and the op appended when op is 0 or more, e.g.
        // "TokCommand:3". The probe is TokCommand with TOKCMD_GET_INFO, and the rebuild is any
        // name starting with "TokNext", tested by rfind at position 0.
        for (const FakeCall& call : lib.Calls()) {
            const bool probe = call.name == "TokCommand" && call.op == TOKCMD_GET_INFO;
            const bool rebuild = call.name.rfind("TokNext", 0) == 0;
            if (!probe && !rebuild) calls.push_back(call.name + (call.op >= 0 ? ":" + std::to_string(call.op) : ""));
        }
        return calls;
    }

    std::unique_ptr<QtBackend> m_backend;
    FakeTokenLibrary lib;
    // Null until Start opens the main dialog.
    HWND main = nullptr;
};

// ---- the main window -----------------------------------------------------------------------

TEST_F(ClientWindowTest, MainWindowBuildsFromItsTemplateAndShowsTheToken) {
    Start();
    ExpectBuiltFromTemplate(Window(), IDD_MAIN);
    // Before login the status and label fields show the token's label, taken from the fake
    // library.
    EXPECT_EQ(Status(), QStringLiteral("Keldar conectado no slot: 0"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(IDC_TOKEN_LABEL))->text().trimmed(), QStringLiteral("Keldar"));
    // Before login only these three buttons are enabled; import, delete and label changes wait for
    // a login.
    for (int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT}) EXPECT_TRUE(Control(id)->isEnabled()) << id;
    for (int id : {IDC_IMPORT_CER, IDC_IMPORT_PKCS12, IDC_DELETE, IDC_MODIFY_LABEL})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0), QStringLiteral("Alice"));
    // Being the default button is why Enter on the main window opens the login dialog in the key
    // tests.
    EXPECT_TRUE(qobject_cast<QPushButton*>(Control(IDC_CONFIGURE))->isDefault());
}

// One key case: the key and modifiers pressed on the main window, what must open, and the command
// calls expected.
struct MainKeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // What opens: the login dialog, a box whose text starts so, or nothing (empty).
    QString opens;
    std::vector<std::string> calls;  // the commands' library calls
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const MainKeyCase& c, std::ostream* out) { *out << c.name; }

class MainWindowKeyTest : public ClientWindowTest, public ::testing::WithParamInterface<MainKeyCase> {};

TEST_P(MainWindowKeyTest, KeysPressTheButtonsAPersonExpects) {
    const MainKeyCase& c = GetParam();
    Start();
    // Focus is put on the status field, away from any button, and the window must be active before
    // keys are sent.
    SetFocus(GetDlgItem(main, IDC_STATUS));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    // Drops the start-up calls so only the key's own calls are compared.
    lib.ClearCalls();

    // Looks the target up afresh on each call: the login dialog when opens is its object name,
    // otherwise a visible box whose text starts with opens.
    const auto opened = [&]() -> QWidget* {
        if (c.opens == kLoginDialog) return LoginDialog();
        return FindBoxStarting(c.opens);
    };
    bool seen = false;
    Script script;
    if (!c.opens.isEmpty()) {
        // Escape closes what opened: Cancel for the dialog, No for a question.
        script.When([&] { return opened() != nullptr; },
                    [&] {
                        seen = true;
                        QTest::keyClick(opened()->windowHandle(), Qt::Key_Escape);
                    });
    }
    Press(c.key, c.modifiers);
    if (c.opens.isEmpty()) {
        QTest::qWait(300);  // a mnemonic's click would come after a short animation
        EXPECT_EQ(LoginDialog(), nullptr);
        EXPECT_EQ(FindVisible<QMessageBox>(QString()), nullptr);
    } else {
        // Passes only once the script ran and the window it closed has gone again.
        ASSERT_TRUE(WaitFor([&] { return script.Finished() && opened() == nullptr; }));
        EXPECT_TRUE(seen);
    }
    // The main window must survive every key, Escape included.
    EXPECT_TRUE(Window()->isVisible());
    // Every case expects no calls: the dialog is cancelled, the question declined, or nothing
    // opens.
    EXPECT_EQ(CommandCalls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowKeyTest,
    ::testing::Values(MainKeyCase{"EnterPressesConfigurar", Qt::Key_Return, Qt::NoModifier, kLoginDialog, {}},
                      MainKeyCase{"EscapeDoesNothing", Qt::Key_Escape, Qt::NoModifier, QString(), {}},
                      MainKeyCase{"AltFPressesFormatar", Qt::Key_F, Qt::AltModifier, kFormatQuestionStart, {}},
                      MainKeyCase{"AltCPressesConfigurar", Qt::Key_C, Qt::AltModifier, kLoginDialog, {}},
                      MainKeyCase{"AltOnADisabledButtonDoesNothing", Qt::Key_I, Qt::AltModifier, QString(), {}}),
    CaseName<MainKeyCase>);

TEST_F(ClientWindowTest, AnOwnerlessBoxLeavesTheMainWindowsButtonsWorking) {
    // Clicking view with nothing selected opens a box; while it is up the format button is
    // clicked, and its question must appear beside the first box.
    Start();
    bool formatAsked = false;
    Script script;
    script
        .When([] { return FindBox(kSelectFirst) != nullptr; },
              [&] {
                  // The box has no parent, which is what leaves the main window's buttons
                  // clickable under it.
                  EXPECT_EQ(FindBox(kSelectFirst)->parent(), nullptr);
                  ClickThroughWindow(Control(IDC_FORMAT));
              })
        .When([] { return FindBoxStarting(kFormatQuestionStart) != nullptr; },
              [&] {
                  formatAsked = true;
                  EXPECT_NE(FindBox(kSelectFirst), nullptr) << "the first box is still open";
                  // No declines the format question, so nothing reaches the token.
                  FindBoxStarting(kFormatQuestionStart)->button(QMessageBox::No)->click();
              })
        .When([] { return FindBoxStarting(kFormatQuestionStart) == nullptr; },
              [] { FindBox(kSelectFirst)->button(QMessageBox::Ok)->click(); });
    // Nothing chosen in the tree: the view button answers with a box.
    ClickThroughWindow(Control(IDC_VIEW));
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && FindBox(kSelectFirst) == nullptr; }));
    EXPECT_TRUE(formatAsked);
    EXPECT_EQ(CommandCalls(), std::vector<std::string>{}) << "the format question was declined";
    // Formatar stays enabled after the declined question.
    EXPECT_TRUE(Control(IDC_FORMAT)->isEnabled());
}

// ---- the login dialog ----------------------------------------------------------------------

TEST_F(ClientWindowTest, LoginDialogBuildsFromItsTemplateTakesTenCharactersAndEscapeCancels) {
    Start();
    Script script;
    script.When([] { return LoginDialog() != nullptr; },
                [&] {
                    QWidget* dialog = LoginDialog();
                    ExpectBuiltFromTemplate(dialog, IDD_LOGIN);
                    // Initial state: user role chosen, the other role disabled, change-PIN
                    // unticked and both new-PIN fields disabled.
                    EXPECT_TRUE(LoginControl<QRadioButton>(IDC_USER)->isChecked());
                    EXPECT_FALSE(LoginControl<QRadioButton>(IDC_SO)->isEnabled());
                    EXPECT_FALSE(LoginControl<QCheckBox>(IDC_CHANGE_PIN)->isChecked());
                    EXPECT_FALSE(LoginControl(IDC_NEW_PIN)->isEnabled());
                    EXPECT_FALSE(LoginControl(IDC_CONFIRM_PIN)->isEnabled());
                    // The new-PIN fields take input once the box is ticked.
                    ClickThroughWindow(LoginControl(IDC_CHANGE_PIN));
                    for (int id : {IDC_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN}) {
                        auto* field = LoginControl<QLineEdit>(id);
                        EXPECT_TRUE(field->isEnabled()) << id;
                        EXPECT_EQ(field->echoMode(), QLineEdit::Password) << id;
                        field->setFocus();
                        // Fifteen characters are typed into each field and only the first ten,
                        // "1234567890", must remain, so each field holds at most ten; all three
                        // also hide their input.
                        QTest::keyClicks(field, QStringLiteral("123456789012345"));
                        EXPECT_EQ(field->text(), QStringLiteral("1234567890")) << id;
                    }
                    // Escape on the dialog's window cancels it without touching the token.
                    QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
                });
    ClickThroughWindow(Control(IDC_CONFIGURE));
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && LoginDialog() == nullptr; }));
    EXPECT_EQ(CommandCalls(), std::vector<std::string>{}) << "Escape sends nothing to the token";
    // Cancelling leaves the logged-out state, so Configurar stays enabled.
    EXPECT_TRUE(Control(IDC_CONFIGURE)->isEnabled());
}

TEST_F(ClientWindowTest, EnterInTheLoginDialogPressesOk) {
    Start();
    Script script;
    script.When([] { return LoginDialog() != nullptr; },
                [] {
                    // The typed PIN matches the fake token's user PIN, so the login succeeds.
                    QTest::keyClicks(LoginControl(IDC_PIN), QStringLiteral("1234"));
                    QTest::keyClick(LoginDialog()->windowHandle(), Qt::Key_Return);
                });
    // Focus is moved off Configurar, so Enter opens the dialog only as the default button's press.
    SetFocus(GetDlgItem(main, IDC_STATUS));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && LoginDialog() == nullptr; }));
    // Exactly one login call, whose first argument is the typed PIN.
    const std::vector<FakeCall> logins = lib.CallsOf("TokCommand", TOKCMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].args.at(0), "1234");
    EXPECT_EQ(Status(), QStringLiteral("Keldar autenticado..."));
    // After a good login Configurar is disabled and the four commands needing a login become
    // enabled.
    EXPECT_FALSE(Control(IDC_CONFIGURE)->isEnabled());
    for (int id : {IDC_IMPORT_CER, IDC_IMPORT_PKCS12, IDC_DELETE, IDC_MODIFY_LABEL})
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
}

// Keys only: the first Enter on the main window opens the login, and a PIN typed as soon
// as the dialog opens goes into its PIN field, so the next Enter logs in with it.
TEST_F(ClientWindowTest, APinTypedAsSoonAsTheLoginDialogOpensGoesIntoThePinField) {
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    // Right after Start the focus sits on Configurar.
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_CONFIGURE));
    Script script;
    // The script waits until the dialog is also the active window, so key events sent to it reach
    // its focused widget.
    script.When([] { return LoginDialog() != nullptr && QApplication::activeWindow() == LoginDialog(); },
                [] {
                    // The PIN field must already hold focus when the dialog opens.
                    EXPECT_EQ(QApplication::focusWidget(), LoginControl(IDC_PIN));
                    QWindow* dialog = LoginDialog()->windowHandle();
                    // Keys go to the dialog's window, not the field, so they land in the PIN field
                    // only through its focus.
                    for (const char key : {'1', '2', '3', '4'}) QTest::keyClick(dialog, key);
                    QTest::keyClick(dialog, Qt::Key_Return);
                });
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && LoginDialog() == nullptr; }));
    const std::vector<FakeCall> logins = lib.CallsOf("TokCommand", TOKCMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].args.at(0), "1234");
}

TEST_F(ClientWindowTest, TheWrongPinBoxOfTheLoginDialogLeavesTheMainWindowUsable) {
    Start();
    bool viewAnswered = false;
    Script script;
    script
        .When([] { return LoginDialog() != nullptr; },
              [] {
                  // 9999 differs from the token's PIN 1234, so the login is refused and the
                  // failure box opens.
                  QTest::keyClicks(LoginControl(IDC_PIN), QStringLiteral("9999"));
                  QTest::keyClick(LoginDialog()->windowHandle(), Qt::Key_Return);
              })
        .When([] { return FindBox(kLoginFailed) != nullptr; },
              [&] {
                  EXPECT_EQ(FindBox(kLoginFailed)->parent(), nullptr);
                  // With the failure box still open, the view button on the main window is
                  // clicked.
                  ClickThroughWindow(Control(IDC_VIEW));
              })
        .When([] { return FindBox(kSelectFirst) != nullptr; },
              [&] {
                  viewAnswered = true;
                  EXPECT_NE(FindBox(kLoginFailed), nullptr) << "the login's box is still open";
                  FindBox(kSelectFirst)->button(QMessageBox::Ok)->click();
              })
        .When([] { return FindBox(kSelectFirst) == nullptr; },
              [] { FindBox(kLoginFailed)->button(QMessageBox::Ok)->click(); })
        .When([] { return FindBox(kLoginFailed) == nullptr && LoginDialog() != nullptr; },
              [] {
                  // The dialog stays open after a refused PIN, with the PIN typed.
                  EXPECT_EQ(LoginControl<QLineEdit>(IDC_PIN)->text(), QStringLiteral("9999"));
                  QTest::keyClick(LoginDialog()->windowHandle(), Qt::Key_Escape);
              });
    ClickThroughWindow(Control(IDC_CONFIGURE));
    ASSERT_TRUE(WaitFor([&] { return script.Finished() && LoginDialog() == nullptr; }));
    EXPECT_TRUE(viewAnswered);
    // The refused PIN was sent once; the Escape that follows sends nothing.
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_LOGIN), 1);
    EXPECT_TRUE(Control(IDC_CONFIGURE)->isEnabled());
    // Still logged out, so import stays disabled.
    EXPECT_FALSE(Control(IDC_IMPORT_CER)->isEnabled());
}

// ---- choosing with the keys ------------------------------------------------------------------

// Click "Alice", move to "Bruno" with the arrow key: the highlighted entry is the one deleted.
TEST_F(ClientWindowTest, DeleteActsOnTheEntryTheArrowKeyMovedTo) {
    // With these two certificates and no public keys the tree is expected to hold two entries
    // after login.
    lib.token.certificates = {"Alice", "Bruno"};
    lib.token.publicKeys = {};
    Start();
    {
        // The login runs in its own scope, so its Script is gone before the later steps run.
        Script login;
        login.When([] { return LoginDialog() != nullptr; },
                   [] {
                       QTest::keyClicks(LoginControl(IDC_PIN), QStringLiteral("1234"));
                       QTest::keyClick(LoginDialog()->windowHandle(), Qt::Key_Return);
                   });
        ClickThroughWindow(Control(IDC_CONFIGURE));
        ASSERT_TRUE(WaitFor([&] { return login.Finished() && LoginDialog() == nullptr; }));
    }
    QTreeWidget* tree = Tree();
    // The rebuild after login fills the tree, so the test waits for it to be enabled and hold both
    // entries.
    ASSERT_TRUE(WaitFor([&] { return tree->isEnabled() && tree->topLevelItemCount() == 2; }));
    Window()->activateWindow();  // the login dialog had it
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    // Clicking the first entry's centre selects it and gives the tree focus, which the arrow key
    // needs.
    ClickThroughWindow(tree->viewport(), tree->visualItemRect(tree->topLevelItem(0)).center());
    ASSERT_STREQ(Session().selectedLabel, "Alice");
    ASSERT_TRUE(tree->hasFocus());

    Press(Qt::Key_Down);
    // The session's selected label follows the arrow key at once, checked without waiting.
    EXPECT_STREQ(Session().selectedLabel, "Bruno");
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tree->selectedItems().front()->text(0), QStringLiteral("Bruno"));

    // Cleared so the deletion list holds only the delete command's call.
    lib.ClearCalls();
    Script answer;
    // Yes confirms the deletion question.
    answer.When([] { return FindBoxStarting(kDeleteQuestionStart) != nullptr; },
                [] { FindBoxStarting(kDeleteQuestionStart)->button(QMessageBox::Yes)->click(); });
    ClickThroughWindow(Control(IDC_DELETE));
    ASSERT_TRUE(WaitFor([&] { return answer.Finished() && FindBoxStarting(kDeleteQuestionStart) == nullptr; }));
    const std::vector<FakeCall> deletions = lib.CallsOf("TokDeleteCertificate");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].args.at(0), "Bruno");
    // After the deletion the tree is rebuilt with the remaining entry.
    ASSERT_TRUE(WaitFor([&] { return tree->topLevelItemCount() == 1; }));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Alice"));
}

// ---- a double-click view ---------------------------------------------------------------------

TEST_F(ClientWindowTest, DoubleClickViewKeepsTheMainWindowWorkingAndRefreshesWhenClosed) {
    // Shared with the view worker, which may outlive this body when an assertion fails.
    struct Views {
        // DER bytes of a generated certificate that each view hands to the viewer.
        testpki::Bytes der = testpki::MakeCertificate({.commonName = "Alice"}).der;
        // shown counts views started; answered holds the viewer's result and starts at -1, so a
        // view that never returned stays apart from a result of 0.
        std::atomic<int> shown{0};
        std::atomic<int> answered{-1};
    };
    // The callback captures the shared pointer by value, so this state lives as long as the
    // library's callback; shown and answered are references into it.
    const auto views = std::make_shared<Views>();
    std::atomic<int>& shown = views->shown;
    std::atomic<int>& answered = views->answered;
    // The library's view hands the certificate to the platform's viewer, as the PKCS#11
    // library does: from the worker for a double click, from the GUI thread for the button.
    lib.onView = [views](const std::string&) {
        // The count rises before the viewer shows, so it records a view still in progress.
        ++views->shown;
        views->answered = ShowCertificateViewer(views->der.data(), views->der.size());
    };
    Start();
    // The first probe tick enables the tree.
    ASSERT_TRUE(WaitFor([&] { return Tree()->isEnabled(); }));
    QTreeWidget* tree = Tree();
    // Centre of the first entry in viewport coordinates; mapTo converts it for the double click
    // sent to the main window.
    const QPoint onAlice = tree->visualItemRect(tree->topLevelItem(0)).center();
    ClickThroughWindow(tree->viewport(), onAlice);
    ASSERT_STREQ(Session().selectedLabel, "Alice");

    QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       tree->viewport()->mapTo(Window(), onAlice));
    ASSERT_TRUE(WaitFor([] { return VisibleViewers().size() == 1; }));
    // The viewer opened for the double click, kept to tell it apart from the button's viewer
    // later.
    QWidget* workersViewer = VisibleViewers().front();
    EXPECT_EQ(workersViewer->windowTitle(), QStringLiteral("Certificado \u2014 Alice"));
    EXPECT_EQ(Status(), QStringLiteral("Lendo certificado do Keldar, aguarde..."));
    EXPECT_EQ(Session().viewBusy.load(), 1) << "the worker waits in the library's view";

    // "&Formatar" still answers: its first question, declined.
    bool formatAsked = false;
    {
        // Scoped so this Script is gone before the next step.
        Script script;
        script.When([] { return FindBoxStarting(kFormatQuestionStart) != nullptr; },
                    [&] {
                        formatAsked = true;
                        FindBoxStarting(kFormatQuestionStart)->button(QMessageBox::No)->click();
                    });
        ClickThroughWindow(Control(IDC_FORMAT));
        ASSERT_TRUE(WaitFor([&] { return script.Finished() && FindBoxStarting(kFormatQuestionStart) == nullptr; }));
    }
    EXPECT_TRUE(formatAsked);

    // "&Ver detalhes" still answers: a second viewer, on the GUI thread, beside the first.
    lib.ClearCalls();
    {
        Script script;
        // When the second viewer shows, every viewer but the worker's is closed, leaving one.
        script.When([] { return VisibleViewers().size() == 2; },
                    [&] {
                        for (QWidget* viewer : VisibleViewers()) {
                            if (viewer != workersViewer) viewer->close();
                        }
                    });
        ClickThroughWindow(Control(IDC_VIEW));
        ASSERT_TRUE(WaitFor([&] { return script.Finished() && VisibleViewers().size() == 1; }));
    }
    // Two views ran: the worker's, still open, and the button's, whose viewer call returned 0 once
    // its window closed.
    EXPECT_EQ(shown.load(), 2);
    EXPECT_EQ(answered.load(), 0);
    // The button's view makes one library view call and ends with one probe; the selection is
    // cleared, while the worker still counts as busy.
    EXPECT_EQ(CommandCalls(), std::vector<std::string>{"TokViewCertificate"});
    EXPECT_EQ(lib.CountOf("TokCommand", TOKCMD_GET_INFO), 1) << "the view button ends with a probe";
    EXPECT_STREQ(Session().selectedLabel, "");
    EXPECT_EQ(Session().viewBusy.load(), 1);

    // Closing the worker's viewer ends its view: a probe and a rebuild follow.
    lib.ClearCalls();
    // Closing the worker's viewer lets its view return; the wait ends once a rebuild call appears.
    workersViewer->close();
    ASSERT_TRUE(WaitFor([&] { return lib.CountOf("TokNextCertificate") > 0; }));
    EXPECT_EQ(Session().viewBusy.load(), 0);
    const std::vector<std::string> names = lib.CallNames();
    ASSERT_FALSE(names.empty());
    // The first call after clearing must read "TokCommand:0", the probe, ahead of the rebuild's
    // calls.
    EXPECT_EQ(names.front(), "TokCommand:0") << "probe, then rebuild";
    EXPECT_EQ(answered.load(), 0);
    EXPECT_TRUE(VisibleViewers().empty());
    // The status line returns to its connected text once the worker's view ends.
    EXPECT_EQ(Status(), QStringLiteral("Keldar conectado no slot: 0"));
}

// A viewer hidden or destroyed by someone else (another program, the window system) ends
// the view as a close does: the status line and the probe come back, and no error is shown.
struct ViewerGone {
    // what names the case in output and test names; end removes the viewer without closing it.
    const char* what;
    void (*end)(QWidget* viewer);
};

void PrintTo(const ViewerGone& gone, std::ostream* out) { *out << gone.what; }

class ViewerGoneTest : public ClientWindowTest, public ::testing::WithParamInterface<ViewerGone> {};

TEST_P(ViewerGoneTest, TheViewEndsWhenItsWindowGoesWithoutBeingClosed) {
    // Shared with the worker through the callback's pointer, as in the double-click test.
    struct Views {
        testpki::Bytes der = testpki::MakeCertificate({.commonName = "Alice"}).der;
        std::atomic<int> answered{-1};
    };
    const auto views = std::make_shared<Views>();
    lib.onView = [views](const std::string&) {
        views->answered = ShowCertificateViewer(views->der.data(), views->der.size());
    };
    Start();
    ASSERT_TRUE(WaitFor([&] { return Tree()->isEnabled(); }));
    QTreeWidget* tree = Tree();
    const QPoint onAlice = tree->visualItemRect(tree->topLevelItem(0)).center();
    ClickThroughWindow(tree->viewport(), onAlice);
    QTest::mouseDClick(Window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       tree->viewport()->mapTo(Window(), onAlice));
    ASSERT_TRUE(WaitFor([] { return VisibleViewers().size() == 1; }));
    ASSERT_EQ(Status(), QStringLiteral("Lendo certificado do Keldar, aguarde..."));
    lib.ClearCalls();

    // Ends the one visible viewer the way the case chooses.
    GetParam().end(VisibleViewers().front());
    // A rebuild call shows the view ended and the main window took up its work again.
    ASSERT_TRUE(WaitFor([&] { return lib.CountOf("TokNextCertificate") > 0; })) << "no probe and rebuild";
    EXPECT_EQ(Session().viewBusy.load(), 0);
    EXPECT_EQ(views->answered.load(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Keldar conectado no slot: 0"));
    // No visible box starting with "Erro", the start that the error texts above share.
    EXPECT_EQ(FindBoxStarting(QStringLiteral("Erro")), nullptr);
    // The probe timer must exist and run again once the view has ended.
    const QTimer* probe = m_backend->FindTimer(main, ID_PROBE_TIMER);
    EXPECT_TRUE(probe != nullptr && probe->isActive()) << "the probe is armed again";
}

INSTANTIATE_TEST_SUITE_P(Ways, ViewerGoneTest,
                         ::testing::Values(ViewerGone{"hidden", [](QWidget* viewer) { viewer->hide(); }},
                                           ViewerGone{"destroyed", [](QWidget* viewer) { delete viewer; }}),
                         [](const ::testing::TestParamInfo<ViewerGone>& tested) {
                             // Test names come from what, giving one case "hidden" and one
                             // "destroyed".
                             return std::string(tested.param.what);
                         });

}  // namespace

namespace {

// Closing the window ends the process with code 1, even while logged in.
TEST_F(ClientWindowTest, TheCloseBoxEndsTheProcessWithCodeOne) {
    // The threadsafe style runs the statement in a freshly started child process rather than a
    // plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the child the keep-open mark is cleared and a PIN stored as if logged in; the close is
    // queued on the event loop and must end the process with code 1 during the wait, while
    // reaching _Exit(3) fails the expectation.
    EXPECT_EXIT(
        {
            Start();
            Window()->setProperty(kKeepOpen, false);
            CopyText(Session().pin, sizeof Session().pin, "1234");
            QTimer::singleShot(0, [this] { Window()->close(); });
            QTest::qWait(5000);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
