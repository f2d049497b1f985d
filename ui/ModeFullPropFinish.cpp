/*
 * Shows the closing page and takes the user's choice about shortcuts. Activate splits the
 * explanation into heading and body and works out asking_, which OnFinish reads later to decide
 * whether the check box has a say.
 */
#include "ui/ModeFullPropFinish.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "description/UpdateFile.h"

namespace kivora {

CModeFullPropFinish::CModeFullPropFinish(CModeFullSheet& sheet, const QPixmap& watermark)
    : CModeFullPage(sheet, 8), shortcuts_(new QCheckBox(this)) {
    setPixmap(QWizard::WatermarkPixmap, watermark);
    title_ = AddHeading("title");
    explanation_ = AddLabel("explanation");
    shortcuts_->setObjectName("shortcuts");
    shortcuts_->hide();
    Layout()->addWidget(shortcuts_);
    Layout()->addStretch();
}

void CModeFullPropFinish::Activate() {
    const CUpdateFile& update = CUpdateFile::Instance();
    const Split text = SplitHeading(Text(IDS_FULL_FINISH_EXPLANATION, {App(), App()}));
    title_->setText(text.heading);
    title_->setVisible(!text.heading.isEmpty());
    explanation_->setText(text.rest);
    shortcuts_->setText(Text(IDS_FULL_FINISH_CREATESHORTCUTS, {App()}));
    // A description that does not say whether to ask counts as asking, but without shortcuts there
    // is no question.
    asking_ = update.askBeforeShortcuts.value_or(true) && update.ShortcutCount() > 0;
    shortcuts_->setChecked(asking_);
    shortcuts_->setVisible(asking_);
}

// The text's first line ("Update Complete!" in English) is its heading;
// the empty lines after it are the heading's spacing.
CModeFullPropFinish::Split CModeFullPropFinish::SplitHeading(const QString& text) {
    const qsizetype end = text.indexOf('\n');
    if (end < 0) {
        return Split{QString(), text};
    }
    // For "Done!\n\nStart it now." end is 5 and rest moves on to 7, which gives "Done!" and "Start
    // it now.".
    qsizetype rest = end;
    while (rest < text.size() && text[rest] == '\n') {
        ++rest;
    }
    return Split{text.left(end), text.mid(rest)};
}

void CModeFullPropFinish::OnFinish() {
    // Written before the base class is told, so the flag is set when the run ends.
    if (asking_) {
        CUpdateFile::Instance().createShortcuts = shortcuts_->isChecked();
    }
    CModeFullPage::OnFinish();
}

}  // namespace kivora
