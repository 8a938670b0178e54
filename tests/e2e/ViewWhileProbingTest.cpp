// SPDX-License-Identifier: Apache-2.0
// A double-click view on the embedded token while the main thread keeps probing and
// rebuilding: first while the view worker reads the certificate, then while the worker
// waits inside the library's view with the viewer open. Run under ThreadSanitizer as
// part of the e2e suite, it shows the worker and the main thread share the library safely.
#include <algorithm>
#include <string>
#include <vector>

#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "tests/e2e/EmbeddedTokenClient.h"

namespace {

using Lines = std::vector<std::string>;
using ViewWhileProbing = EmbeddedTokenClient;

const std::string kPub = " - Chave P\372blica";

Lines Sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

void ProbeAndRebuild(int times) {
    for (int i = 0; i < times; ++i) {
        ProbeToken();
        RefreshRepository();
    }
}

TEST_F(ViewWhileProbing, TheMainThreadProbesAndRebuildsWhileAViewIsOpen) {
    WriteIdentityWithTool("Maria", "01");
    WriteIdentityWithTool("Pedro", "02");
    Restart();
    const Lines tree = Sorted({"Maria", "  Maria" + kPub, "Pedro", "  Pedro" + kPub});
    ASSERT_EQ(Sorted(TreeLines()), tree);
    Idle();  // the first tick enables the tree
    ClickEntry("Pedro");
    ASSERT_STREQ(Session().selectedLabel, "Pedro");

    struct Seen {
        int busy = -1;
        Lines tree;
        std::string status;
    } whileOpen;
    ui->OnViewerOpen([&] {
        // The worker is inside TokViewCertificate, waiting for this viewer to close.
        ProbeAndRebuild(5);
        whileOpen.busy = Session().viewBusy.load();
        whileOpen.tree = Sorted(TreeLines());
        whileOpen.status = Status();
    });

    ui->DoubleClickTree(Session().hTree);
    // The worker reads the certificate from the token meanwhile.
    ProbeAndRebuild(5);
    ui->WaitForWorkers();
    ui->RunPending();

    EXPECT_EQ(whileOpen.busy, 1);
    EXPECT_EQ(whileOpen.tree, tree);
    EXPECT_EQ(whileOpen.status, "Keldar conectado no slot: 0");

    // The viewer showed Pedro's certificate, the one on the token.
    ASSERT_EQ(viewed.size(), 1u);
    const std::vector<CertificateDetails> shown = ui->ViewerDetailsShown();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0].ok) << shown[0].error;
    ASSERT_FALSE(shown[0].subject.empty());
    EXPECT_EQ(shown[0].subject[0].name, "CN");
    EXPECT_EQ(shown[0].subject[0].value, "Pedro");

    // Closed without a failure: no box, the worker gone, the window as before.
    EXPECT_TRUE(NewBoxTexts().empty());
    EXPECT_EQ(Session().viewBusy.load(), 0);
    EXPECT_EQ(Sorted(TreeLines()), tree);
    EXPECT_EQ(Status(), "Keldar conectado no slot: 0");
}

}  // namespace
