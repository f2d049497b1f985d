// The restore dialog (run mode -restore with a display): explains which
// earlier version will come back and replays its restore information on
// Restore, the bar following the progress. States: ready (Restore and Close
// enabled), restoring (both disabled; Esc and the close button ignored) and
// done (Close enabled). On completion the restored version and the sections
// file are written as the windowless run writes them.
//
// Once done, the explanation says what happened: the version restored, or
// why nothing was changed. With nothing to restore an information dialog
// says so instead.
//
// Exit code: 0 when the restore completed or was not started, 1 when it
// failed (information unreadable, application not closed).
//
// Threads: the GUI thread; the restore's reports arrive through the GUI
// thread's event loop.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kivora {

class CRestoreRun;

class CRestoreDlg : public QDialog {
    Q_OBJECT

  public:
    enum class State { kReady, kRestoring, kDone };

    // `version` and `infoPath` as CRestoreRun finds them.
    CRestoreDlg(std::string version, std::string infoPath, QWidget* parent = nullptr);
    ~CRestoreDlg() override;

    // The whole run mode: 0 at once when there is no restore information,
    // else the dialog's exit code after it was shown modally.
    static int RunMode();

    State CurrentState() const { return state_; }
    int ExitCode() const { return exitCode_; }

  signals:
    // The restore has ended (state done).
    void ended();

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // The view of a state and of the progress, as the restore drives them.
    void Enter(State state);
    void ShowProgress(int64_t percent);
    // The end: the exit code and the outcome in words in the explanation's
    // place.
    void Finish(int exitCode, const QString& outcome);

  private:
    void StartRestore();
    void OnReport(unsigned id, int64_t value);
    void OnEnded(bool completed);
    // The explanation's place, for a text that replaced the first one.
    void ShowExplanation(const QString& text);

    std::string version_;
    std::string infoPath_;
    std::unique_ptr<CRestoreRun> run_;
    QLabel* explanation_;
    QProgressBar* progress_;
    QPushButton* restore_;
    QPushButton* close_;
    State state_ = State::kReady;
    int exitCode_ = 0;
};

}  // namespace kivora
