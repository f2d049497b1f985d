/*
 * Shows the description's web page and holds Next back by a count-down. Activate loads the page
 * and starts the timer, and Step runs on each tick until it enables Next through the sheet.
 */
#include "ui/ModeFullPropHtmlMessage.h"

#include <QVBoxLayout>

#include "description/UpdateFile.h"
#include "lang/Language.h"
#include "ui/ModeFullSheet.h"
#include "ui/WebBrowser.h"

namespace kivora {

CModeFullPropHtmlMessage::CModeFullPropHtmlMessage(CModeFullSheet& sheet)
    : CModeFullPage(sheet, 2), browser_(new CWebBrowser(this)) {
    setTitle(Text(IDS_FULL_HTMLMESSAGE_TITLE));
    setSubTitle(Text(IDS_FULL_HTMLMESSAGE_SUBTITLE, {App()}));
    browser_->setObjectName("browser");
    Layout()->addWidget(browser_);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void CModeFullPropHtmlMessage::Activate() {
    const CUpdateFile& update = CUpdateFile::Instance();
    browser_->Navigate(update.pageAddress);
    // A count-down from an earlier Activate must not go on beside the new one.
    timer_.stop();
    if (update.pageTime > 0) {
        // With a time of 3 the counter starts at 4 and the direct Step shows "Next (3)" at once;
        // the third tick brings 0 and enables Next.
        counter_ = update.pageTime + 1;
        Step();
        timer_.start();
    } else {
        counter_ = 0;
        Sheet().SetNextText(Text(IDS_GENERAL_NEXT));
        Sheet().SetButtons(CModeFullSheet::Buttons::kNext);
    }
}

void CModeFullPropHtmlMessage::Step() {
    --counter_;
    if (counter_ >= 1) {
        Sheet().SetNextText(QString::fromStdString(CTextFormat::Fill(
            "%s (%d)", {CLanguage::Instance().GetText(IDS_GENERAL_NEXT), counter_})));
        return;
    }
    timer_.stop();
    Sheet().SetNextText(Text(IDS_GENERAL_NEXT));
    Sheet().SetButtons(CModeFullSheet::Buttons::kNext);
}

}  // namespace kivora
