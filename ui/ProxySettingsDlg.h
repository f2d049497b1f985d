// The proxy settings (run mode -proxysettings): four choices of connection
// with the HTTP and FTP proxies and the configuration URL, shown as the
// settings hold them. The edits follow the choice (EditsFor). OK stores the
// type ("autodetect" when nothing is chosen) and the three texts as typed in
// the settings and writes the PROXY section to the settings file; Cancel,
// Esc and the window's close button change nothing. The link at the bottom
// left opens the about box.
//
// Threads: the GUI thread.
#pragma once

#include <QDialog>

#include <string>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

namespace kivora {

class CProxySettingsDlg : public QDialog {
    Q_OBJECT

  public:
    static constexpr const char* kTypes[] = {"directconnection", "autodetect", "manual",
                                             "autoconfigurl"};
    // What an empty or unknown TYPE is shown and stored as.
    static constexpr const char* kFallbackType = "autodetect";
    struct EnabledEdits {
        bool proxies = false;  // HTTP and FTP
        bool url = false;      // configuration URL
        bool operator==(const EnabledEdits&) const = default;
    };
    // Which edits a type enables; an unknown type enables none.
    static EnabledEdits EditsFor(const std::string& type);
    // The choice shown for the settings' TYPE.
    static std::string ShownType(const std::string& type);

    explicit CProxySettingsDlg(QWidget* parent = nullptr);

    // The type of the chosen button; "autodetect" when none is chosen.
    std::string ChosenType() const;

  protected:
    void accept() override;

  private:
    void Choose(const std::string& type);
    void ShowAbout();

    QButtonGroup* choices_;
    QLineEdit* http_;
    QLineEdit* ftp_;
    QLineEdit* url_;
};

}  // namespace kivora
