/*
 * Fills the check page with the state of the version check. The constructor makes the labels once,
 * Activate puts them back to "connecting", and then the sheet calls one of the three Show methods
 * when the engine's result is in. ShowNewVersion reads the shared update description, so that has
 * to be filled by then; the other two change the status text alone.
 */
#include "ui/ModeFullPropCheck.h"

#include <QLabel>
#include <QVBoxLayout>

#include "description/UpdateFile.h"
#include "ui/HyperlinkLabel.h"
#include "ui/ModeTexts.h"

namespace kivora {

CModeFullPropCheck::CModeFullPropCheck(CModeFullSheet& sheet) : CModeFullPage(sheet, 1) {
    setTitle(Text(IDS_FULL_CHECKVERSION_TITLE));
    setSubTitle(Text(IDS_FULL_CHECKVERSION_SUBTITLE));
    explanation_ = AddLabel("explanation");
    Layout()->addSpacing(8);
    status_ = AddLabel("status");
    size_ = AddLabel("downloadsize");
    size_->hide();
    caption_ = AddLabel("features");
    for (size_t i = 0; i < features_.size(); ++i) {
        // The array index gives both the link's id and its object name: index 0 is id 1051 and
        // "feature1", index 4 is 1055 and "feature5".
        features_[i] = new CHyperlinkLabel(static_cast<int>(1051 + i), true, this);
        features_[i]->setObjectName(QString("feature%1").arg(i + 1));
        features_[i]->hide();
        Layout()->addWidget(features_[i]);
    }
    Layout()->addStretch();
}

void CModeFullPropCheck::Activate() {
    explanation_->setText(Text(IDS_FULL_CHECKVERSION_EXPLANATION, {App()}));
    status_->setText(Text(IDS_STATUS_CONNECTINGTOSERVER));
    size_->hide();
    caption_->hide();
    for (CHyperlinkLabel* feature : features_) {
        feature->hide();
    }
}

void CModeFullPropCheck::ShowNewVersion() {
    const CUpdateFile& update = CUpdateFile::Instance();
    status_->setText(Text(IDS_STATUS_NEWVERSION, {update.version}));
    const std::string size = ModeTexts::DownloadSize(update.fetch);
    size_->setText(QString::fromStdString(size));
    // An empty size text hides the label, so the page shows no blank line.
    size_->setVisible(!size.empty());
    // With eight features count is 5 and the rest are not shown; with two, the loop below hides
    // labels three to five.
    const int count = std::min(update.FeatureCount(), kMaxFeatures);
    caption_->setText(QString::fromStdString(
        CTextFormat::Fill("%s:\n", {CTextFormat::Text(IDS_FULL_CHECKVERSION_FEATURES)})));
    caption_->setVisible(count > 0);
    for (int i = 0; i < kMaxFeatures; ++i) {
        CHyperlinkLabel* label = features_[static_cast<size_t>(i)];
        if (i >= count) {
            label->hide();
            continue;
        }
        const Feature& feature = update.GetFeature(i);
        label->SetText(
            QString::fromStdString(CTextFormat::Fill("  %s %s", {"\u00bb", feature.text})));
        label->SetTarget(feature.link);
        label->show();
    }
}

void CModeFullPropCheck::ShowNoNewVersion() {
    status_->setText(Text(IDS_STATUS_NONEWVERSION));
}

void CModeFullPropCheck::ShowServerUnreachable() {
    status_->setText(Text(IDS_FULL_SERVER_UNREACHABLE, {App()}));
}

}  // namespace kivora
