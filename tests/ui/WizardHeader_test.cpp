// The wizard's header: the picture reaches across the window, and each
// interior page's title and subtitle stay left of the picture's mark, the
// window widening for long texts up to its bound. The pages other than the
// first are added once the window is on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWizardPage>

#include <string>

#include "core/Messages.h"
#include "core/Settings.h"
#include "description/UpdateFile.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/ModeFullSheet.h"
#include "ui/ModeFullWizard.h"
#include "ui/WizardHeader.h"

namespace kivora::test {
namespace {

class TestSheet : public CModeFullSheet {
  public:
    using CModeFullSheet::Build;
    using CModeFullSheet::CModeFullSheet;
    using CModeFullSheet::TearDown;
    void Start(int task) {
        OnWindowMessage(Message{TASKSTARTED_ID, task, 0, {}, {}});
        QApplication::processEvents();
    }
};

CModeFullWizard* ShownWizard() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* wizard = qobject_cast<CModeFullWizard*>(widget); wizard && wizard->isVisible()) {
            return wizard;
        }
    }
    return nullptr;
}

// The visible label of `wizard` showing exactly `text`.
const QLabel* LabelShowing(const QWizard& wizard, const QString& text) {
    for (const QLabel* label : wizard.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

TEST(WizardHeaderTest, TextsStayLeftOfTheMarkAndThePictureSpansTheWindow) {
    EnsureGui();
    CUpdateFile::Instance().Clear();
    const struct Case {
        std::string app;
        bool wider;   // than the usual 520 pixels
        bool capped;  // at the bound, texts cut
    } cases[] = {
        {"Demo Writer", false, false},
        {"Demo Writer Professional Edition for Workgroups, Schools, Public Libraries and "
         "Small Offices in Every Country",
         true, false},
        {std::string(300, 'W'), true, true},
    };
    const int headerPages[] = {1, 2, 3, 5, 6, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app.substr(0, 40));
        CSettings::Instance().SetAppName(c.app);
        TestSheet sheet{ModeWindowContext{}};
        ASSERT_TRUE(sheet.Build());
        CModeFullWizard* wizard = ShownWizard();
        ASSERT_NE(wizard, nullptr);
        // The window opens on its first page; the others follow once it is
        // on screen, widening it for their texts where needed.
        EXPECT_EQ(wizard->pageIds().size(), 1);
        QElapsedTimer waited;
        waited.start();
        while (wizard->pageIds().size() < 9 && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_EQ(wizard->pageIds().size(), 9);
        // Adding pages leaves the buttons as they were: Next shown, no Finish.
        EXPECT_TRUE(wizard->NextButton()->isVisible());
        EXPECT_FALSE(wizard->FinishButton()->isVisible());
        const QPixmap picture = CModeFullSheet::HeaderPicture();
        const int markLeft = wizard->width() - picture.height();
        EXPECT_EQ(wizard->width() > 520, c.wider) << wizard->width();
        EXPECT_LE(wizard->width(), 800);
        EXPECT_EQ(wizard->pixmap(QWizard::BannerPixmap).width(), wizard->width());
        for (int id : headerPages) {
            sheet.Start(id);
            ASSERT_EQ(wizard->currentId(), id);
            const QWizardPage* page = wizard->currentPage();
            const QLabel* title = LabelShowing(*wizard, page->title());
            const QLabel* subTitle = LabelShowing(*wizard, page->subTitle());
            ASSERT_TRUE(title && subTitle) << id;
            EXPECT_LE(title->geometry().right(), markLeft) << id;
            EXPECT_LE(subTitle->geometry().right(), markLeft) << id;
            if (!c.capped) {
                const QFontMetrics metrics(title->font());
                EXPECT_LE(metrics.horizontalAdvance(page->title()), title->width()) << id;
                EXPECT_LE(subTitle->heightForWidth(subTitle->width()),
                          2 * subTitle->fontMetrics().lineSpacing())
                    << id << " " << page->subTitle().toStdString();
            }
        }
        sheet.TearDown();
    }
    CSettings::Instance().Reset();
}

// Opened while the rollback runs (a switch to the full mode): the rollback
// page only, now and after the window is on screen.
TEST(WizardHeaderTest, AWindowOpenedDuringTheRollbackMakesOnlyTheRollbackPage) {
    EnsureGui();
    CUpdateFile::Instance().Clear();
    ModeWindowContext context;
    context.task = TASK_ROLLBACK;
    TestSheet sheet{context};
    ASSERT_TRUE(sheet.Build());
    CModeFullWizard* wizard = ShownWizard();
    ASSERT_NE(wizard, nullptr);
    for (int turn = 0; turn < 20; ++turn) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(wizard->pageIds(), QList<int>{TASK_ROLLBACK});
    EXPECT_EQ(wizard->currentId(), TASK_ROLLBACK);
    EXPECT_EQ(wizard->pixmap(QWizard::BannerPixmap).width(), wizard->width());
    sheet.TearDown();
}

TEST(WizardHeaderTest, BannerDrawsTheLeftColumnOutAndKeepsThePicture) {
    EnsureGui();
    QImage image(435, 58, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 58; ++y) {
        image.setPixelColor(0, y, y < 29 ? Qt::red : Qt::green);
    }
    const QPixmap picture = QPixmap::fromImage(image);
    const QImage banner = CWizardHeader::Banner(picture, 600).toImage();
    ASSERT_EQ(banner.size(), QSize(600, 58));
    EXPECT_EQ(banner.pixelColor(0, 10), QColor(Qt::red));
    EXPECT_EQ(banner.pixelColor(160, 50), QColor(Qt::green));
    EXPECT_EQ(banner.copy(165, 0, 435, 58).convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_EQ(CWizardHeader::Banner(picture, 435).toImage(), picture.toImage());
}

}  // namespace
}  // namespace kivora::test
