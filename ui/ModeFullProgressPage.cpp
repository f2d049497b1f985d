/*
 * Builds the progress rows once in the constructor and refills them on each Activate(), so a
 * repeated activation starts clean. Progress reports then go to the row they belong to, while byte
 * reports pass through the rate meter into the line below.
 */
#include "ui/ModeFullProgressPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/ModeTexts.h"

namespace kivora {

CModeFullProgressPage::CModeFullProgressPage(CModeFullSheet& sheet, int id, const Texts& texts,
                                             bool withItemRow)
    : CModeFullPage(sheet, id), texts_(texts) {
    setTitle(Text(texts.title));
    setSubTitle(texts.subTitleNamesApp ? Text(texts.subTitle, {App()}) : Text(texts.subTitle));
    explanation_ = AddLabel("explanation");
    Layout()->addStretch();
    if (withItemRow) {
        item_ = AddRow("item");
    }
    total_ = AddRow("total");
    bytes_ = AddLabel("bytes");
    bytes_->setWordWrap(false);
    // Stays hidden until the first byte report, so a page that gets none shows no such line.
    bytes_->hide();
}

CModeFullProgressPage::Row CModeFullProgressPage::AddRow(const QString& name) {
    Row row;
    row.label = AddLabel(name + "Label");
    row.label->setWordWrap(false);
    auto* line = new QHBoxLayout;
    row.bar = new QProgressBar(this);
    row.bar->setObjectName(name + "Bar");
    row.bar->setRange(0, 100);
    row.bar->setTextVisible(false);
    row.percent = new QLabel(this);
    row.percent->setObjectName(name + "Percent");
    // Room for the widest normal text, so the bar keeps its length as the number grows from 0% to
    // 100%.
    row.percent->setMinimumWidth(row.percent->fontMetrics().horizontalAdvance("100%") + 4);
    row.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(row.bar, 1);
    line->addWidget(row.percent);
    Layout()->addLayout(line);
    return row;
}

void CModeFullProgressPage::Show(Row& row, int percent) {
    // QProgressBar ignores a value outside its range and would stay where it was, hence the clamp:
    // 103 fills the bar.
    row.bar->setValue(std::clamp(percent, 0, 100));
    row.percent->setText(QString("%1%").arg(percent));
}

void CModeFullProgressPage::Activate() {
    explanation_->setText(Text(texts_.explanation, {App()}));
    // Without an item row, item_ keeps its null pointers and is skipped here.
    for (Row* row : {&item_, &total_}) {
        if (row->label) {
            row->label->setText(Text(texts_.status));
            Show(*row, 0);
        }
    }
    bytes_->clear();
    bytes_->hide();
    // Byte counts begin anew with the task, so the earlier samples must not enter the speed.
    rate_.Reset();
}

void CModeFullProgressPage::OnByteProgress(int64_t done, int64_t total) {
    rate_.Add(done, CTransferRate::Clock::now());
    bytes_->setText(
        QString::fromStdString(ModeTexts::ByteProgress(done, total, rate_.BytesPerSecond())));
    bytes_->show();
}

void CModeFullProgressPage::SetExplanation(const QString& text) {
    explanation_->setText(text);
}

void CModeFullProgressPage::OnFileProgress(int percent, const std::string& item) {
    if (!item_.label) {
        return;
    }
    Show(item_, percent);
    const QString text = Text(IDS_FULL_FILEPROGRESS, {item});
    // Reports for one item differ mostly in the percentage, so the label is set only when its text
    // changes.
    if (item_.label->text() != text) {
        item_.label->setText(text);
    }
}

void CModeFullProgressPage::OnTotalProgress(int percent) {
    Show(total_, percent);
    total_.label->setText(Text(IDS_FULL_TOTALPROGRESS));
}

}  // namespace kivora
