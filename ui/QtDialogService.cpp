#include "ui/QtDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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

void ArmAutoClose(QDialog& dialog) {
    const char* value = std::getenv(kAutoCloseVariable);
    if (!value || !*value) {
        return;
    }
    QTimer::singleShot(std::atoi(value), &dialog, [&dialog] {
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
