// The texts the visible mode windows show for the engine's messages, apart
// from any toolkit so they can be tested as tables: error dialogs and
// notifications by error kind, questions, the register warning and the
// tooltip's progress bars. Every text comes from the language table.
//
// Threads: any (the language table serialises its lookups).
#pragma once

#include <cstdint>
#include <string>

#include "core/DialogService.h"

namespace kivora {

class ModeTexts {
  public:
    // The bare file name of an item text: after the last "\" and the last
    // "/", cut before the last "(", trailing blanks removed
    // ("C:\a\b.dll (copy)" -> "b.dll").
    static std::string ItemName(const std::string& itemText);

    // The full mode's error dialog for ERROR_ID (kind, lParam number, lParam
    // text); unknown kinds take the ERROR_UNKNOWN texts.
    static ErrorDialogText ErrorDialog(int64_t kind, int64_t number, const std::string& text);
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

    // "[" + "||" per ten percent + two spaces for each ten missing + "]";
    // `percent` is clamped to 0..100.
    static std::string ProgressBar(int64_t percent);
    // Megabytes from bytes, as the disk-space texts count them.
    static int64_t Megabytes(int64_t bytes) { return bytes < 0 ? 0 : bytes / 1048576; }
};

}  // namespace kivora
