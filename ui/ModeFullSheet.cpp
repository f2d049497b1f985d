/*
 * Runs the full wizard between the engine and the user. Engine messages enter through
 * OnWindowMessage, which picks the page and the buttons; presses go through OnButton to the page,
 * come back through PageDone and are posted to the engine. Pages are keyed by task and are mostly
 * added after the first paint, so they are fetched through Page or Check. task_ decides what Next
 * posts, activatedTask_ keeps a page from being filled twice, and finished_, installed_ and
 * endByQuit_ decide how the run ends. A rollback removes the other pages.
 */
#include "ui/ModeFullSheet.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <map>

#include "core/Messages.h"
#include "core/Settings.h"
#include "description/UpdateFile.h"
#include "lang/Language.h"
#include "ui/Artwork.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ErrorDlg.h"
#include "ui/HyperlinkLabel.h"
#include "ui/ModeFullPropCheck.h"
#include "ui/ModeFullPropDownload.h"
#include "ui/ModeFullPropFinish.h"
#include "ui/ModeFullPropHtmlMessage.h"
#include "ui/ModeFullPropInstall.h"
#include "ui/ModeFullPropLicense.h"
#include "ui/ModeFullPropRollback.h"
#include "ui/ModeFullPropSelectUpdate.h"
#include "ui/ModeFullPropWelcome.h"
#include "ui/ModeFullWizard.h"
#include "ui/ModeTexts.h"
#include "ui/WarningDlg.h"
#include "ui/WizardHeader.h"

