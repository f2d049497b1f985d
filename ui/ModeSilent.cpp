/*
 * Runs an update behind a notification-area icon. Engine messages enter through OnWindowMessage,
 * which sorts them by id; the handlers change the icon, tooltip and notifications and reply with
 * PostToEngine, which asks for the next task, a rollback or the end. The user's side comes in
 * through the icon's double click and its menu, both ending in OnCommand. finished_ and
 * rollingBack_ tie the two sides together: they shape the menu, and finished_ also decides whether
 * Exit ends or cancels. Build() has to create the tray and menu before a message is handled, since
 * the handlers use them unchecked.
 */
#include "ui/ModeSilent.h"

#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/UpdateFile.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "platform/FileTree.h"
#include "platform/ProcessLauncher.h"
#include "ui/Artwork.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ModeSilentMenu.h"
#include "ui/ModeTexts.h"
#include "ui/NotifyDlg.h"
#include "ui/SystemTray.h"

namespace kivora {
namespace {

constexpr int kIconSize = 64;

std::string Text(TextId id) {
    return CLanguage::Instance().GetText(id);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// ICON at 64 x 64 when it names a picture that loads, else the default icon.
QIcon TrayIcon() {
    const std::string& path = CSettings::Instance().Icon();
    const QPixmap picture = path.empty() ? QPixmap() : QPixmap(Q(path));
    if (picture.isNull()) {
        return Artwork::Icon(Artwork::kDefaultIcon);
    }
    // The aspect ratio is kept, so a picture that is not square fills only one side: 128 x 64
    // becomes 64 x 32.
    return QIcon(
        picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

std::string CModeSilent::Tooltip::Text(const std::string& app) const {
    return CTextFormat::Text(installing ? IDS_TRAY_INSTALLING : IDS_TRAY_DOWNLOADING,
                             {app, percent});
}

std::unique_ptr<ModeWindow> CModeSilent::Make(const ModeWindowContext& context) {
    return QtModeWindow::Make<CModeSilent>(context);
}

// The mode is fixed here for the window's whole life; a mode name other than "verysilent" gives
// the notifying, asking behaviour.
CModeSilent::CModeSilent(ModeWindowContext context)
    : QtModeWindow(std::move(context)),
      verySilent_(Context().modeName == "verysilent"),
      task_(Context().task) {}

CModeSilent::~CModeSilent() = default;

bool CModeSilent::Build() {
    const CSettings& settings = CSettings::Instance();
    icon_ = TrayIcon();
    // Created first because the tray and the menu are both constructed with it.
    window_ = new QWidget;
    window_->setObjectName("kivoraSilentWindow");
    tray_ = new CSystemTray(window_);
    tray_->Create(icon_, Q(Text(IDS_SILENT_WELCOME)));
    QObject::connect(tray_, &CSystemTray::DoubleClicked, [this] {
        HandlerScope scope(*this);
        OnCommand(CModeSilentMenu::kAbout);
    });
    menu_ = new QMenu(window_);
    menu_->setObjectName("kivoraTrayMenu");
    // Needs tray_ and menu_. menuState_ is still empty while the key starts with digits, so this
    // first call is sure to fill the menu.
    RebuildMenu();
    notifier_ = new CNotifyDlg;
    // Without CUSTOMNOTIFY the popup is never shown, so its skin is not read.
    useNotifier_ = settings.CustomNotify();
    if (useNotifier_) {
        notifier_->Configure(settings);
    }
    return true;
}

void CModeSilent::TearDown() {
    delete tray_;  // first: it refers to the menu
    tray_ = nullptr;
    delete window_;
    window_ = nullptr;
    // Only cleared: as a child of window_ the menu was deleted with it.
    menu_ = nullptr;
    delete notifier_;
    notifier_ = nullptr;
}

void CModeSilent::OnWindowMessage(const Message& message) {
    switch (message.id) {
        case TASKSTARTED_ID:
            OnTaskStarted(message.wParam);
            break;
        case TASKCOMPLETE_ID:
            OnTaskComplete(message.wParam, message.lParam);
            break;
        case ERROR_ID:
            OnError(message.wParam, message.lParam, message.text);
            break;
        case FILEPROGRESS_ID:
        case TOTALPROGRESS_ID:
            OnProgress(message);
            break;
        case REFRESH_ID:
            // A refresh posted before the end may arrive after it; it must not replace the closing
            // tooltip with a percentage.
            if (!finished_) {
                tray_->SetTooltip(Q(tooltip_.Text(CSettings::Instance().AppName())));
            }
            break;
        case QUESTION_ID:
            OnQuestion(message);
            break;
        case REGISTERRESULT_ID:
            OnRegisterResult(message.text);
            break;
        case SHOWNOTIFIER_ID:
            OnShowNotifier(message.text, message.text2);
            break;
        default:
            break;
    }
    // A handler may have run a dialog during which the window was torn down, and then tray_ and
    // menu_ are null. Otherwise the menu is checked after each message, whatever its id, because
    // the update's popup items can change without a message of their own here.
    if (!IsDestroyed()) {
        RebuildMenu();
    }
}

void CModeSilent::OnTaskStarted(int64_t task) {
    task_ = task;
    switch (task) {
        case TASK_CHECKVERSION:
            Animate(Artwork::kCheckFirstIcon, Artwork::kCheckLastIcon);
            Notify(Text(IDS_SILENT_NOTIFICATION), Text(IDS_SILENT_CHECKVERSION), 1);
            break;
        case TASK_HTMLMESSAGE:
        case TASK_AGREEMENT:
        case TASK_SELECTSECTIONS:
            // These tasks have nothing to show in this mode, so they are reported complete as soon
            // as they start.
            PostToEngine(TASKCOMPLETE_ID, task);
            break;
        case TASK_DOWNLOAD:
        case TASK_INSTALL: {
            const bool download = task == TASK_DOWNLOAD;
            if (download) {
                Animate(Artwork::kDownloadFirstIcon, Artwork::kDownloadLastIcon);
            } else {
                Animate(Artwork::kInstallFirstIcon, Artwork::kInstallLastIcon);
            }
            tooltip_.installing = !download;
            // Reset so that the install does not begin with the percentage the download ended on.
            // The tray shows it with the next REFRESH_ID.
            tooltip_.percent = 0;
            Notify(Text(IDS_SILENT_NOTIFICATION),
                   Text(download ? IDS_SILENT_DOWNLOAD : IDS_SILENT_INSTALL), 1);
            break;
        }
        case TASK_ROLLBACK:
            // Set before RebuildMenu(), which reads it and takes the menu off the icon.
            rollingBack_ = true;
            RebuildMenu();
            Notify(Text(IDS_SILENT_NOTIFICATION), Text(IDS_SILENT_ROLLBACK), 1);
            break;
        default:
            break;
    }
}

// `failedSteps`: a rollback's steps that could not be undone.
void CModeSilent::OnTaskComplete(int64_t task, int64_t failedSteps) {
    if (task == TASK_INSTALL) {
        OnInstallComplete();
        return;
    }
    // A rollback is the last task: it posts COMMAND_FINISH itself and never goes on to a next
    // task. finished_ is set before the notice and its wait, so a completion handled meanwhile
    // starts nothing.
    if (task == TASK_ROLLBACK) {
        finished_ = true;
        rollingBack_ = true;
        RebuildMenu();
        if (CUpdateFile::Instance().showErrors) {
            // The error said what went wrong; this says what the user has now.
            const CSettings& settings = CSettings::Instance();
            Notify(
                Text(IDS_SILENT_ERROR),
                ModeTexts::RollbackOutcome(settings.AppName(), settings.AppVersion(), failedSteps),
                failedSteps > 0 ? 3 : 1);
            Wait(3000);
        }
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
        return;
    }
    if (finished_) {
        return;
    }
    Wait(100);
    // Checked a second time because the update may have ended during the wait. Otherwise the
    // completion of task 6, for example, asks for the start of task 7.
    if (!finished_) {
        PostToEngine(COMMAND_ID, COMMAND_STARTTASK, task + 1);
    }
}

void CModeSilent::OnInstallComplete() {
    const CUpdateFile& update = CUpdateFile::Instance();
    // Stopped before the still icon is set, so that no later frame covers it.
    tray_->StopAnimation();
    SetStateIcon(Artwork::kSuccessIcon);
    if (!verySilent_) {
        const std::string text = CTextFormat::Text(IDS_SILENT_FINISH, {update.version});
        Notify(Text(IDS_SILENT_NOTIFICATION), text, 1);
        tray_->SetTooltip(Q(text));
    } else {
        // The icon may stay for the menu's items: it says the work is done.
        tray_->SetTooltip(Q(CTextFormat::Text(IDS_TRAY_DONE, {CSettings::Instance().AppName()})));
    }
    finished_ = true;
    RebuildMenu();
    // With popup items nothing is posted here. The menu just rebuilt offers them, and
    // COMMAND_FINISH follows from OnExit() when the user chooses Exit.
    if (update.PopupCount() == 0) {
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
    }
}

void CModeSilent::OnError(int64_t kind, int64_t number, const std::string& text) {
    const std::string message = ModeTexts::SilentError(kind, number, text);
    tray_->SetTooltip(Q(message));
    tray_->StopAnimation();
    // Finding no new version is a normal end, not a failure: it gets the success icon and an
    // ordinary notice, and the finish is posted at the bottom. Any other kind asks for a rollback
    // and leaves finished_ alone, so the finish then comes from OnTaskComplete once the rollback
    // is done.
    if (kind == ERROR_NONEWVERSION) {
        SetStateIcon(Artwork::kSuccessIcon);
        finished_ = true;
        RebuildMenu();
        Notify(Text(IDS_SILENT_NOTIFICATION), message, 1);
    } else {
        if (CUpdateFile::Instance().showErrors) {
            SetStateIcon(Artwork::kErrorIcon);
            Notify(Text(IDS_SILENT_ERROR), message, 3);
            Wait(3000);
        } else {
            // With errors switched off the icon disappears instead of showing the failure; the
            // rollback still runs.
            tray_->HideIcon();
        }
        PostToEngine(COMMAND_ID, COMMAND_STARTTASK, TASK_ROLLBACK);
    }
    Wait(500);
    if (finished_) {
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
    }
}

void CModeSilent::OnProgress(const Message& message) {
    if (message.id != TOTALPROGRESS_ID) {
        return;  // the tooltip names the whole task's share, not a file's
    }
    // Kept within 0 to 100 for the tooltip: 104 is shown as 100, -1 as 0.
    tooltip_.percent = std::clamp<int64_t>(message.wParam, 0, 100);
    // The tooltip is not set here but in the REFRESH_ID case, which tests finished_ first.
    PostWindowMessage(Message{REFRESH_ID, 0, 0, {}, {}});
}

void CModeSilent::OnQuestion(const Message& message) {
    const int64_t question = message.wParam;
    if (verySilent_) {
        // Marked as given without asking: a close mode that waits for the
        // user then waits instead of asking again.
        PostToEngine(Message{QUESTIONANSWER_ID, question, ANSWER_YES, ANSWER_UNATTENDED, {}});
        return;
    }
    ConfirmationText text;
    const bool closeByUser =
        question == QUESTION_CLOSEAPP && CUpdateFile::Instance().closeMode == 5;
    // The message brings its own default answer, which is sent back unchanged when
    // ModeTexts::Question gives no text to ask with.
    int64_t answer = message.lParam;
    if (ModeTexts::Question(question, message.text, closeByUser, text)) {
        CConfirmationDlg dialog(text);
        RunDialog(dialog);
        // The window can be torn down while the dialog is open; then no answer is sent.
        if (IsDestroyed()) {
            return;
        }
        // Only an explicit no counts as no; every other outcome of the dialog is sent as yes.
        answer = dialog.Answer() == Confirmation::kNo ? ANSWER_NO : ANSWER_YES;
    }
    PostToEngine(QUESTIONANSWER_ID, question, answer);
}

void CModeSilent::OnRegisterResult(const std::string& text) {
    if (!verySilent_) {
        Notify(Text(IDS_SILENT_NOTIFICATION), ModeTexts::SilentRegisterWarning(text), 2);
    }
    Wait(500);
    // Posted in both modes, since the engine is told to go on whether or not a warning was shown.
    PostToEngine(CONTINUE_ID);
}

void CModeSilent::OnShowNotifier(const std::string& title, const std::string& text) {
    // Calls ShowNotification directly, because Notify would honour suppressOnce_. The flag set
    // afterwards makes the next Notify silent: if a download starts next, its standard notice is
    // dropped and this text stays.
    ShowNotification(title, text, 1);
    suppressOnce_ = true;
}

void CModeSilent::Notify(const std::string& balloonTitle, const std::string& text, int kind) {
    if (suppressOnce_) {
        suppressOnce_ = false;
        return;
    }
    // The popup's title is always the notification's, errors included.
    ShowNotification(useNotifier_ ? Text(IDS_SILENT_NOTIFICATION) : balloonTitle, text, kind);
}

void CModeSilent::ShowNotification(const std::string& title, const std::string& text, int kind) {
    if (verySilent_) {
        return;
    }
    // Three channels in order of preference: the skinned popup, the desktop's service, the icon's
    // balloon. The first that applies is the only one used.
    if (useNotifier_) {
        notifier_->SetTitle(Q(title));
        notifier_->SetText(Q(text));
        notifier_->Show();
        return;
    }
    // The desktop's own notifications where it has them: they look like every
    // other one and stay in its notification list.
    const std::string& icon = CSettings::Instance().Icon();
    const QString iconPath = FileTree::IsRegularFile(icon) ? Q(icon) : QString();
    // A false result leads to the balloon. Mind the argument order: Notify takes the title first,
    // ShowBalloon the text.
    if (!desktop_.Notify(Q(title), Q(text), kind, iconPath, kBalloonSeconds)) {
        tray_->ShowBalloon(Q(text), Q(title), kind, kBalloonSeconds);
    }
}

void CModeSilent::Animate(int first, int last) {
    std::vector<QIcon> frames;
    // Both ends are included: ids 3 to 5 would give three frames.
    for (int id = first; id <= last; ++id) {
        frames.push_back(Artwork::Icon(id));
    }
    tray_->SetIconList(std::move(frames));
    tray_->Animate(kAnimationDelayMs, -1);
}

void CModeSilent::SetStateIcon(int id) {
    tray_->SetIcon(Artwork::Icon(id));
}

void CModeSilent::RebuildMenu() {
    const CUpdateFile& update = CUpdateFile::Instance();
    CModeSilentMenu::State state;
    state.finished = finished_;
    state.forceUpdate = update.forceUpdate;
    for (int i = 0; i < update.PopupCount(); ++i) {
        state.popupItems.push_back(update.Popup(i));
    }
    state.updaterTemp = CPathResolver::Instance().UpdaterTempFolder();
    // Rebuilt only when something it shows has changed, so an open menu is
    // not pulled away under the mouse.
    std::string key = std::to_string(finished_) + std::to_string(rollingBack_) +
                      std::to_string(state.forceUpdate) + state.updaterTemp;
    for (const PopupItem& item : state.popupItems) {
        key += "\n" + item.text + "\t" + item.bitmap;
    }
    if (key == menuState_) {
        return;
    }
    menuState_ = key;
    // Without a menu there is no Exit to choose, so a rollback cannot be cancelled from the icon.
    // The double click still opens About.
    if (rollingBack_) {
        tray_->SetMenu(nullptr);
        return;
    }
    CModeSilentMenu::Fill(*menu_, state, [this](int command) {
        HandlerScope scope(*this);
        OnCommand(command);
    });
    tray_->SetMenu(menu_);
}

void CModeSilent::OnCommand(int command) {
    if (IsDestroyed()) {
        return;
    }
    if (command == CModeSilentMenu::kAbout) {
        PostToEngine(ABOUT_ID);
    } else if (command == CModeSilentMenu::kExit) {
        // Popup items occupy one block of command numbers, so subtracting its start gives the
        // item's index, the first being 0. Numbers outside the block are ignored.
        OnExit();
    } else if (command >= CModeSilentMenu::kFirstPopupItem &&
               command < CModeSilentMenu::kFirstPopupItem + CModeSilentMenu::kMaxPopupItems) {
        OnPopupItem(command - CModeSilentMenu::kFirstPopupItem);
    }
}

// The cancel procedure: the confirmation, unless the update has ended or
// must not be stopped. A dialog closed without a choice stops the update.
void CModeSilent::OnExit() {
    if (finished_) {
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
        return;
    }
    if (CUpdateFile::Instance().forceUpdate) {
        return;
    }
    const std::string& app = CSettings::Instance().AppName();
    ConfirmationText text;
    text.caption = Text(IDS_CONFIRMATION_STOPUPDATING_TITLE);
    text.heading = Text(IDS_CONFIRMATION_TITLE);
    text.text = CTextFormat::Text(IDS_CONFIRMATION_STOPUPDATING_EXPLANATION, {app, app, app});
    text.yesText = Text(IDS_GENERAL_YES);
    text.noText = Text(IDS_GENERAL_NO);
    text.noIsDefault = true;
    CConfirmationDlg dialog(text);
    RunDialog(dialog);
    if (IsDestroyed() || dialog.Answer() == Confirmation::kNo) {
        return;
    }
    // finished_ is read again because the update may have ended while the dialog was open; then it
    // is finished rather than cancelled.
    PostToEngine(COMMAND_ID, finished_ ? COMMAND_FINISH : COMMAND_CANCEL);
}

void CModeSilent::OnPopupItem(int index) {
    const CUpdateFile& update = CUpdateFile::Instance();
    // The list is the current one and may be shorter than when the menu was filled. A negative
    // index cannot arrive, since OnCommand tests the lower bound.
    if (index >= update.PopupCount()) {
        return;
    }
    const PopupItem& item = update.Popup(index);
    // Web addresses are told apart first and go to Open; anything else is started as a program,
    // with the folder above the application's location passed along.
    if (CSettings::LooksLikeWebAddress(item.location)) {
        ProcessLauncher::Open(item.location);
        return;
    }
    // A missing file starts nothing.
    const std::string folder = FileTree::ParentText(CSettings::Instance().AppLocation());
    ProcessLauncher::Start(item.location, item.parameters, false, folder);
}

}  // namespace kivora
