/*
 * Carries out the actions of an event slot one after another, each through a handler whose result
 * says whether the next may run. Handlers reach the engine through host_: mode changes and window
 * messages are direct calls, while commands and errors are posted to the engine's queue and so
 * take effect after the event. Programs, addresses and dialogs go through the platform and dialog
 * services.
 */
#include "process/EventActions.h"

#include <initializer_list>
#include <system_error>

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/EventTable.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "platform/FileTree.h"
#include "platform/ProcessLauncher.h"

namespace kivora {
namespace {

void Log(const std::string& line) {
    CLog::Instance().Write(line);
}

bool FileExists(const std::string& path) {
    return FileTree::Exists(path);
}

}  // namespace

void CEventActions::Fire(int event) {
    if (event < 0 || event >= CEventTable::kSlots) {
        return;
    }
    // A copy: the actions must not see the table change under them.
    const std::vector<EventAction> actions = CEventTable::Instance().Slot(event).actions;
    for (const EventAction& action : actions) {
        // Stays true for a type that matches no branch, so an unknown action does not stop those
        // after it.
        bool goOn = true;
        if (action.type == EventAction::kClose) {
            goOn = Close();
        } else if (action.type == EventAction::kRun) {
            goOn = Run(action);
        } else if (action.type == EventAction::kSetMode) {
            goOn = SetMode(action);
        } else if (action.type == EventAction::kSkipNextTask) {
            goOn = PostCommand("handle eventaction SKIPNEXTTASK", COMMAND_SKIPNEXTTASK);
        } else if (action.type == EventAction::kStartNextTask) {
            goOn = PostCommand("handle eventaction STARTNEXTTASK", COMMAND_NEXTTASK);
        } else if (action.type == EventAction::kCloseApplication) {
            goOn = CloseApplication(action);
        } else if (action.type == EventAction::kShowNotifier) {
            goOn = ShowNotifier(action);
        }
        if (!goOn) {
            return;
        }
    }
}

bool CEventActions::Close() {
    Log("handle eventaction CLOSE");
    // The switch must come before the ban, which would refuse it. Later setmode actions of the
    // same event are then refused too.
    host_.ChangeUserInterface("hidden");
    host_.ForbidUserInterfaceChange();
    // Finishes if the installation is done or a finish was requested; otherwise the update is
    // cancelled.
    const bool finish = host_.InstallDone() || host_.FinishRequested();
    host_.PostToEngine(Message{COMMAND_ID, finish ? COMMAND_FINISH : COMMAND_CANCEL, 0, {}, {}});
    return true;
}

bool CEventActions::Run(const EventAction& action) {
    const bool address = CSettings::LooksLikeWebAddress(action.location);
    // A web address is opened without a file check. A local program that does not exist ends the
    // event's remaining actions, unlike one that exists but fails to start.
    if (!address && !FileExists(action.location)) {
        return false;
    }
    Log("handle eventaction RUN (" + action.location + ")");
    // A program that cannot be started is passed over; the next action runs.
    if (address) {
        ProcessLauncher::Open(action.location);
    } else {
        ProcessLauncher::Start(action.location, action.parameters, false,
                               CPathResolver::FolderPart(action.location));
    }
    return true;
}

bool CEventActions::SetMode(const EventAction& action) {
    Log("handle eventaction SETMODE");
    host_.ChangeUserInterface(action.mode);
    return true;
}

bool CEventActions::PostCommand(const char* logLine, int64_t command) {
    Log(logLine);
    host_.PostToEngine(Message{COMMAND_ID, command, 0, {}, {}});
    return true;
}

bool CEventActions::CloseApplication(const EventAction& action) {
    Log("handle eventaction CLOSEAPPLICATION");
    const EngineServices& services = host_.Services();
    // Without the hook the application counts as not running, so there is nothing to close and the
    // next action runs.
    if (!services.isApplicationRunning || !services.isApplicationRunning(action.fileName)) {
        return true;
    }
    // Shared by both refusals, the user's No and a failed close. Either one posts this error with
    // the application's title and stops the remaining actions.
    const Message refused{ERROR_ID, ERROR_CLOSEAPP, 0, action.title, {}};
    if (action.askUser) {
        const CLanguage& texts = CLanguage::Instance();
        const ConfirmationText question{
            texts.GetText(IDS_CONFIRMATION_CLOSEAPPLICATION_TITLE),
            texts.GetText(IDS_CONFIRMATION_TITLE),
            CTextFormat::Text(IDS_CONFIRMATION_CLOSEAPPLICATION_EXPLANATION,
                              {action.title, host_.Run().settings.AppName(), action.title}),
            texts.GetText(IDS_GENERAL_YES),
            texts.GetText(IDS_GENERAL_NO),
            true};
        // Only No refuses: a dialog closed without a choice lets the update go on.
        if (DialogService::Current().AskConfirmation(question) == Confirmation::kNo) {
            host_.PostToEngine(refused);
            return false;
        }
    }
    // An empty hook counts as success, so the event goes on.
    if (services.closeApplication && !services.closeApplication(action.title, action.fileName)) {
        host_.PostToEngine(refused);
        return false;
    }
    return true;
}

bool CEventActions::ShowNotifier(const EventAction& action) {
    // Outside "silent" mode this also stops the actions listed after it. The mode name outlives
    // its window, so the test can pass with no window left, and the message is then dropped.
    if (host_.ModeName() != "silent") {
        return false;
    }
    Log("handle eventaction SHOWNOTIFIER");
    host_.ForwardToWindow(Message{SHOWNOTIFIER_ID, 0, 0, action.title, action.description});
    return true;
}

}  // namespace kivora
