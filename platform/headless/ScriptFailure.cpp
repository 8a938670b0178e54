// SPDX-License-Identifier: Apache-2.0
// How the headless backend reports a mistake of the test's script (a dialog left open,
// a question nobody answered, a control touched from a worker): as a failure of the
// running GoogleTest test, which goes on.
#include <gtest/gtest.h>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

void ReportScriptFailure(const std::string& what) { ADD_FAILURE() << "headless backend: " << what; }

}  // namespace headless
