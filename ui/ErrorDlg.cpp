/*
 * Extends the message dialog with a part that folds out, whose state is held by a CMoreToggle. A
 * click on the More button flips that state, renews the button's caption and calls Relayout(),
 * which works out positions and visibility from the state each time.
 */
#include "ui/ErrorDlg.h"

#include <QFrame>
#include <QPushButton>

#include "ui/Artwork.h"
#include "ui/MessageText.h"

namespace kivora {

CErrorDlg::CErrorDlg(const ErrorDialogText& text, QWidget* parent)
    : CMessageDlg(Artwork::kErrorBanner, QString::fromStdString(text.caption),
                  QString::fromStdString(text.heading), QString::fromStdString(text.explanation),
                  parent),
      more_(text.moreText, !text.more.empty()),
      moreLine_(new QFrame(this)),
      moreText_(new CMessageText(this)) {
    moreButton_ = AddLeftButton(QString::fromStdString(more_.ButtonText()), "more");
    moreButton_->setEnabled(more_.Enabled());
    moreButton_->setAutoDefault(false);
    connect(moreButton_, &QPushButton::clicked, this, &CErrorDlg::ToggleMore);
    AddOkButton(QString::fromStdString(text.okText));

    moreLine_->setObjectName("moreLine");
    moreLine_->setFrameShape(QFrame::HLine);
    moreLine_->setFrameShadow(QFrame::Plain);
    moreLine_->setForegroundRole(QPalette::Mid);
    moreText_->setObjectName("moreText");
    moreText_->SetText(QString::fromStdString(text.more));
    // Comes last because Relayout() measures the more text and places widgets created above.
    // Called from this constructor, it runs this class's version.
    Relayout();
}

void CErrorDlg::ToggleMore() {
    more_.Toggle();
    moreButton_->setText(QString::fromStdString(more_.ButtonText()));
    Relayout();
}

void CErrorDlg::Relayout() {
    CMessageLayout::Input in = LayoutInput();
    // The needed height is filled in before either layout is computed from the input.
    in.moreNeeded = NeededHeight(*moreText_);
    const CMessageLayout::Result layout =
        more_.Expanded() ? CMessageLayout::Expanded(in) : CMessageLayout::Collapsed(in);
    Place(layout);
    moreLine_->setGeometry(kMargin, layout.lineTop, ContentWidth(), CMessageLayout::kLineHeight);
    moreText_->setGeometry(kMargin, layout.more.top, ContentWidth(), layout.more.height);
    // The line and the text get a geometry in both states; when folded they are simply hidden.
    moreLine_->setVisible(more_.Expanded());
    moreText_->setVisible(more_.Expanded());
}

}  // namespace kivora
