// SPDX-License-Identifier: Apache-2.0
#include "tests/support/ClientFixture.h"

#include "commands/Commands.h"
#include "tests/support/TreeEntryClick.h"
#include "token/TokenLibrary.h"

void ClientTest::SetUp() {
    SetBackend(&ui);
    SetTokenLibrary(&lib);
    ResetClientSessionForStart(settings);
}

void ClientTest::TearDown() {
    ui.WaitForWorkers();
    SetTokenLibrary(nullptr);
    SetBackend(nullptr);
}

HWND ClientTest::Start() {
    main = ui.OpenDialogForTest(IDD_MAIN, MainDlgProc);
    return main;
}

HWND ClientTest::StartLoggedIn(const std::string& pin) {
    lib.token.userPin = pin;
    Start();
    LogIn(pin);
    return main;
}

void ClientTest::LogIn(const std::string& pin) {
    ui.OnDialog(IDD_LOGIN, [this, pin](HWND dialog) {
        ui.Type(dialog, IDC_PIN, pin);
        ui.Click(dialog, IDC_LOGIN_OK);
    });
    ui.Click(main, IDC_CONFIGURE);
}

std::vector<std::string> ClientTest::TreeLines() {
    std::vector<std::string> lines;
    for (const headless::TreeEntry& e : TreeEntries()) lines.push_back(std::string(2 * e.depth, ' ') + e.text);
    return lines;
}

std::vector<headless::MessageBoxRecord> ClientTest::NewBoxes() {
    std::vector<headless::MessageBoxRecord> all = ui.MessageBoxes();
    std::vector<headless::MessageBoxRecord> fresh(all.begin() + static_cast<long>(m_boxesSeen), all.end());
    m_boxesSeen = all.size();
    return fresh;
}

void ClientTest::ClickEntry(const std::string& text) {
    if (!ClickTreeEntry(ui, Tree(), text)) ADD_FAILURE() << "no tree entry " << text;
}

std::vector<std::string> ClientTest::CallTrace() {
    std::vector<std::string> trace;
    std::string previous;
    for (const FakeCall& call : lib.Calls()) {
        std::string name = call.name;
        if (name == "TokCommand") {
            switch (call.op) {
                case TOKCMD_GET_INFO:
                    trace.push_back("probe");
                    break;
                case TOKCMD_INITIALIZE:
                    trace.push_back("initialize");
                    break;
                case TOKCMD_CHANGE_PIN:
                    trace.push_back("change-pin");
                    break;
                case TOKCMD_SET_LABEL:
                    trace.push_back("set-label");
                    break;
                case TOKCMD_LOGIN:
                    trace.push_back("login");
                    break;
                case TOKCMD_LOGOUT:
                    trace.push_back("logout");
                    break;
                default:
                    trace.push_back("TokCommand:" + std::to_string(call.op));
                    break;
            }
        } else if (name == "TokNextCertificate") {
            if (previous != name) trace.push_back("rebuild");
        } else if (name != "TokNextPublicKey" && name != "TokNextPrivateKey" && name != "TokCertificateDates") {
            // (The delete question's read of the dates changes nothing and is left out.)
            trace.push_back(name);
        }
        previous = name;
    }
    return trace;
}
