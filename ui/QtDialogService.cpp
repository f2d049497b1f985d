#include "ui/QtDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/UiHost.h"
#include "ui/AuthenticationDlg.h"
#include "ui/CloseApplicationDlg.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ErrorDlg.h"
#include "ui/InformationDlg.h"
#include "ui/MessageText.h"
#include "ui/TransparentStatic.h"
#include "ui/WarningDlg.h"

namespace kivora {
namespace {

constexpr const char* kAutoCloseVariable = "KIVORA_TEST_AUTOCLOSE_DIALOGS_MS";
constexpr const char* kShotsVariable = "KIVORA_TEST_DIALOG_SHOTS";
constexpr int kPollMs = 20;

// One line: the class, whether it is the modal window in front, the caption
// and every text it shows.
std::string Describe(QDialog& dialog) {
    QStringList parts{dialog.metaObject()->className(),
                      QApplication::activeModalWidget() == &dialog ? "modal" : "not modal",
                      dialog.windowTitle()};
    for (const CTransparentStatic* text : dialog.findChildren<CTransparentStatic*>()) {
        parts << text->Text();
    }
    for (const CMessageText* text : dialog.findChildren<CMessageText*>()) {
        parts << text->toPlainText();
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        parts << button->text();
    }
    return parts.join(" | ").toStdString();
}

// With KIVORA_TEST_DIALOG_SHOTS naming a folder, the picture of the dialog
// as it stands goes there, named after its class.
void SaveShot(QDialog& dialog) {
    const char* folder = std::getenv(kShotsVariable);
    if (!folder || !*folder) {
        return;
    }
    QString name = dialog.metaObject()->className();
    name = name.mid(name.lastIndexOf(':') + 1);
    dialog.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name + ".png"));
}

// The dialog is described only once it is on screen and the modal window in
// front, and `delay` after that: a busy machine may take far longer than the
// delay to map a window, and a picture or description taken before would
// show something the user never saw.
void ArmAutoClose(QDialog& dialog) {
    const char* value = std::getenv(kAutoCloseVariable);
    if (!value || !*value) {
        return;
    }
    const int delay = std::atoi(value);
    auto* poll = new QTimer(&dialog);
    auto shown = std::make_shared<QElapsedTimer>();
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, shown, delay] {
        const QWindow* window = dialog.windowHandle();
        const bool ready =
            window && window->isExposed() && QApplication::activeModalWidget() == &dialog;
        if (!ready) {
            shown->invalidate();
            return;
        }
        if (!shown->isValid()) {
            shown->start();
        }
        if (shown->elapsed() < delay) {
            return;
        }
        poll->stop();
        std::fprintf(stderr, "%s\n", Describe(dialog).c_str());
        SaveShot(dialog);
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->isDefault()) {
                button->click();
                return;
            }
        }
        dialog.reject();
    });
    poll->start(kPollMs);
}

// Shows a dialog of type D made from `text`; false when no GUI served it.
template <class D, class T>
bool Show(const T& text) {
    return UiHost::Instance().RunOnUiThread([&] {
        D dialog(text);
        QtDialogService::RunModal(dialog);
    });
}

}  // namespace

int QtDialogService::RunModal(QDialog& dialog) {
    ArmAutoClose(dialog);
    return dialog.exec();
}

void QtDialogService::ShowError(const ErrorDialogText& text) {
    if (!Show<CErrorDlg>(text)) {
        Headless().ShowError(text);
    }
}

void QtDialogService::ShowWarning(const MessageText& text) {
    if (!Show<CWarningDlg>(text)) {
        Headless().ShowWarning(text);
    }
}

void QtDialogService::ShowInformation(const MessageText& text) {
    if (!Show<CInformationDlg>(text)) {
        Headless().ShowInformation(text);
    }
}

Confirmation QtDialogService::AskConfirmation(const ConfirmationText& text) {
    Confirmation answer = Confirmation::kClosed;
    const bool shown = UiHost::Instance().RunOnUiThread([&] {
        CConfirmationDlg dialog(text);
        RunModal(dialog);
        answer = dialog.Answer();
    });
    return shown ? answer : Headless().AskConfirmation(text);
}

bool QtDialogService::AskCredentials(const std::string& caption, Credentials& credentials) {
    bool accepted = false;
    const bool shown = UiHost::Instance().RunOnUiThread([&] {
        CAuthenticationDlg dialog(caption, credentials);
        accepted = RunModal(dialog) == QDialog::Accepted;
        if (accepted) {
            credentials = dialog.Entered();
        }
    });
    return shown ? accepted : Headless().AskCredentials(caption, credentials);
}

bool QtDialogService::RunCloseApplicationCountdown(CountdownLogic& countdown) {
    int result = QDialog::Rejected;
    const bool shown = UiHost::Instance().RunOnUiThread([&] {
        CCloseApplicationDlg dialog(countdown);
        result = RunModal(dialog);
    });
    return shown ? result == QDialog::Accepted
                 : DialogService::RunCloseApplicationCountdown(countdown);
}

}  // namespace kivora
