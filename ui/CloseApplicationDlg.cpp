/*
 * Drives a CountdownLogic from a repeating timer and shows its state as text and a bar. The first
 * show starts the count-down and the timer; each timeout runs Tick(), which either accepts the
 * dialog or refreshes the view. Every way of ending passes through done(), which stops the timer.
 * The count-down is held by reference and must outlive the dialog.
 */
#include "ui/CloseApplicationDlg.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include "core/CountdownLogic.h"
#include "lang/Language.h"
#include "lang/TextId.h"
#include "ui/Artwork.h"
#include "ui/TransparentIcon.h"

namespace kivora {
namespace {

QString Text(TextId id) {
    return QString::fromStdString(CLanguage::Instance().GetText(id));
}

}  // namespace

CCloseApplicationDlg::CCloseApplicationDlg(CountdownLogic& countdown, QWidget* parent)
    : CMessageDlg(Artwork::kCloseApplicationBanner, QString::fromStdString(countdown.Title()),
                  QString::fromStdString(countdown.Title()),
                  QString::fromStdString(countdown.Explanation()), parent),
      countdown_(countdown),
      icon_(new CTransparentIcon(this)),
      progress_(new QProgressBar(this)) {
    icon_->setObjectName("icon");
    icon_->SetIcon(ApplicationIcon(countdown.Path()), QSize(kIconSize, kIconSize));
    // Right-aligned inside the margin and centred in the banner: with a banner 60 high the icon's
    // top is at (60 - 40) / 2 = 10.
    icon_->move(width() - kMargin - kIconSize, (BannerHeight() - kIconSize) / 2);
    icon_->raise();
    // Same icon and margin as in the position above, so the heading does not run under the icon.
    ReserveBannerRight(kIconSize + kMargin);

    progress_->setObjectName("progress");
    progress_->setRange(0, countdown.TotalSeconds());
    progress_->setValue(countdown.Progress());
    progress_->setTextVisible(false);
    SetMiddle(progress_, kProgressHeight);

    QPushButton* endNow = AddButton(Text(IDS_CLOSEAPPLICATION_ENDNOW), "endNow");
    QPushButton* cancel = AddButton(Text(IDS_GENERAL_CANCEL), "cancel");
    // Return must not end the application by accident, so End now gives up auto-default and Cancel
    // is the default.
    endNow->setAutoDefault(false);
    cancel->setDefault(true);
    connect(endNow, &QPushButton::clicked, this, &CCloseApplicationDlg::EndNow);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(&timer_, &QTimer::timeout, this, &CCloseApplicationDlg::Tick);
    Relayout();
}

QIcon CCloseApplicationDlg::ApplicationIcon(const std::string& path) {
    // Linux programs carry no icon: the theme's icon of the program's name.
    const QString name = QFileInfo(QString::fromStdString(path)).fileName();
    // The name is empty for an empty path or one ending in a slash, which then gets the default
    // icon; "/usr/bin/editor" looks up "editor".
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return Artwork::Icon(Artwork::kDefaultIcon);
}

void CCloseApplicationDlg::showEvent(QShowEvent* event) {
    CMessageDlg::showEvent(event);
    // A dialog can be hidden and shown again; the flag keeps the count-down from being started a
    // second time.
    if (started_) {
        return;
    }
    started_ = true;
    countdown_.Start();
    timer_.start(countdown_.Period());
}

void CCloseApplicationDlg::done(int result) {
    timer_.stop();
    CMessageDlg::done(result);
}

void CCloseApplicationDlg::Tick() {
    // True means the count-down is over: the dialog closes without a refresh and without ticked().
    if (countdown_.Tick()) {
        accept();
        return;
    }
    Refresh();
    emit ticked();
}

void CCloseApplicationDlg::EndNow() {
    countdown_.EndNow();
    accept();
}

void CCloseApplicationDlg::Refresh() {
    SetText(QString::fromStdString(countdown_.Explanation()));
    progress_->setValue(countdown_.Progress());
    // A number with fewer digits may take a line less; the layout follows.
    Relayout();
}

}  // namespace kivora
