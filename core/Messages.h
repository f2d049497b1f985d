// The one table of message numbers, command codes, question numbers, task
// numbers and error kinds shared by every thread and window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Message.h"

namespace kivora {

// Thread and window messages (WM_QUIT lives with the message type).
inline constexpr uint32_t ERROR_ID = 0x8002;
inline constexpr uint32_t TASKSTARTED_ID = 0x8003;
inline constexpr uint32_t TASKCOMPLETE_ID = 0x8004;
inline constexpr uint32_t REFRESH_ID = 0x8005;
inline constexpr uint32_t FILEPROGRESS_ID = 0x8006;
inline constexpr uint32_t TOTALPROGRESS_ID = 0x8007;
inline constexpr uint32_t SETOWNER_ID = 0x8009;
inline constexpr uint32_t TRAYICON_ID = 0x800a;
inline constexpr uint32_t COMMAND_ID = 0x800b;
inline constexpr uint32_t TRANSFERPROGRESS_ID = 0x800c;
inline constexpr uint32_t STEP_ID = 0x800d;
inline constexpr uint32_t TRANSFERSTEP_ID = 0x800e;
inline constexpr uint32_t SUBTASKPROGRESS_ID = 0x8010;
inline constexpr uint32_t SUBTASKCOMPLETE_ID = 0x8011;
inline constexpr uint32_t SUBTASKSTART_ID = 0x8012;
inline constexpr uint32_t SUBTASKNEXT_ID = 0x8013;
inline constexpr uint32_t NEXTFILEACTION_ID = 0x8014;
inline constexpr uint32_t NEXTRESTOREACTION_ID = 0x8015;
inline constexpr uint32_t BACKUPPROGRESS_ID = 0x8016;
inline constexpr uint32_t BACKUPCOMPLETE_ID = 0x8017;
inline constexpr uint32_t ABOUT_ID = 0x8018;
inline constexpr uint32_t REGISTERRESULT_ID = 0x8019;
inline constexpr uint32_t CONTINUE_ID = 0x801a;
inline constexpr uint32_t QUESTION_ID = 0x801b;
inline constexpr uint32_t QUESTIONANSWER_ID = 0x801c;
inline constexpr uint32_t SHOWNOTIFIER_ID = 0x801d;
inline constexpr uint32_t CHANGEMODE_ID = 0x801e;
// Bytes of the current copy (wParam present, lParam announced size), from a
// transfer object to its owner whenever another thousandth has come.
inline constexpr uint32_t TRANSFERBYTES_ID = 0x8020;
// Bytes of the whole download (wParam done, lParam total), from the download
// task through the engine to the window.
inline constexpr uint32_t BYTEPROGRESS_ID = 0x8021;

// COMMAND_ID codes (wParam).
enum Command : int64_t {
    COMMAND_START = 0,
    COMMAND_PAUSE = 1,
    COMMAND_RESUME = 2,
    COMMAND_NEXTTASK = 3,
    COMMAND_SKIPNEXTTASK = 4,
    COMMAND_FINISH = 5,
    COMMAND_CANCEL = 6,
    COMMAND_STARTTASK = 7,
};

// Why a transfer failed: the lParam of a transfer object's ERROR_ID and of
// the download task's ERROR_COPYFILE and ERROR_FILECORRUPT (0 when nobody
// knows). A value from 100 to 599 is the server's HTTP status itself.
enum TransferReason : int64_t {
    REASON_UNKNOWN = 0,
    REASON_REFUSED = 1001,    // no connection could be opened
    REASON_TIMEOUT = 1002,    // the server stopped answering
    REASON_BROKEN = 1003,     // the connection ended before the last byte
    REASON_TOOLONG = 1004,    // more bytes came than announced or allowed
    REASON_SIZE = 1005,       // the file's size is not the announced one
    REASON_HASH = 1006,       // the file's checksum is not the published one
    REASON_DISKFULL = 1007,   // the local disk is full
    REASON_WRITEFILE = 1008,  // the local file could not be written
    REASON_NOTFOUND = 1009,   // the source has no such file
};

// QUESTION_ID / QUESTIONANSWER_ID numbers (wParam). Answer 0 is yes.
enum Question : int64_t {
    QUESTION_DELETEFILE = 1,
    QUESTION_CLOSEAPP = 2,
    QUESTION_REGISTERFILE = 3,
};
inline constexpr int64_t ANSWER_YES = 0;
inline constexpr int64_t ANSWER_NO = 1;
// The text of a QUESTIONANSWER_ID given without asking anyone (a window that
// shows nothing answers every question with yes at once).
inline constexpr const char* ANSWER_UNATTENDED = "unattended";

// Task numbers; 4 and 8 carry no task.
enum Task : int64_t {
    TASK_INIT = 0,
    TASK_CHECKVERSION = 1,
    TASK_HTMLMESSAGE = 2,
    TASK_AGREEMENT = 3,
    TASK_SELECTSECTIONS = 5,
    TASK_DOWNLOAD = 6,
    TASK_INSTALL = 7,
    TASK_ROLLBACK = 9,
};

// SUBTASKCOMPLETE_ID (wParam): which install sub-thread finished.
enum SubTask : int64_t {
    SUBTASK_FILES = 0,
    SUBTASK_INI = 1,
    SUBTASK_REGISTRY = 2,
};

// ERROR_ID kinds (wParam). Kind 10 is not a failure: no new version exists.
enum ErrorKind : int64_t {
    ERROR_UNKNOWN = 0,
    ERROR_NOCONNECTION = 1,
    ERROR_SERVER = 2,
    ERROR_NODISKSPACE = 3,
    ERROR_FILENOTFOUND = 4,
    ERROR_COPYFILE = 5,
    ERROR_DELETEFILE = 6,
    ERROR_RUNFILE = 7,
    ERROR_CLOSEAPP = 8,
    ERROR_FILECORRUPT = 9,
    ERROR_NONEWVERSION = 10,
    ERROR_WRITEFILE = 11,
    ERROR_UNZIPFILE = 12,
};

// The engine's log line for an error; `text` is the message's file or
// application name (unused by kinds that carry none).
inline std::string ErrorLogText(int64_t kind, const std::string& text) {
    switch (kind) {
        case ERROR_NOCONNECTION:
            return "ERROR: no connection";
        case ERROR_SERVER:
            return "ERROR: server";
        case ERROR_NODISKSPACE:
            return "ERROR: no disk space";
        case ERROR_FILENOTFOUND:
            return "ERROR: file " + text + " not found";
        case ERROR_COPYFILE:
            return "ERROR: copy file " + text;
        case ERROR_DELETEFILE:
            return "ERROR: delete file " + text;
        case ERROR_RUNFILE:
            return "ERROR: run file " + text;
        case ERROR_CLOSEAPP:
            return "ERROR: close app";
        case ERROR_FILECORRUPT:
            return "ERROR: file " + text + " corrupt";
        case ERROR_NONEWVERSION:
            return "No new version is found";
        case ERROR_WRITEFILE:
            return "ERROR: write file " + text;
        case ERROR_UNZIPFILE:
            return "ERROR: unzip file " + text;
        default:
            return "ERROR: unknown error";
    }
}

}  // namespace kivora
