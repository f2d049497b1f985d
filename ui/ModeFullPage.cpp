/*
 * Gives the wizard's pages their common parts: labels stacked in one vertical layout in the order
 * they are added, text lookup, and default button handlers that only report to the sheet, which
 * the page holds by reference and which must outlive its use.
 */
#include "ui/ModeFullPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "ui/ModeFullSheet.h"

namespace kivora {

CModeFullPage::CModeFullPage(CModeFullSheet& sheet, int id)
    : sheet_(sheet), id_(id), layout_(new QVBoxLayout(this)) {
    setObjectName(QString("page%1").arg(id));
}

void CModeFullPage::OnNext() {
    sheet_.PageDone(CModeFullSheet::kPageNext);
}

void CModeFullPage::OnFinish() {
    sheet_.PageDone(CModeFullSheet::kPageFinish);
}

QString CModeFullPage::Text(TextId id, std::initializer_list<TextArg> values) {
    return QString::fromStdString(CTextFormat::Text(id, values));
}

const std::string& CModeFullPage::App() {
    return CSettings::Instance().AppName();
}

QLabel* CModeFullPage::AddLabel(const QString& objectName) {
    auto* label = new QLabel(this);
    label->setObjectName(objectName);
    // Left to itself, QLabel guesses the format and would render text that looks like HTML as
    // mark-up.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout_->addWidget(label);
    return label;
}

QLabel* CModeFullPage::AddHeading(const QString& objectName) {
    QLabel* heading = AddLabel(objectName);
    QFont font("Verdana");
    font.setPixelSize(19);
    font.setWeight(QFont::Bold);
    heading->setFont(font);
    return heading;
}

}  // namespace kivora