namespace kivora {
namespace {

// These two sizes are also the exact sizes a picture from the settings must have to be used.
constexpr QSize kHeaderSize(435, 58);
constexpr QSize kWatermarkSize(164, 314);
constexpr int kIconSize = 64;
constexpr QSize kMinimumSize(520, 410);
constexpr const char* kAboutText = "About KivoraUpdater";
// The pages, by id (the task each one shows).
constexpr int kPageIds[] = {
    TASK_INIT,           TASK_CHECKVERSION, TASK_HTMLMESSAGE, TASK_AGREEMENT,
    TASK_SELECTSECTIONS, TASK_DOWNLOAD,     TASK_INSTALL,     CModeFullSheet::kFinishPageId,
    TASK_ROLLBACK};

// The picture at `path` when it loads and has exactly `size`; else null.
QPixmap LoadExactly(const std::string& path, QSize size) {
    // Nothing is scaled here: a picture one pixel too wide counts as missing, and the callers then
    // turn to the built-in artwork.
    QPixmap picture;
    if (path.empty() || !picture.load(QString::fromStdString(path)) || picture.size() != size) {
        return QPixmap();
    }
    return picture;
}

QString Text(TextId id) {
    return QString::fromStdString(CLanguage::Instance().GetText(id));
}

QFont AboutFont() {
    QFont font("Verdana");
    font.setPixelSize(13);
    return font;
}

// The colour a picture stands on: the most frequent one of its bottom row.
QColor GroundColour(const QImage& picture) {
    // A bottom row of 100 white and 64 blue pixels gives white. On a tie the lowest colour value
    // wins, as the map is sorted by it, and a picture without pixels gives white.
    std::map<QRgb, int> count;
    const int y = picture.height() - 1;
    for (int x = 0; x < picture.width(); ++x) {
        ++count[picture.pixel(x, y)];
    }
    const auto most =
        std::max_element(count.begin(), count.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == count.end() ? QColor(Qt::white) : QColor::fromRgb(most->first);
}

bool ForcedUpdate() {
    return CUpdateFile::Instance().forceUpdate;
}

}  // namespace

// The task is read through Context() because the parameter has already been moved into the base
// class.
CModeFullSheet::CModeFullSheet(ModeWindowContext context)
    : QtModeWindow(std::move(context)), task_(Context().task) {}

CModeFullSheet::~CModeFullSheet() = default;

QPixmap CModeFullSheet::HeaderPicture() {
    QPixmap picture = LoadExactly(CSettings::Instance().LogoSmall(), kHeaderSize);
    return picture.isNull() ? Artwork::Bitmap(Artwork::kWizardHeader) : picture;
}

QPixmap CModeFullSheet::WatermarkPicture() {
    QPixmap picture = LoadExactly(CSettings::Instance().LogoLarge(), kWatermarkSize);
    return picture.isNull() ? Artwork::Bitmap(Artwork::kWizardWatermark) : picture;
}

QPixmap CModeFullSheet::WatermarkPicture(int height) {
    const QPixmap vendor = LoadExactly(CSettings::Instance().LogoLarge(), kWatermarkSize);
    // Up to 314 pixels the picture is used at its own height. Above that the built-in artwork is
    // painted at the new height, while a picture from the settings stays unscaled at the top: at
    // 400 the 86 rows below it are filled with its ground colour.
    if (height <= kWatermarkSize.height()) {
        return vendor.isNull() ? Artwork::Bitmap(Artwork::kWizardWatermark) : vendor;
    }
    if (vendor.isNull()) {
        return Artwork::BitmapAt(Artwork::kWizardWatermark, QSize(kWatermarkSize.width(), height));
    }
    QPixmap column(kWatermarkSize.width(), height);
    column.fill(GroundColour(vendor.toImage()));
    QPainter painter(&column);
    painter.drawPixmap(0, 0, vendor);
    return column;
}

void CModeFullSheet::PrepareAhead() {
    Artwork::PaintAhead({Artwork::kWizardHeader, Artwork::kWizardWatermark});
    // The results of this and the metrics below are dropped; asking makes Qt find and load the
    // fonts now instead of while the window is being built.
    QFontInfo(AboutFont()).family();
    // The header's titles are bold.
    QFont title = QApplication::font();
    title.setBold(true);
    QFontMetrics(title).height();
}

QIcon CModeFullSheet::WindowIcon() {
    QPixmap picture;
    const std::string& path = CSettings::Instance().Icon();
    // Unlike the header and the watermark, an icon may have any size. It is fitted into 64 by 64
    // with its proportions kept, so 128 by 64 becomes 64 by 32.
    if (!path.empty() && picture.load(QString::fromStdString(path))) {
        return QIcon(
            picture.scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return Artwork::Icon(Artwork::kDefaultIcon);
}

bool CModeFullSheet::Build() {
    // Reset first, so that a window built after TearDown does not start out as finished or with an
    // old cause.
    installed_ = false;
    finished_ = false;
    endByQuit_ = false;
    watermarkFitted_ = false;
    cause_.clear();
    wizard_ = new CModeFullWizard;
    wizard_->setWindowTitle(CModeFullPage::Text(IDS_GENERAL_TITLE, {CModeFullPage::App()}));
    wizard_->setButtonText(QWizard::CustomButton1, Text(IDS_GENERAL_NEXT));
    wizard_->setButtonText(QWizard::CustomButton2, Text(IDS_GENERAL_FINISH));
    wizard_->setButtonText(QWizard::CancelButton, Text(IDS_GENERAL_CANCEL));
    for (QPushButton* button :
         {wizard_->NextButton(), wizard_->FinishButton(), wizard_->CancelButton()}) {
        // Return always means the shown Next or Finish, wherever the focus is.
        button->setAutoDefault(false);
    }
    // Read once per window: the pages added later and the header's refitting
    // use them again.
    header_ = HeaderPicture();
    watermark_ = WatermarkPicture();
    wizard_->setPixmap(QWizard::BannerPixmap, header_);
    wizard_->setPixmap(QWizard::LogoPixmap, CWizardHeader::MarkRoom(header_));
    // The page the window opens on first; the others once it is on screen
    // (or when a message needs one sooner).
    AddPage(FirstPageId());
    // Queued, so the first paint ends before the other pages are made. The wizard is the call's
    // context, which drops the call if the window is deleted first.
    wizard_->SetOnFirstPaint([this] {
        QMetaObject::invokeMethod(
            wizard_, [this] { EnsurePages(); }, Qt::QueuedConnection);
    });
    QObject::connect(wizard_, &QWizard::customButtonClicked, wizard_,
                     [this](int which) { OnButton(which); });
    wizard_->SetOnCancel([this] {
        HandlerScope scope(*this);
        CancelProcedure();
    });
    // The layout's own size comes first and expandedTo then takes the larger value for each side:
    // 480 by 430 becomes 520 by 430.
    wizard_->adjustSize();
    // Room for the check page's explanation, status and five features in
    // the desktop's usual fonts.
    wizard_->setFixedSize(wizard_->size().expandedTo(kMinimumSize));
    FitHeaderTexts();
    AddAboutLink();
    wizard_->setWindowIcon(WindowIcon());
    wizard_->show();
    // Has to follow show(), as it looks for a visible label and reads its laid-out height.
    FitWatermark();
    wizard_->raise();
    wizard_->activateWindow();
    // OnTaskStarted sets no buttons for TASK_INIT and returns early for a task without a page, so
    // the starting state, Next shown but disabled, is set before it.
    SetButtons(Buttons::kNone);
    OnTaskStarted(task_);
    AfterTaskMessage();
    return true;
}

// A window built in the middle of a run opens on the page of the running task; a task that has no
// page opens it on the welcome page.
int CModeFullSheet::FirstPageId() const {
    const bool hasPage =
        std::find(std::begin(kPageIds), std::end(kPageIds), task_) != std::end(kPageIds);
    return hasPage ? static_cast<int>(task_) : static_cast<int>(TASK_INIT);
}

CModeFullPage* CModeFullSheet::MakePage(int id) {
    switch (id) {
        case TASK_INIT:
            return new CModeFullPropWelcome(*this, watermark_);
        case TASK_CHECKVERSION:
            // The check page is also kept by its own type, because the sheet calls its Show
            // methods.
            return check_ = new CModeFullPropCheck(*this);
        case TASK_HTMLMESSAGE:
            return new CModeFullPropHtmlMessage(*this);
        case TASK_AGREEMENT:
            return new CModeFullPropLicense(*this);
        case TASK_SELECTSECTIONS:
            return new CModeFullPropSelectUpdate(*this);
        case TASK_DOWNLOAD:
            return new CModeFullPropDownload(*this);
        case TASK_INSTALL:
            return new CModeFullPropInstall(*this);
        case kFinishPageId:
            return new CModeFullPropFinish(*this, watermark_);
        case TASK_ROLLBACK:
            return new CModeFullPropRollback(*this);
        default:
            return nullptr;
    }
}

void CModeFullSheet::AddPage(int id) {
    // Takes only ids that MakePage has a case for, since the page is used at once. The callers
    // pass the first page's id, entries of kPageIds or TASK_ROLLBACK.
    CModeFullPage* page = MakePage(id);
    // The wizard becomes the page's owner here; pages_ only points to it.
    wizard_->setPage(page->Id(), page);
    pages_[page->Id()] = page;
}

void CModeFullSheet::EnsurePages() {
    // KeepOnlyRollbackPage sets the flag as well, so a queued call that runs after it does not
    // bring the removed pages back.
    if (!wizard_ || allPagesAdded_) {
        return;
    }
    allPagesAdded_ = true;
    for (int id : kPageIds) {
        // The first page, and the rollback page if it was needed early, are there already and must
        // not be made twice.
        if (!pages_.contains(id)) {
            AddPage(id);
        }
    }
    FitHeaderTexts();
}

CModeFullPage* CModeFullSheet::Page(int id) {
    // One missing page makes the whole set be added. Once only the rollback page is kept, other
    // ids give null, which is why callers test the result.
    if (!pages_.contains(id)) {
        EnsurePages();
    }
    auto page = pages_.find(id);
    return page != pages_.end() ? page->second : nullptr;
}

CModeFullPropCheck* CModeFullSheet::Check() {
    // The page may not have been added yet when the first result arrives. After
    // KeepOnlyRollbackPage this returns null, so it is for use before a rollback.
    EnsurePages();
    return check_;
}

// The window widens when a title or subtitle of the pages added so far would
// not fit its header; it never narrows.
void CModeFullSheet::FitHeaderTexts() {
    const int width =
        CWizardHeader::FittingWidth(*wizard_, header_, HeaderTexts(), wizard_->width());
    // The banner's width records the last fit. If the new texts still fit that width, neither the
    // picture nor the window is touched.
    if (width == wizard_->pixmap(QWizard::BannerPixmap).width()) {
        return;
    }
    wizard_->setPixmap(QWizard::BannerPixmap, CWizardHeader::Banner(header_, width));
    wizard_->setFixedSize(width, wizard_->height());
}

std::vector<CWizardHeader::Texts> CModeFullSheet::HeaderTexts() const {
    std::vector<CWizardHeader::Texts> texts;
    for (const auto& [id, page] : pages_) {
        // A page without a subtitle, such as the welcome page, has no header that its title must
        // fit.
        if (!page->subTitle().isEmpty()) {
            texts.push_back({page->title(), page->subTitle()});
        }
    }
    return texts;
}

void CModeFullSheet::FitWatermark() {
    // ShowPage calls this after each page change, because a window that opens on a page without a
    // watermark has no such label yet. Once the label has been found, the work is not repeated.
    if (watermarkFitted_) {
        return;
    }
    // The wizard's own label shows the current exterior page's watermark in a
    // column as high as the page area.
    for (const QLabel* label : wizard_->findChildren<QLabel*>()) {
        // The label has no name to search for, so it is known by being visible, at the left edge
        // and holding a picture of the watermark's size.
        if (!label->isVisible() || label->x() != 0 || label->pixmap().size() != watermark_.size()) {
            continue;
        }
        watermarkFitted_ = true;
        if (label->height() <= watermark_.height()) {
            return;
        }
        // Replaced in the member too, so that a finish page added later gets the tall picture; the
        // loop below updates the pages that exist by now. With a label 350 pixels high the new
        // picture is 350 high.
        watermark_ = WatermarkPicture(label->height());
        for (int id : {static_cast<int>(TASK_INIT), kFinishPageId}) {
            if (CModeFullPage* page = pages_.contains(id) ? pages_[id] : nullptr) {
                page->setPixmap(QWizard::WatermarkPixmap, watermark_);
            }
        }
        return;
    }
}

void CModeFullSheet::AddAboutLink() {
    about_ = new CHyperlinkLabel(0, false, wizard_);
    about_->setObjectName("about");
    about_->setFont(AboutFont());
    // Any target: the label is drawn as a link, and a click only notifies.
    about_->SetTarget("about");
    about_->SetText(kAboutText);
    about_->SetAutoSize(true);
    about_->resize(std::min(about_->width(), 150), std::min(about_->height(), 15));
    // The link is in no layout. In a window 410 high its top is at 380, and it stays right because
    // FitHeaderTexts later changes the width alone.
    about_->move(10, wizard_->height() - 30);
    // Raised so that the wizard's own widgets in that corner do not cover it.
    about_->raise();
    QObject::connect(about_, &CHyperlinkLabel::clicked, wizard_, [this] {
        HandlerScope scope(*this);
        PostToEngine(ABOUT_ID);
    });
}

void CModeFullSheet::TearDown() {
    // The pages and the About link are deleted together with the wizard, so the pointers to pages
    // are cleared right after. allPagesAdded_ goes back to false so that the next Build can add
    // its pages.
    delete wizard_.data();
    wizard_ = nullptr;
    pages_.clear();
    check_ = nullptr;
    allPagesAdded_ = false;
}

void CModeFullSheet::OnWindowMessage(const Message& message) {
    // Messages can still come in while there is no window; they are dropped, since the handlers
    // below use the wizard.
    if (!wizard_) {
        return;
    }
    switch (message.id) {
        case TASKSTARTED_ID:
            OnTaskStarted(message.wParam);
            AfterTaskMessage();
            break;
        case TASKCOMPLETE_ID:
            OnTaskComplete(message.wParam, message.lParam);
            AfterTaskMessage();
            break;
        case FILEPROGRESS_ID:
            // Progress goes to the page on screen, so the download, install and rollback need no
            // cases of their own.
            if (CModeFullPage* page = CurrentPage()) {
                page->OnFileProgress(static_cast<int>(message.wParam), message.text);
            }
            break;
        case TOTALPROGRESS_ID:
            if (CModeFullPage* page = CurrentPage()) {
                page->OnTotalProgress(static_cast<int>(message.wParam));
            }
            break;
        case BYTEPROGRESS_ID:
            if (CModeFullPage* page = CurrentPage()) {
                page->OnByteProgress(message.wParam, message.lParam);
            }
            break;
        case ERROR_ID:
            OnError(message);
            break;
        case QUESTION_ID:
            OnQuestion(message);
            break;
        case REGISTERRESULT_ID:
            OnRegisterResult(message);
            break;
        default:
            break;  // SHOWNOTIFIER_ID among them: the wizard shows no notifier
    }
}

void CModeFullSheet::OnTaskStarted(int64_t task) {
    // Stored before any return, because PageDone chooses its reply by it, also for a task without
    // a page.
    task_ = task;
    // A window made while a task runs hears of that task twice; its page
    // is filled once.
    if (task == activatedTask_) {
        return;
    }
    switch (task) {
        case TASK_INIT:
            break;
        case TASK_CHECKVERSION:
        case TASK_HTMLMESSAGE:
        case TASK_AGREEMENT:
        case TASK_DOWNLOAD:
        case TASK_INSTALL:
            // Set before Activate runs, so the web page and the licence page can enable Next
            // themselves afterwards.
            SetButtons(Buttons::kNone);
            break;
        case TASK_SELECTSECTIONS:
            SetButtons(Buttons::kNext);
            break;
        case TASK_ROLLBACK:
            // The pages go first, because restarting the wizard can lay out its buttons again.
            KeepOnlyRollbackPage();
            SetButtons(Buttons::kNone);
            wizard_->CancelButton()->setEnabled(false);
            break;
        default:
            // A task without a page leaves the current page and its buttons as they are.
            return;
    }
    // Recorded before Activate, which can call PageDone itself when the section tree is empty.
    activatedTask_ = static_cast<int>(task);
    SetNextText(Text(IDS_GENERAL_NEXT));  // a count-down left behind ends here
    ShowPage(static_cast<int>(task));
    if (CModeFullPage* page = Page(static_cast<int>(task))) {
        page->Activate();
    }
}

// `failedSteps`: a rollback's steps that could not be undone.
void CModeFullSheet::OnTaskComplete(int64_t task, int64_t failedSteps) {
    switch (task) {
        case TASK_CHECKVERSION:
            Check()->ShowNewVersion();
            SetButtons(Buttons::kNext);
            break;
        case TASK_INIT:
        case TASK_DOWNLOAD:
            SetButtons(Buttons::kNext);
            break;
        case TASK_INSTALL:
            // Makes the next PageDone open the finish page instead of asking the engine for
            // another task.
            installed_ = true;
            SetButtons(Buttons::kNext);
            break;
        case TASK_ROLLBACK:
            // From here on a cancel ends the run through EndRun, with no question asked.
            finished_ = true;
            if (auto* page = dynamic_cast<CModeFullPropRollback*>(Page(TASK_ROLLBACK))) {
                // cause_ was stored by OnError before it asked for the rollback; after a cancel
                // without an error it is empty.
                page->ShowOutcome(CSettings::Instance().AppVersion(), failedSteps, cause_);
            }
            SetButtons(Buttons::kFinish);
            wizard_->FinishButton()->setFocus();
            break;
        default:
            break;
    }
}

void CModeFullSheet::AfterTaskMessage() {
    // Tested after each task message, so a flag that changes while the window is open takes effect
    // with the next one. CancelProcedure makes the same test for a cancel that reaches it another
    // way.
    if (ForcedUpdate()) {
        wizard_->CancelButton()->setEnabled(false);
    }
}

void CModeFullSheet::OnError(const Message& message) {
    // Being up to date brings no dialog and no rollback: the check page stays and Finish ends the
    // run.
    if (message.wParam == ERROR_NONEWVERSION) {
        Check()->ShowNoNewVersion();
        finished_ = true;
        SetButtons(Buttons::kFinish);
        wizard_->CancelButton()->setEnabled(false);
        return;
    }
    const ErrorDialogText text =
        ModeTexts::ErrorDialog(message.wParam, message.lParam, message.text, message.text2);
    // Keeps the first line for the rollback page: "Disk full.\nFree some space." gives "Disk
    // full.". Without a line break find returns npos and the whole text is kept.
    cause_ = text.explanation.substr(0, text.explanation.find('\n'));
    CErrorDlg dialog(text, wizard_);
    RunDialog(dialog);
    // Every error but ERROR_SERVER asks for a rollback. For ERROR_SERVER the window is tested
    // again, because it may have gone while the dialog ran.
    if (message.wParam != ERROR_SERVER) {
        PostToEngine(COMMAND_ID, COMMAND_STARTTASK, TASK_ROLLBACK);
    } else if (IsDestroyed() || !wizard_) {
        PostToEngine(WM_QUIT);  // nothing to roll back: the update never began
    } else {
        // The window stays until the user has read why nothing happened.
        ShowServerUnreachable();
    }
}

void CModeFullSheet::ShowServerUnreachable() {
    // When the check page is up already, it is not filled again. Otherwise activatedTask_ is set
    // along with it, so that a later start message for the check does not put "connecting" back
    // over the result.
    if (activatedTask_ != TASK_CHECKVERSION) {
        activatedTask_ = TASK_CHECKVERSION;
        ShowPage(TASK_CHECKVERSION);
        Check()->Activate();
    }
    Check()->ShowServerUnreachable();
    finished_ = true;
    // Makes Finish, and a cancel too, post WM_QUIT instead of COMMAND_FINISH.
    endByQuit_ = true;
    SetButtons(Buttons::kFinish);
    wizard_->CancelButton()->setEnabled(false);
    // Back from the error dialog the focus would fall on the About link,
    // whose Return opens the about box instead of ending.
    wizard_->FinishButton()->setFocus();
}

void CModeFullSheet::EndRun() {
    if (endByQuit_) {
        PostToEngine(WM_QUIT);
    } else {
        PostToEngine(COMMAND_ID, COMMAND_FINISH);
    }
}

void CModeFullSheet::OnQuestion(const Message& message) {
    ConfirmationText text;
    const bool closeByUser = CUpdateFile::Instance().closeMode == 5;
    // When there is no question to show, the answer posted is the one the message brought in
    // lParam.
    if (!ModeTexts::Question(message.wParam, message.text, closeByUser, text)) {
        PostToEngine(QUESTIONANSWER_ID, message.wParam, message.lParam);
        return;
    }
    CConfirmationDlg dialog(text, wizard_);
    RunDialog(dialog);
    // The sheet may be destroyed while the dialog is open; then no answer is posted.
    if (IsDestroyed()) {
        return;
    }
    // Only kNo becomes ANSWER_NO; any other way the dialog ends counts as yes.
    const int64_t answer = dialog.Answer() == Confirmation::kNo ? ANSWER_NO : ANSWER_YES;
    if (message.wParam == QUESTION_CLOSEAPP && answer == ANSWER_YES) {
        // The wait comes before the post, so the engine hears of this yes only after it. Other
        // answers go out at once.
        Wait(200);
    }
    PostToEngine(QUESTIONANSWER_ID, message.wParam, answer);
}

void CModeFullSheet::OnRegisterResult(const Message& message) {
    CWarningDlg dialog(ModeTexts::RegisterWarning(message.text), wizard_);
    RunDialog(dialog);
    // The warning asks nothing, so the engine is told to go on however the dialog was closed.
    PostToEngine(CONTINUE_ID);
}

void CModeFullSheet::PageDone(int kind) {
    // Finish ends the run before the flags below are looked at; they matter for Next only.
    if (kind == kPageFinish) {
        EndRun();
        return;
    }
    if (installed_) {
        finished_ = true;
    }
    // The engine has no task for the finish page, so the sheet opens and fills it itself.
    // activatedTask_ takes its id, as it does for a task's page.
    if (finished_) {
        activatedTask_ = kFinishPageId;
        ShowPage(kFinishPageId);
        if (CModeFullPage* page = Page(kFinishPageId)) {
            page->Activate();
        }
        SetButtons(Buttons::kFinish);
        wizard_->CancelButton()->setEnabled(false);
        return;
    }
    // One press, one step: Next waits for the engine's next message.
    SetButtons(Buttons::kNone);
    // For these two the user's choice is the task itself, so Next reports it complete. For other
    // tasks Next asks the engine for the following one.
    if (task_ == TASK_AGREEMENT || task_ == TASK_SELECTSECTIONS) {
        PostToEngine(TASKCOMPLETE_ID, task_);
    } else {
        PostToEngine(COMMAND_ID, COMMAND_NEXTTASK);
    }
}

void CModeFullSheet::SetButtons(Buttons buttons) {
    // Remembered for ShowPage, which applies the state again, and for OnButton, which tests it.
    // Under kNone Next stays visible and the default button, but disabled.
    buttons_ = buttons;
    QPushButton* next = wizard_->NextButton();
    QPushButton* finish = wizard_->FinishButton();
    next->setVisible(buttons != Buttons::kFinish);
    next->setEnabled(buttons == Buttons::kNext);
    finish->setVisible(buttons == Buttons::kFinish);
    finish->setEnabled(buttons == Buttons::kFinish);
    next->setDefault(buttons != Buttons::kFinish);
    finish->setDefault(buttons == Buttons::kFinish);
}

void CModeFullSheet::SetNextText(const QString& text) {
    wizard_->setButtonText(QWizard::CustomButton1, text);
}

void CModeFullSheet::ShowPage(int id) {
    // The page is looked up first, which adds it if need be. An id whose page has been removed
    // changes nothing.
    if (Page(id) && wizard_->currentId() != id) {
        wizard_->setCurrentId(id);
        FitWatermark();
    }
    SetButtons(buttons_);  // the wizard may have laid its buttons out afresh
}

void CModeFullSheet::KeepOnlyRollbackPage() {
    // The pages not added yet are not needed any more.
    allPagesAdded_ = true;
    if (!pages_.contains(TASK_ROLLBACK)) {
        // The rollback page has to be in the wizard before the others go, so that there is a page
        // left to show.
        AddPage(TASK_ROLLBACK);
        FitHeaderTexts();
    }
    const int current = wizard_->currentId();
    const auto remove = [this](int id) {
        // Fetched before removePage, after which the wizard no longer knows the id.
        QWizardPage* page = wizard_->page(id);
        wizard_->removePage(id);
        pages_.erase(id);
        // Deleted later from the event loop, as a call into this page may still be running.
        page->deleteLater();
    };
    // The current page is left for last. Removing it makes the wizard move to another page, and by
    // then the rollback page is the only one left.
    for (int id : wizard_->pageIds()) {
        if (id != TASK_ROLLBACK && id != current) {
            remove(id);
        }
    }
    if (current != TASK_ROLLBACK && wizard_->page(current)) {
        remove(current);
    }
    // It pointed to a page that has just been removed.
    check_ = nullptr;
    if (wizard_->currentId() != TASK_ROLLBACK) {
        // With one page left, restarting can only lead to the rollback page.
        wizard_->restart();
    }
}

void CModeFullSheet::CancelProcedure() {
    if (!wizard_) {
        return;
    }
    // After the end there is nothing to stop, so closing the window works like Finish.
    if (finished_) {
        EndRun();
        return;
    }
    if (ForcedUpdate()) {
        // A forced update ignores the request without a word; the window stays open.
        return;
    }
    const std::string& app = CModeFullPage::App();
    ConfirmationText text;
    text.caption = CLanguage::Instance().GetText(IDS_CONFIRMATION_STOPUPDATING_TITLE);
    text.heading = CLanguage::Instance().GetText(IDS_CONFIRMATION_TITLE);
    text.text = CTextFormat::Text(IDS_CONFIRMATION_STOPUPDATING_EXPLANATION, {app, app, app});
    text.yesText = CLanguage::Instance().GetText(IDS_GENERAL_YES);
    text.noText = CLanguage::Instance().GetText(IDS_GENERAL_NO);
    // Return on the open dialog therefore keeps the update running.
    text.noIsDefault = true;
    CConfirmationDlg dialog(text, wizard_);
    RunDialog(dialog);
    // Only a clear yes posts the cancel; any other end of the dialog changes nothing.
    if (dialog.Answer() == Confirmation::kYes) {
        PostToEngine(COMMAND_ID, COMMAND_CANCEL);
    }
}

void CModeFullSheet::OnButton(int which) {
    HandlerScope scope(*this);
    CModeFullPage* page = CurrentPage();
    if (!page) {
        return;
    }
    // The state is tested along with the button, so a press that comes in while Next is held back
    // does nothing.
    if (which == QWizard::CustomButton1 && buttons_ == Buttons::kNext) {
        page->OnNext();
    } else if (which == QWizard::CustomButton2 && buttons_ == Buttons::kFinish) {
        page->OnFinish();
    }
}

CModeFullPage* CModeFullSheet::CurrentPage() const {
    // Null without a window or while the wizard shows no page, so callers test the result.
    return wizard_ ? qobject_cast<CModeFullPage*>(wizard_->currentPage()) : nullptr;
}

}  // namespace kivora
