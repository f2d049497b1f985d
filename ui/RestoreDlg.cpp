/*
 * Runs a restore behind a small modal dialog. RunMode finds the version and its information file,
 * then shows either a message that there is nothing to restore or the dialog itself. A click on
 * Restore moves the state to kRestoring, loads the information and starts the CRestoreRun, whose
 * callbacks are queued to the GUI thread as OnReport and OnEnded. Both the failed load and the end
 * of the run leave through Finish, which sets the exit code, the text and kDone before it emits
 * ended(). While the state is kRestoring, reject() and closeEvent() refuse to close.
 */
#include "ui/RestoreDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "description/RestoreInfo.h"
#include "description/RunState.h"
#include "platform/FileTree.h"
#include "process/RestoreRun.h"
#include "ui/Artwork.h"
#include "ui/InformationDlg.h"
#include "ui/QtDialogService.h"
#include "ui/UiText.h"

namespace kivora {
namespace {

// Used both for the page's margins and for the text width in ShowExplanation, so the two stay in
// step.
constexpr int kMargin = 13;
constexpr int kWidth = 440;

}  // namespace

// The widgets start without a parent; the layouts installed on this dialog adopt them, so the raw
// pointers are not deleted here.
CRestoreDlg::CRestoreDlg(std::string version, std::string infoPath, QWidget* parent)
    : QDialog(parent),
      version_(std::move(version)),
      infoPath_(std::move(infoPath)),
      run_(std::make_unique<CRestoreRun>(RunState::Process())),
      explanation_(new QLabel),
      progress_(new QProgressBar),
      restore_(new QPushButton(UiText::Get(IDS_RESTORE_RESTORE))),
      close_(new QPushButton(UiText::Get(IDS_RESTORE_CLOSE))) {
    const std::string& app = CSettings::Instance().AppName();
    setWindowTitle(UiText::Get(IDS_RESTORE_TITLE));
    setWindowIcon(Artwork::Icon(Artwork::kRestoreIcon));
    setFixedWidth(kWidth);

    explanation_->setObjectName("explanation");
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    // Comes after setWordWrap(true), because ShowExplanation measures the height of the wrapped
    // text.
    ShowExplanation(UiText::Fill(IDS_RESTORE_EXPLANATION, {app, app, version_}));
    auto* progressLabel = new QLabel(UiText::Get(IDS_RESTORE_PROGRESS));
    progressLabel->setObjectName("progressLabel");
    progress_->setObjectName("progress");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // The restore cannot be undone: Return closes, Restore needs a click
    // or the focus moved to it.
    restore_->setObjectName("restore");
    close_->setObjectName("close");
    close_->setDefault(true);
    close_->setFocus();
    connect(restore_, &QPushButton::clicked, this, &CRestoreDlg::StartRestore);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(restore_);
    buttons->addWidget(close_);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    page->addWidget(explanation_);
    page->addSpacing(kMargin);
    page->addWidget(progressLabel);
    page->addWidget(progress_);
    page->addSpacing(kMargin);
    page->addLayout(buttons);
}

// Defined here, where CRestoreRun is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
CRestoreDlg::~CRestoreDlg() = default;

int CRestoreDlg::RunMode() {
    const std::string& folder = CPathResolver::Instance().UpdaterTempFolder();
    const std::string version = CRestoreRun::FindRestoreVersion(folder);
    const std::string path = CRestoreRun::RestoreInfoPath(folder, version);
    // The version found is not tested by itself: whether a regular file lies at the path decides
    // if there is anything to restore.
    if (!FileTree::IsRegularFile(path)) {
        const MessageText text{
            UiText::Get(IDS_RESTORE_TITLE).toStdString(),
            UiText::Get(IDS_INFORMATION_TITLE).toStdString(),
            UiText::Fill(IDS_RESTORE_NOTHING, {CSettings::Instance().AppName()}).toStdString(),
            UiText::Get(IDS_GENERAL_OK).toStdString()};
        CInformationDlg dialog(text);
        QtDialogService::RunModal(dialog);
        return CRestoreRun::kExitOk;
    }
    CRestoreDlg dialog(version, path);
    QtDialogService::RunModal(dialog);
    // Still 0 when the user closed without restoring, since exitCode_ starts at 0 and only Finish
    // changes it.
    return dialog.ExitCode();
}

// Esc arrives here without a close event, so this needs its own check beside the one in
// closeEvent.
void CRestoreDlg::reject() {
    if (state_ != State::kRestoring) {
        QDialog::reject();
    }
}

void CRestoreDlg::closeEvent(QCloseEvent* event) {
    if (state_ == State::kRestoring) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CRestoreDlg::StartRestore() {
    // Only a ready dialog starts: once done, it cannot run the same restore a second time.
    if (state_ != State::kReady) {
        return;
    }
    // Entered before anything is loaded or started, so the buttons are off and closing is refused
    // before the first report can come.
    Enter(State::kRestoring);
    if (!run_->Load(infoPath_)) {
        std::fprintf(stderr, "The restore information %s cannot be read; nothing was changed.\n",
                     infoPath_.c_str());
        Finish(CRestoreRun::kExitFailed, UiText::Fill(IDS_RESTORE_FAILED_READ, {version_}));
        return;
    }
    // Reports come on the restore's receiving thread; the dialog stays open
    // until the end has been handled here, so it outlives them.
    QPointer<CRestoreDlg> self(this);
    // The id and the value are copied out of the message because the queued call runs after this
    // callback has returned.
    run_->Start(
        [self](const Message& message) {
            QMetaObject::invokeMethod(
                self,
                [self, id = message.id, value = message.wParam] {
                    if (self) {
                        self->OnReport(id, value);
                    }
                },
                Qt::QueuedConnection);
        },
        [self](bool completed) {
            // Queued like the reports, so those posted before it are handled first and the bar
            // does not move after the outcome is shown.
            QMetaObject::invokeMethod(
                self,
                [self, completed] {
                    if (self) {
                        self->OnEnded(completed);
                    }
                },
                Qt::QueuedConnection);
        });
}

// Messages with another id are dropped; only the total progress has a place in this dialog.
void CRestoreDlg::OnReport(unsigned id, int64_t value) {
    if (id == TOTALPROGRESS_ID) {
        ShowProgress(value);
    }
}

void CRestoreDlg::ShowProgress(int64_t percent) {
    // Clamped in 64 bits before the cast: 4294967301 gives 100, where casting first would commonly
    // leave 5. A negative value gives 0.
    progress_->setValue(static_cast<int>(std::clamp<int64_t>(percent, 0, 100)));
}

void CRestoreDlg::Enter(State state) {
    state_ = state;
    restore_->setEnabled(state == State::kReady);
    close_->setEnabled(state != State::kRestoring);
    if (state == State::kDone) {
        // Disabling Close during the restore took its focus away. It is given back only after
        // setEnabled, as a disabled button cannot take it, and Return then closes the dialog.
        close_->setFocus();
    }
}

// Waits for the run before reading its results. Failed steps are looked at first, so they decide
// the message whatever `completed` says; the results are written only for a completed run with no
// failed step.
void CRestoreDlg::OnEnded(bool completed) {
    run_->Wait();
    if (run_->FailedSteps() > 0) {
        Finish(CRestoreRun::kExitFailed,
               UiText::Fill(IDS_RESTORE_FAILED_STEPS,
                            {run_->FailedSteps(), CSettings::Instance().AppName()}));
        return;
    }
    if (!completed) {
        std::fprintf(stderr,
                     "The restore did not run: %s could not be closed; nothing was changed.\n",
                     CSettings::Instance().AppName().c_str());
        const std::string& app = CSettings::Instance().AppName();
        Finish(CRestoreRun::kExitFailed, UiText::Fill(IDS_RESTORE_FAILED_CLOSE, {app, app}));
        return;
    }
    const std::string restored = CRestoreInfo::Instance().Version();
    run_->WriteResults(restored);
    // The last report may have been below 100, so the bar is filled here.
    ShowProgress(100);
    Finish(CRestoreRun::kExitOk,
           UiText::Fill(IDS_RESTORE_DONE, {CSettings::Instance().AppName(), restored}));
}

// The text is set before it is measured. The label gets 440 - 2 * 13 = 414 pixels, and each call
// replaces the minimum height, so a shorter text lowers it again.
void CRestoreDlg::ShowExplanation(const QString& text) {
    explanation_->setText(text);
    // A top-level layout does not ask a wrapped label for its height at the
    // dialog's width; without this a longer translation is cut.
    explanation_->setMinimumHeight(explanation_->heightForWidth(kWidth - 2 * kMargin));
}

// The exit code, text and state are set before the signal, since directly connected slots run
// inside the emit and may read them.
void CRestoreDlg::Finish(int exitCode, const QString& outcome) {
    exitCode_ = exitCode;
    ShowExplanation(outcome);
    Enter(State::kDone);
    emit ended();
}

}  // namespace kivora
