/*
 * Lets the user pick one of four proxy types and edit the addresses that go with them. The
 * position in kTypes ties the parts together: it is the button's id in the group, the index of its
 * label and the way back from the checked button to the stored type. The constructor fills the
 * widgets from CSettings, Choose() follows each click, and accept() alone copies the widgets back
 * and has the file written.
 */
#include "ui/ProxySettingsDlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>
#include <iterator>

#include "core/Settings.h"
#include "ui/AboutDlg.h"
#include "ui/HyperlinkLabel.h"
#include "ui/QtDialogService.h"
#include "ui/SettingsIcon.h"
#include "ui/UiText.h"

namespace kivora {
namespace {

constexpr int kMargin = 13;
constexpr int kIndent = 22;
constexpr int kEditWidth = 300;
// Same order and length as kTypes, since the constructor reads both with one index; a type added
// there needs its text at the same place here.
constexpr TextId kChoiceTexts[] = {IDS_PROXY_DIRECT, IDS_PROXY_AUTODETECT, IDS_PROXY_MANUAL,
                                   IDS_PROXY_AUTOCONFIGURL};

// The edit starts without a parent; adding its layout to the page hands it to the dialog, which
// then deletes it.
QLineEdit* MakeEdit(const std::string& text, const char* name) {
    auto* edit = new QLineEdit(QString::fromStdString(text));
    edit->setObjectName(name);
    edit->setMinimumWidth(kEditWidth);
    return edit;
}

}  // namespace

CProxySettingsDlg::EnabledEdits CProxySettingsDlg::EditsFor(const std::string& type) {
    return EnabledEdits{type == "manual", type == "autoconfigurl"};
}

CProxySettingsDlg::CProxySettingsDlg(QWidget* parent)
    : QDialog(parent), choices_(new QButtonGroup(this)) {
    const CSettings& settings = CSettings::Instance();
    setWindowTitle(UiText::Get(IDS_PROXY_TITLE));
    setWindowIcon(CSettingsIcon::Icon());
    http_ = MakeEdit(settings.ProxyHttp(), "http");
    ftp_ = MakeEdit(settings.ProxyFtp(), "ftp");
    url_ = MakeEdit(settings.ProxyAutoConfigUrl(), "url");

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        auto* choice = new QRadioButton(UiText::Get(kChoiceTexts[i]));
        choice->setObjectName(kTypes[i]);
        choices_->addButton(choice, static_cast<int>(i));
        page->addWidget(choice);
        // Copied into the lambda, which outlives this pass of the loop.
        const std::string type = kTypes[i];
        connect(choice, &QRadioButton::clicked, this, [this, type] { Choose(type); });
        if (type == "manual") {
            auto* proxies = new QGridLayout;
            proxies->setContentsMargins(kIndent, 0, 0, 0);
            proxies->addWidget(new QLabel(UiText::Get(IDS_PROXY_HTTP)), 0, 0);
            proxies->addWidget(http_, 0, 1);
            proxies->addWidget(new QLabel(UiText::Get(IDS_PROXY_FTP)), 1, 0);
            proxies->addWidget(ftp_, 1, 1);
            page->addLayout(proxies);
        } else if (type == "autoconfigurl") {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(kIndent, 0, 0, 0);
            row->addWidget(url_);
            page->addLayout(row);
        }
    }
    page->addSpacing(kMargin);

    auto* about = new CHyperlinkLabel(0, false);
    about->setObjectName("about");
    about->SetText(UiText::Get(IDS_ABOUT_TITLE) + "...");
    about->SetTarget("about");  // drawn as a link; the click is ours
    connect(about, &CHyperlinkLabel::clicked, this, &CProxySettingsDlg::ShowAbout);
    auto* ok = new QPushButton(UiText::Get(IDS_GENERAL_OK));
    ok->setObjectName("ok");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(UiText::Get(IDS_GENERAL_CANCEL));
    cancel->setObjectName("cancel");
    // Push buttons in a dialog are auto-default, so Cancel would take the Enter key from OK
    // whenever it had the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(about, 0, Qt::AlignBottom);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    page->addLayout(bottom);
    page->setSizeConstraint(QLayout::SetFixedSize);

    // An empty or unknown TYPE shows the choice that OK would write.
    const std::string shown = ShownType(settings.ProxyType());
    for (size_t i = 0; i < std::size(kTypes); ++i) {
        if (shown == kTypes[i]) {
            choices_->button(static_cast<int>(i))->setChecked(true);
        }
    }
    // setChecked() does not emit clicked, so the edits have to be set here; otherwise all three
    // would start enabled.
    Choose(shown);
}

// The match is exact, case included: "Manual" gives "autodetect".
std::string CProxySettingsDlg::ShownType(const std::string& type) {
    for (const char* known : kTypes) {
        if (type == known) {
            return type;
        }
    }
    return kFallbackType;
}

// checkedId() is -1 with no button checked; otherwise it is the index given to addButton(), so 2
// gives "manual".
std::string CProxySettingsDlg::ChosenType() const {
    const int chosen = choices_->checkedId();
    return chosen >= 0 ? kTypes[chosen] : kFallbackType;
}

void CProxySettingsDlg::Choose(const std::string& type) {
    const EnabledEdits edits = EditsFor(type);
    http_->setEnabled(edits.proxies);
    ftp_->setEnabled(edits.proxies);
    url_->setEnabled(edits.url);
}

// Virtual, so the OK button's connection to QDialog::accept ends up here. Texts of disabled edits
// are stored too, so an address survives a change of type.
void CProxySettingsDlg::accept() {
    CSettings& settings = CSettings::Instance();
    settings.SetProxyType(ChosenType());
    settings.SetProxyHttp(http_->text().toStdString());
    settings.SetProxyFtp(ftp_->text().toStdString());
    settings.SetProxyAutoConfigUrl(url_->text().toStdString());
    if (!settings.WriteProxySettings()) {
        std::fprintf(stderr, "The proxy settings could not be written to %s.\n",
                     settings.FilePath().c_str());
    }
    QDialog::accept();
}

// The box lives on the stack with this dialog as parent: RunModal() returns once it is closed, and
// its destructor takes it off the parent's list before the parent could delete it.
void CProxySettingsDlg::ShowAbout() {
    CAboutDlg about(this);
    QtDialogService::RunModal(about);
}

}  // namespace kivora
