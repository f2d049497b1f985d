/*
 * Builds the about box in one pass: a banner on top, then a column with the maker's text, the
 * link, the version row and the OK button. The version is read from the running program's own file
 * while the dialog is being constructed. Widgets made without a parent get the dialog as theirs
 * once their layouts are joined to the page layout, so Qt deletes them with the dialog.
 */
#include "ui/AboutDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BuildConfig.h"
#include "platform/FileVersion.h"
#include "ui/Artwork.h"
#include "ui/HyperlinkLabel.h"
#include "ui/SettingsIcon.h"
#include "ui/TransparentBitmap.h"
#include "ui/UiText.h"

namespace kivora {
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), link_(new CHyperlinkLabel(0, true)) {
    setWindowTitle(UiText::Get(IDS_ABOUT_TITLE));
    setWindowIcon(CSettingsIcon::Icon());

    auto* banner = new CTransparentBitmap(this);
    banner->setObjectName("banner");
    banner->SetBitmap(Artwork::Bitmap(Artwork::kAboutBanner));
    setFixedWidth(banner->width());

    auto* product = new QLabel(UiText::Fill(IDS_ABOUT_DEVELOPEDBY, {build::kDeveloperYear}));
    product->setObjectName("product");
    // Plain text keeps QLabel from guessing the format, so a text that looks like markup is shown
    // as it is written.
    product->setTextFormat(Qt::PlainText);
    product->setWordWrap(true);
    auto* website = new QLabel(UiText::Get(IDS_ABOUT_WEBSITE));
    website->setObjectName("website");
    website->setTextFormat(Qt::PlainText);

    // The label starts in the settings' link colours.
    link_->setObjectName("link");
    link_->SetText(QString::fromUtf8(build::kDeveloperUrl));
    link_->SetTarget(build::kDeveloperUrl);

    auto* versionLabel = new QLabel(UiText::Get(IDS_ABOUT_UPDATERVERSION));
    versionLabel->setObjectName("versionLabel");
    // A read-only line edit instead of a label lets the user select and copy the version.
    auto* version = new QLineEdit(UpdaterVersion());
    version->setObjectName("version");
    version->setReadOnly(true);
    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(versionLabel);
    versionRow->addWidget(version, 1);

    auto* ok = new QPushButton(UiText::Get(IDS_GENERAL_OK));
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    content->addWidget(product);
    content->addSpacing(kMargin);
    content->addWidget(website);
    content->addWidget(link_);
    content->addSpacing(kMargin);
    content->addLayout(versionRow);
    content->addSpacing(kMargin);
    content->addLayout(buttons);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(banner);
    page->addLayout(content);
    // The dialog follows its layout's size hint, and the user cannot resize it.
    page->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::UpdaterVersion() {
    // On Linux this link names the running program's file, whatever the working directory or the
    // command line.
    std::optional<FileVersionInfo> info = FileVersion::Read("/proc/self/exe");
    if (info) {
        auto text = info->strings.find("FileVersion");
        // An entry that is present but empty falls through to the default too.
        if (text != info->strings.end() && !text->second.empty()) {
            return QString::fromStdString(text->second);
        }
    }
    return QStringLiteral("0.0.0.0");
}

}  // namespace kivora
