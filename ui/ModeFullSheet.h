// CModeFullSheet: the full mode's window, a wizard with one page per task
// (page ids are the task numbers: Welcome 0, Check 1, Web page 2, Agreement
// 3, Select update 5, Download 6, Install 7, Finish 8, Rollback 9).
//
// The engine's TASKSTARTED_ID shows the task's page; TASKCOMPLETE_ID enables
// Next or Finish; the user's Next or Finish reaches the sheet through
// PageDone() and goes to the engine as a command. Errors, questions and
// register warnings open the message dialogs. Cancel, Esc and the window
// manager's close run the cancel procedure (confirmation, then cancel), which
// does nothing while a forced update has not finished.
//
// Threads: everything on the GUI thread (see QtModeWindow).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

#include "ui/ModeFullWizard.h"
#include "ui/QtModeWindow.h"
#include "ui/WizardHeader.h"

namespace kivora {

class CHyperlinkLabel;
class CModeFullPage;
class CModeFullPropCheck;

class CModeFullSheet : public QtModeWindow {
  public:
    // What PageDone() reports.
    static constexpr int kPageNext = 1;
    static constexpr int kPageFinish = 4;
    static constexpr int kFinishPageId = 8;

    // Which of Next and Finish shows, and whether it is enabled.
    enum class Buttons {
        kNone,    // Next shown, disabled
        kNext,    // Next shown, enabled
        kFinish,  // Finish shown (enabled), Next hidden
    };

    explicit CModeFullSheet(ModeWindowContext context);
    ~CModeFullSheet() override;

    // The pictures of the wizard: the settings' LOGOSMALL (435 x 58),
    // LOGOLARGE (164 x 314) and ICON when they load at that size, else the
    // built-in ones.
    static QPixmap HeaderPicture();
    static QPixmap WatermarkPicture();
    // The watermark for a column `height` pixels high: the built-in one drawn
    // for that height, a vendor's LOGOLARGE at its own size on its ground
    // colour (the most frequent colour of its bottom row) below it.
    static QPixmap WatermarkPicture(int height);
    static QIcon WindowIcon();
    // Does ahead, on a helper thread once the application object exists,
    // the slowest parts of a first Build() that need no GUI thread: painting
    // the built-in pictures and looking up the About link's font.
    static void PrepareAhead();

    // For the pages.
    void PageDone(int kind);
    void SetButtons(Buttons buttons);
    void SetNextText(const QString& text);
    bool Installed() const { return installed_; }
    bool Finished() const { return finished_; }

  protected:
    bool Build() override;
    void OnWindowMessage(const Message& message) override;
    void TearDown() override;

  private:
    int FirstPageId() const;
    CModeFullPage* MakePage(int id);
    void AddPage(int id);
    // Adds every page not added yet (once per window).
    void EnsurePages();
    // The page `id`, adding the pages first when it is not there yet; null
    // when it was removed.
    CModeFullPage* Page(int id);
    CModeFullPropCheck* Check();
    void FitHeaderTexts();
    // The watermark fills its column down to the buttons' separator, once
    // the column's height is known (an exterior page has been laid out).
    void FitWatermark();
    void AddAboutLink();
    std::vector<CWizardHeader::Texts> HeaderTexts() const;
    void OnTaskStarted(int64_t task);
    void OnTaskComplete(int64_t task, int64_t failedSteps);
    void OnError(const Message& message);
    void OnQuestion(const Message& message);
    void OnRegisterResult(const Message& message);
    void AfterTaskMessage();
    void ShowPage(int id);
    void KeepOnlyRollbackPage();
    void CancelProcedure();
    // Finish or closing after the end: the engine quits as it was told.
    void EndRun();
    void ShowServerUnreachable();
    void OnButton(int which);
    CModeFullPage* CurrentPage() const;

    QPointer<CModeFullWizard> wizard_;
    CHyperlinkLabel* about_ = nullptr;
    std::map<int, CModeFullPage*> pages_;
    CModeFullPropCheck* check_ = nullptr;
    int64_t task_ = 0;
    int activatedTask_ = -1;  // the task whose page was filled last
    bool allPagesAdded_ = false;
    QPixmap header_;  // the header picture as read, before widening
    QPixmap watermark_;
    bool watermarkFitted_ = false;
    Buttons buttons_ = Buttons::kNone;
    bool installed_ = false;
    bool finished_ = false;
    // The description never came: the engine is told to quit, not to finish
    // (no update ran whose end events would fire).
    bool endByQuit_ = false;
    std::string cause_;  // the first line of the last error's explanation
};

}  // namespace kivora
