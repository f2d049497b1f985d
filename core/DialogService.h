// The dialogs the engine and start-up need, behind one interface: the user
// interface installs a windowed implementation, otherwise the headless one
// answers as the hidden mode would and writes what a dialog would show to
// standard error.
//
// Threads: the installed service may be called from any thread; a windowed
// implementation marshals to the GUI thread itself.
#pragma once

#include <memory>
#include <string>

namespace kivora {

class CountdownLogic;

struct Credentials {
    std::string userName;
    std::string password;
    bool save = false;  // "Save credentials" ticked
};

// The three ends of a confirmation: a bool cannot carry "closed without a
// choice", which callers treat differently (questions take it as yes, the
// full mode's stop question acts on Yes only).
enum class Confirmation { kYes, kNo, kClosed };

struct ConfirmationText {
    std::string caption;
    std::string heading;
    std::string text;
    std::string yesText;
    std::string noText;
    // No is the default button (Return answers No): questions whose Yes
    // stops something or cannot be undone.
    bool noIsDefault = false;
};

// A warning or an information.
struct MessageText {
    std::string caption;
    std::string heading;
    std::string text;
    std::string okText;
};

struct ErrorDialogText {
    std::string caption;
    std::string heading;
    std::string explanation;
    std::string more;
    std::string okText;
    std::string moreText;
};

class DialogService {
  public:
    virtual ~DialogService() = default;

    // Shows an error and returns when it is closed.
    virtual void ShowError(const ErrorDialogText& text) = 0;
    virtual void ShowWarning(const MessageText& text) = 0;
    virtual void ShowInformation(const MessageText& text) = 0;
    virtual Confirmation AskConfirmation(const ConfirmationText& text) = 0;

    // Asks for a user name and password (proxy or server authentication);
    // false when the user cancels. `credentials` holds the suggested values.
    virtual bool AskCredentials(const std::string& caption, Credentials& credentials) = 0;

    // Runs the close-application count-down modally: Start() once, then
    // Tick() every countdown.Period() until it returns true (OK: the
    // application has ended), or EndNow() and OK, or Cancel (false) with the
    // application left running. The base version has no window and never
    // cancels; a windowed service shows the count-down's texts and progress.
    virtual bool RunCloseApplicationCountdown(CountdownLogic& countdown);

    // The service in use: the headless one until another is installed. A
    // windowed service answers as the headless one while the current mode
    // window is the hidden one: a hidden update never shows a dialog. An
    // installed service stays alive for the rest of the process.
    static DialogService& Current();
    static void Install(std::shared_ptr<DialogService> service);
    static void InstallWindowed(std::shared_ptr<DialogService> service);
    // The headless service, whatever is installed.
    static DialogService& Headless();
};

}  // namespace kivora
