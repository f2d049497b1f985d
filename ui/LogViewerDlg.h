// The log viewer (run mode -log): the updater's log, read-only in a
// fixed-pitch font, or the no-log text for the application when there is
// none. The window can be resized, never below kMinimumSize; the text keeps
// kTextMargin on three sides and kFreeBottom at the bottom, where OK
// (kOkSize) stands kOkRight from the right and kOkBottom from the bottom.
// The view opens at the end, where the latest run's lines are. OK, Esc and
// the window's close button end it.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>
#include <QSize>

#include <string>

class QPushButton;

namespace kivora {

class CEditLicense;

class CLogViewerDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr QSize kMinimumSize{400, 250};
    static constexpr QSize kStartSize{760, 520};
    static constexpr int kTextMargin = 10;
    static constexpr int kFreeBottom = 53;
    static constexpr QSize kOkSize{72, 23};
    static constexpr int kOkRight = 82;
    static constexpr int kOkBottom = 33;
    static constexpr int kFontPixels = 15;

    explicit CLogViewerDlg(const std::string& logPath, QWidget* parent = nullptr);

    // The log's text, or the no-log text for the settings' application.
    static std::string Text(const std::string& logPath);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // Opens at the newest line: the last run is at the end of the log.
    void showEvent(QShowEvent* event) override;

  private:
    void Relayout();
    // The cursor on the last line, the view at its bottom and left edge.
    void ScrollToNewest();

    CEditLicense* text_;
    QPushButton* ok_;
};

}  // namespace kivora
