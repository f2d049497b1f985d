// The texts the visible mode windows show for the engine's messages, apart
// from any toolkit so they can be tested as tables: error dialogs and
// notifications by error kind, questions, the register warning and the
// download's sizes, speed and time left. Every text comes from the language
// table.
//
// Threads: any (the language table serialises its lookups).
#pragma once

#include <cstdint>
#include <string>

#include "core/DialogService.h"
#include "description/FetchSize.h"

namespace kivora {

class ModeTexts {
  public:
    // The bare file name of an item text: after the last "\" and the last
    // "/", cut before the last "(", trailing blanks removed
    // ("C:\a\b.dll (copy)" -> "b.dll").
    static std::string ItemName(const std::string& itemText);

    // The full mode's error dialog for ERROR_ID (kind, lParam number, lParam
    // text); unknown kinds take the ERROR_UNKNOWN texts. A download's error
    // adds to the more text the `address` it tried and, from `number`, the
    // transfer's reason (TransferReason), each when known.
    static ErrorDialogText ErrorDialog(int64_t kind, int64_t number, const std::string& text,
                                       const std::string& address = {});
    // The words for a TransferReason; empty for REASON_UNKNOWN and anything
    // else unknown.
    static std::string Reason(int64_t reason);
    // How a rollback ended, for `app` that keeps `keptVersion`: every change
    // undone, or `failedSteps` of them left for the next start to retry.
    static std::string RollbackOutcome(const std::string& app, const std::string& keptVersion,
                                       int64_t failedSteps);
    // The silent mode's error text (tooltip and notification).
    static std::string SilentError(int64_t kind, int64_t number, const std::string& text);

    // The confirmation for QUESTION_ID q (QUESTION_DELETEFILE,
    // QUESTION_CLOSEAPP, QUESTION_REGISTERFILE) about `text`; `closeByUser` picks the wording for
    // CLOSEAPPLICATION "user". False for other questions (no dialog).
    static bool Question(int64_t question, const std::string& text, bool closeByUser,
                         ConfirmationText& out);

    // The full mode's warning after a failed registration of `itemText`.
    static MessageText RegisterWarning(const std::string& itemText);
    // The silent mode's notification text for the same.
    static std::string SilentRegisterWarning(const std::string& itemText);

    // A byte count in decimal units: whole kB below 1 MB (a started
    // kilobyte counts as one), else MB or GB with one decimal below 100
    // ("12.3 MB", "512 kB", "140 MB"); digits are cut, never rounded up, so a
    // file is not shown whole before its last byte.
    static std::string Size(int64_t bytes);
    // The check page's "Download size: 2.1 MB" for what the update will
    // fetch; empty when the check did not count it, nothing is fetched, or a
    // download's size is unknown (the count would be too low).
    static std::string DownloadSize(const FetchSize& fetch);
    // "6 s" below a minute, else whole minutes, each rounded up.
    static std::string Duration(int64_t seconds);
    // "12.3 MB of 40.0 MB — 5.1 MB/s — about 6 s left"; without a speed
    // (`bytesPerSecond` 0 or less) only the sizes.
    static std::string ByteProgress(int64_t done, int64_t total, double bytesPerSecond);
    // Megabytes from bytes, as the disk-space texts count them.
    static int64_t Megabytes(int64_t bytes) { return bytes < 0 ? 0 : bytes / 1048576; }
};

}  // namespace kivora
