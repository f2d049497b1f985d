/*
 * Turns error kinds, question numbers, reason codes, byte counts and durations into finished
 * strings that a window can show as they are. For an error, ErrorTextsOf() picks the text ids and
 * ErrorDetail() the value to fill in; SilentError() uses the same ErrorDetail(), so the dialog and
 * the notification name the same item or size. ByteProgress() is put together from Size() and
 * Duration(), and DownloadSize() from Size(). Nothing is kept between calls: the words come from
 * CLanguage and the application name from CSettings at the time of the call.
 */
#include "ui/ModeTexts.h"

#include <algorithm>
#include <cmath>

#include "core/Messages.h"
#include "core/Settings.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"

namespace kivora {
namespace {

// For texts that take no values; a text with places to fill goes through CTextFormat::Text
// instead.
std::string Text(TextId id) {
    return CLanguage::Instance().GetText(id);
}

const std::string& App() {
    return CSettings::Instance().AppName();
}

// The part after the last "\" and then after the last "/".
std::string LastComponent(const std::string& text) {
    // Without a "\" find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is kept.
    // With mixed separators both cuts work: "C:\a/b.dll" becomes "a/b.dll" and then "b.dll". A
    // text that ends in a separator gives an empty string.
    std::string part = text.substr(text.find_last_of('\\') + 1);
    return part.substr(part.find_last_of('/') + 1);
}

// Holds ids rather than strings, so ErrorDialog() can compare `more` with its marker before any
// text is fetched. A new kind must not use IDS_ERROR_UNKNOWN_TITLE as a real more text, because it
// would then be dropped.
struct ErrorTexts {
    TextId caption;
    TextId explanation;
    TextId more;  // IDS_ERROR_UNKNOWN_TITLE stands for "no more text"
};

ErrorTexts ErrorTextsOf(int64_t kind) {
    switch (kind) {
        case ERROR_NOCONNECTION:
            return {IDS_ERROR_NOCONNECTION_TITLE, IDS_ERROR_NOCONNECTION_EXPLANATION,
                    IDS_ERROR_NOCONNECTION_MORE};
        case ERROR_SERVER:
            return {IDS_ERROR_SERVER_TITLE, IDS_ERROR_SERVER_EXPLANATION, IDS_ERROR_SERVER_MORE};
        case ERROR_NODISKSPACE:
            return {IDS_ERROR_NODISKSPACE_TITLE, IDS_ERROR_NODISKSPACE_EXPLANATION,
                    IDS_ERROR_NODISKSPACE_MORE};
        case ERROR_FILENOTFOUND:
            return {IDS_ERROR_FILENOTFOUND_TITLE, IDS_ERROR_FILENOTFOUND_EXPLANATION,
                    IDS_ERROR_FILENOTFOUND_MORE};
        case ERROR_COPYFILE:
            return {IDS_ERROR_COPYFILE_TITLE, IDS_ERROR_COPYFILE_EXPLANATION,
                    IDS_ERROR_COPYFILE_MORE};
        case ERROR_DELETEFILE:
            return {IDS_ERROR_DELETEFILE_TITLE, IDS_ERROR_DELETEFILE_EXPLANATION,
                    IDS_ERROR_DELETEFILE_MORE};
        case ERROR_RUNFILE:
            return {IDS_ERROR_RUNFILE_TITLE, IDS_ERROR_RUNFILE_EXPLANATION, IDS_ERROR_RUNFILE_MORE};
        case ERROR_CLOSEAPP:
            return {IDS_ERROR_CLOSEAPP_TITLE, IDS_ERROR_CLOSEAPP_EXPLANATION,
                    IDS_ERROR_CLOSEAPP_MORE};
        case ERROR_FILECORRUPT:
            return {IDS_ERROR_FILECORRUPT_TITLE, IDS_ERROR_FILECORRUPT_EXPLANATION,
                    IDS_ERROR_FILECORRUPT_MORE};
        case ERROR_WRITEFILE:
            return {IDS_ERROR_WRITEFILE_TITLE, IDS_ERROR_WRITEFILE_EXPLANATION,
                    IDS_ERROR_WRITEFILE_MORE};
        case ERROR_UNZIPFILE:
            return {IDS_ERROR_UNZIPFILE_TITLE, IDS_ERROR_UNZIPFILE_EXPLANATION,
                    IDS_ERROR_UNZIPFILE_MORE};
        // Also taken by ERROR_UNKNOWN and by kinds added later without a case here.
        default:
            return {IDS_ERROR_UNKNOWN_TITLE, IDS_ERROR_UNKNOWN_EXPLANATION,
                    IDS_ERROR_UNKNOWN_TITLE};
    }
}

// The value each kind's explanation is filled with.
std::string ErrorDetail(int64_t kind, int64_t number, const std::string& text) {
    // Only ERROR_NODISKSPACE reads `number`, as a byte count: 1572864 bytes become "1", since
    // Megabytes() drops the fraction. ERROR_CLOSEAPP keeps its text whole because it is a title
    // and not a path, so a "/" or "(" in it must survive.
    switch (kind) {
        case ERROR_NODISKSPACE:
            return std::to_string(ModeTexts::Megabytes(number));
        case ERROR_CLOSEAPP:
            return text;
        default:
            return ModeTexts::ItemName(text);
    }
}

}  // namespace

std::string ModeTexts::ItemName(const std::string& itemText) {
    // The folders go first, so a bracket in a folder name does no harm: "C:\Program Files
    // (x86)\b.dll" is already "b.dll" when the "(" is looked for.
    std::string name = LastComponent(itemText);
    // Only the last bracket is cut, so "a (1) (copy)" keeps its "a (1)". A name that begins with
    // its only "(" ends up empty.
    const size_t bracket = name.rfind('(');
    if (bracket != std::string::npos) {
        name.erase(bracket);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    return name;
}

std::string ModeTexts::Reason(int64_t reason) {
    // Codes from 100 to 599 are taken as HTTP statuses and shown as numbers, so 404 fills the
    // status text with 404. This test runs before the switch, so a REASON_ constant has to lie
    // outside that range to reach its own words.
    if (reason >= 100 && reason <= 599) {
        return CTextFormat::Text(IDS_REASON_HTTPSTATUS, {reason});
    }
    switch (reason) {
        case REASON_REFUSED:
            return Text(IDS_REASON_REFUSED);
        case REASON_TIMEOUT:
            return Text(IDS_REASON_TIMEOUT);
        case REASON_BROKEN:
            return Text(IDS_REASON_BROKEN);
        case REASON_TOOLONG:
            return Text(IDS_REASON_TOOLONG);
        case REASON_SIZE:
            return Text(IDS_REASON_SIZE);
        case REASON_HASH:
            return Text(IDS_REASON_HASH);
        case REASON_DISKFULL:
            return Text(IDS_REASON_DISKFULL);
        case REASON_WRITEFILE:
            return Text(IDS_REASON_WRITEFILE);
        case REASON_NOTFOUND:
            return Text(IDS_REASON_NOTFOUND);
        default:
            return {};
    }
}

ErrorDialogText ModeTexts::ErrorDialog(int64_t kind, int64_t number, const std::string& text,
                                       const std::string& address) {
    if (kind == ERROR_NONEWVERSION) {
        kind = ERROR_UNKNOWN;  // the full mode shows no dialog for it
    }
    const ErrorTexts ids = ErrorTextsOf(kind);
    const std::string detail = ErrorDetail(kind, number, text);
    ErrorDialogText dialog;
    dialog.caption = Text(ids.caption);
    dialog.heading = Text(IDS_ERROR_TITLE);
    dialog.explanation = CTextFormat::Text(ids.explanation, {detail});
    // Kinds 4, 9 and 12 name the application in their more text, kind 8 the
    // application's title from the message.
    const bool appInMore =
        kind == ERROR_FILENOTFOUND || kind == ERROR_FILECORRUPT || kind == ERROR_UNZIPFILE;
    // Filling happens only for a real more text; otherwise `more` stays empty, and the facts below
    // can become the whole of it.
    if (ids.more != IDS_ERROR_UNKNOWN_TITLE) {
        dialog.more = CTextFormat::Text(ids.more, {appInMore ? App() : detail});
    }
    // What a user can act on: which server, and what went wrong there.
    std::string facts;
    if (!address.empty()) {
        facts = CTextFormat::Text(IDS_ERROR_ADDRESS, {address});
    }
    // `number` means different things by kind, for example a byte count for ERROR_NODISKSPACE, so
    // it is read as a transfer reason for these three kinds only. A new kind that carries a reason
    // must be added here.
    const bool numberIsReason =
        kind == ERROR_COPYFILE || kind == ERROR_FILECORRUPT || kind == ERROR_FILENOTFOUND;
    // An unknown code gives an empty reason, and then no reason line is added.
    if (const std::string reason = numberIsReason ? Reason(number) : std::string();
        !reason.empty()) {
        facts += (facts.empty() ? "" : "\n") + CTextFormat::Text(IDS_ERROR_REASON, {reason});
    }
    // The facts go above the general text, parted from it by a blank line. With an address and
    // reason 404 the order is address line, reason line, blank line, general text.
    if (!facts.empty()) {
        dialog.more = dialog.more.empty() ? facts : facts + "\n\n" + dialog.more;
    }
    dialog.okText = Text(IDS_GENERAL_OK);
    dialog.moreText = Text(IDS_ERROR_MORE);
    return dialog;
}

std::string ModeTexts::RollbackOutcome(const std::string& app, const std::string& keptVersion,
                                       int64_t failedSteps) {
    // Zero or less counts as fully undone. The failure text takes four values with the name passed
    // twice, the success text two, so a change to either text has to keep to its own list.
    if (failedSteps > 0) {
        return CTextFormat::Text(IDS_FULL_ROLLBACK_FAILED, {app, failedSteps, app, keptVersion});
    }
    return CTextFormat::Text(IDS_FULL_ROLLBACK_DONE, {app, keptVersion});
}

std::string ModeTexts::SilentError(int64_t kind, int64_t number, const std::string& text) {
    // Having no new version is worded as a status and takes no detail, unlike the kinds below.
    if (kind == ERROR_NONEWVERSION) {
        return Text(IDS_STATUS_NONEWVERSION);
    }
    return CTextFormat::Text(ErrorTextId(kind), {ErrorDetail(kind, number, text)});
}

bool ModeTexts::Question(int64_t question, const std::string& text, bool closeByUser,
                         ConfirmationText& out) {
    TextId caption;
    TextId explanation;
    std::string subject = text;
    // An unknown question returns before anything is written to `out`, so the caller's object
    // keeps its old content when the result is false.
    switch (question) {
        case QUESTION_DELETEFILE:
            caption = IDS_CONFIRMATION_DELETEFILE_TITLE;
            explanation = IDS_CONFIRMATION_DELETEFILE_EXPLANATION;
            break;
        case QUESTION_CLOSEAPP:
            caption = IDS_CONFIRMATION_CLOSEAPPLICATION_TITLE;
            explanation = closeByUser ? IDS_CONFIRMATION_CLOSEAPPLICATION_USER_EXPLANATION
                                      : IDS_CONFIRMATION_CLOSEAPPLICATION_EXPLANATION;
            break;
        case QUESTION_REGISTERFILE:
            caption = IDS_CONFIRMATION_REGISTER_TITLE;
            explanation = IDS_CONFIRMATION_REGISTER_EXPLANATION;
            // LastComponent() and not ItemName(), so a bracketed part of the file name stays in
            // the question.
            subject = LastComponent(text);
            break;
        default:
            return false;
    }
    out.caption = Text(caption);
    out.heading = Text(IDS_CONFIRMATION_TITLE);
    // One value list serves every explanation: subject, application, subject again. A reworded
    // text has to take its values in that order.
    out.text = CTextFormat::Text(explanation, {subject, App(), subject});
    out.yesText = Text(IDS_GENERAL_YES);
    out.noText = Text(IDS_GENERAL_NO);
    // Closing a running program or deleting a file cannot be undone, and No
    // there only stops the update: a reflexive Return takes the safe way.
    out.noIsDefault = question != QUESTION_REGISTERFILE;
    return true;
}

MessageText ModeTexts::RegisterWarning(const std::string& itemText) {
    // Shows the bare file name and the application, whereas SilentRegisterWarning() passes the
    // item text on unchanged.
    return MessageText{
        Text(IDS_WARNING_REGISTER_TITLE), Text(IDS_WARNING_TITLE),
        CTextFormat::Text(IDS_WARNING_REGISTER_EXPLANATION, {ItemName(itemText), App()}),
        Text(IDS_GENERAL_OK)};
}

std::string ModeTexts::SilentRegisterWarning(const std::string& itemText) {
    return CTextFormat::Text(IDS_WARNING_REGISTER, {itemText});
}

std::string ModeTexts::DownloadSize(const FetchSize& fetch) {
    if (!fetch.known || fetch.downloads == 0 || fetch.unsized > 0) {
        return {};
    }
    return CTextFormat::Text(IDS_FULL_DOWNLOADSIZE, {Size(fetch.bytes)});
}

std::string ModeTexts::Size(int64_t bytes) {
    constexpr int64_t kKilo = 1000;
    constexpr int64_t kMega = kKilo * kKilo;
    constexpr int64_t kGiga = kMega * kKilo;
    // A negative count is shown as 0.
    bytes = std::max<int64_t>(bytes, 0);
    if (bytes < kMega) {
        // Adding 999 before the division rounds up: 1 byte gives 1, 1001 bytes give 2, and 0 stays
        // 0. Just below a megabyte this can reach 1000, as for 999001 bytes.
        return CTextFormat::Text(IDS_SIZE_KB, {std::to_string((bytes + kKilo - 1) / kKilo)});
    }
    const bool giga = bytes >= kGiga;
    // Counts whole tenths of the unit in integers, so no floating-point rounding can lift the
    // figure. 12345678 bytes / 100000 = 123 tenths, shown as 12 and 3.
    const int64_t tenths = bytes / ((giga ? kGiga : kMega) / 10);
    std::string number = std::to_string(tenths / 10);
    // 1000 tenths are 100 units. 99999999 bytes give 999 tenths and keep their decimal (99.9),
    // while 140000000 give 1400 and show 140.
    if (tenths < 1000) {
        number += Text(IDS_NUMBER_DECIMALMARK) + std::to_string(tenths % 10);
    }
    return CTextFormat::Text(giga ? IDS_SIZE_GB : IDS_SIZE_MB, {number});
}

std::string ModeTexts::Duration(int64_t seconds) {
    // At least one second is shown, also for zero or negative input.
    seconds = std::max<int64_t>(seconds, 1);
    if (seconds < 60) {
        return CTextFormat::Text(IDS_TIME_SECONDS, {seconds});
    }
    // Adding 59 rounds up: 60 seconds give 1 minute, 61 give 2.
    return CTextFormat::Text(IDS_TIME_MINUTES, {(seconds + 59) / 60});
}

std::string ModeTexts::ByteProgress(int64_t done, int64_t total, double bytesPerSecond) {
    std::string line = CTextFormat::Text(IDS_FULL_BYTESDONE, {Size(done), Size(total)});
    // Also keeps the division further down from a zero or negative speed.
    if (bytesPerSecond <= 0) {
        return line;
    }
    constexpr const char* kDash = " \u2014 ";
    line += kDash + CTextFormat::Text(IDS_FULL_BYTESPERSECOND,
                                      {Size(static_cast<int64_t>(bytesPerSecond))});
    // Once everything is fetched there is no time left to show. Before that the seconds are
    // rounded up: 27.7 MB left at 5.1 MB/s is about 5.4, shown as 6.
    if (done < total) {
        const auto seconds =
            static_cast<int64_t>(std::ceil(static_cast<double>(total - done) / bytesPerSecond));
        line += kDash + CTextFormat::Text(IDS_FULL_TIMELEFT, {Duration(seconds)});
    }
    return line;
}

}  // namespace kivora
