// CTestCrashPoint: a test-only switch that ends the process with SIGKILL at a
// chosen point of an install or rollback, standing in for a kill -9 or a
// power cut. It does nothing unless the environment variable
// KIVORA_TEST_KILL_AFTER_STEP is set when the process starts:
//
//   N     the process ends right after its N-th journal append (counting
//         from 1: the journal's creation, each backup batch, the install and
//         commit marks, each record of a rollback);
//   N:K   the process ends after K entries of the extraction (or K actions
//         of the restore) that follow its N-th journal append.
//
// Threads: any.
#pragma once

namespace kivora {

class CTestCrashPoint {
  public:
    static constexpr const char* kVariable = "KIVORA_TEST_KILL_AFTER_STEP";

    // Called after every journal append.
    static void AfterJournalStep();
    // Called after every extracted archive entry and every restore action.
    static void AfterEntry();
};

}  // namespace kivora
