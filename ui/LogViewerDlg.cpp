#include "ui/LogViewerDlg.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTimer>

#include "core/LogReader.h"
#include "core/Settings.h"
#include "ui/EditLicense.h"
#include "ui/FixedPitchFont.h"
#include "ui/SettingsIcon.h"
#include "ui/UiText.h"

namespace kivora {

CLogViewerDlg::CLogViewerDlg(const std::string& logPath, QWidget* parent)
    : QDialog(parent), text_(new CEditLicense(this)), ok_(new QPushButton(this)) {
    setWindowTitle(UiText::Get(IDS_LOGVIEWER_TITLE) + " - " + QString::fromStdString(logPath));
    setWindowIcon(CSettingsIcon::Icon());
    setSizeGripEnabled(false);
    setMinimumSize(kMinimumSize);

    text_->setObjectName("text");
    text_->setFont(FixedPitchFont::Make(kFontPixels));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log's lines end in CR LF; the text box wants bare line feeds.
    text_->setPlainText(QString::fromStdString(Text(logPath)).replace("\r\n", "\n"));

    ok_->setObjectName("ok");
    ok_->setText(UiText::Get(IDS_GENERAL_OK));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    resize(kStartSize);
    Relayout();
}

std::string CLogViewerDlg::Text(const std::string& logPath) {
    std::optional<std::string> log = CLogReader::Read(logPath);
    return log ? *log : CTextFormat::Text(IDS_LOGVIEWER_NOLOG, {CSettings::Instance().AppName()});
}

void CLogViewerDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Relayout();
}

void CLogViewerDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once laid out at its size, or the scroll range is not known yet; and
    // once more when the events of the show have run, since the text's
    // layout may still grow the range by a line then (it depends on the
    // face's line height).
    ScrollToNewest();
    QTimer::singleShot(0, this, &CLogViewerDlg::ScrollToNewest);
}

void CLogViewerDlg::ScrollToNewest() {
    text_->moveCursor(QTextCursor::End);
    text_->moveCursor(QTextCursor::StartOfBlock);
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
    text_->horizontalScrollBar()->setValue(0);
}

void CLogViewerDlg::Relayout() {
    const int w = width();
    const int h = height();
    text_->setGeometry(kTextMargin, kTextMargin, w - 2 * kTextMargin,
                       h - kTextMargin - kFreeBottom);
    ok_->setGeometry(w - kOkRight, h - kOkBottom, kOkSize.width(), kOkSize.height());
}

}  // namespace kivora
