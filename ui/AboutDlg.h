// The about box: the about banner, who made the updater (with the build's
// year), a link to the maker's web address in the settings' link colours,
// and the version stamped into the running program.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>

namespace kivora {

class CHyperlinkLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMargin = 13;

    explicit CAboutDlg(QWidget* parent = nullptr);

    // The "FileVersion" of the running program's version information;
    // "0.0.0.0" when it carries none.
    static QString UpdaterVersion();

    CHyperlinkLabel* Link() const { return link_; }

  private:
    CHyperlinkLabel* link_;
};

}  // namespace kivora
