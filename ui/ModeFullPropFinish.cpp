#include "ui/ModeFullPropFinish.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "description/UpdateFile.h"

namespace kivora {

CModeFullPropFinish::CModeFullPropFinish(CModeFullSheet& sheet, const QPixmap& watermark)
    : CModeFullPage(sheet, 8), shortcuts_(new QCheckBox(this)) {
    setPixmap(QWizard::WatermarkPixmap, watermark);
    explanation_ = AddLabel("explanation");
    shortcuts_->setObjectName("shortcuts");
    shortcuts_->hide();
    Layout()->addWidget(shortcuts_);
    Layout()->addStretch();
}

void CModeFullPropFinish::Activate() {
    const CUpdateFile& update = CUpdateFile::Instance();
    explanation_->setText(Text(IDS_FULL_FINISH_EXPLANATION, {App(), App()}));
    shortcuts_->setText(Text(IDS_FULL_FINISH_CREATESHORTCUTS, {App()}));
    asking_ = update.askBeforeShortcuts.value_or(true) && update.ShortcutCount() > 0;
    shortcuts_->setChecked(asking_);
    shortcuts_->setVisible(asking_);
}

void CModeFullPropFinish::OnFinish() {
    if (asking_) {
        CUpdateFile::Instance().createShortcuts = shortcuts_->isChecked();
    }
    CModeFullPage::OnFinish();
}

}  // namespace kivora
