// Writes a PNG of every window of the user interface, filled with realistic
// texts, into the folder named on the command line (scripts/ui-screenshots.sh
// runs it on the offscreen platform). A window added to the program adds its
// pictures here.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>

#include "core/CountdownLogic.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/UiBackend.h"
#include "core/UiHost.h"
#include "description/UpdateFile.h"
#include "lang/Language.h"
#include "lang/TextFormat.h"
#include "platform/TextCodec.h"
#include "ui/AboutDlg.h"
#include "ui/Artwork.h"
#include "ui/AuthenticationDlg.h"
#include "ui/CloseApplicationDlg.h"
#include "ui/ConfirmationDlg.h"
#include "ui/ErrorDlg.h"
#include "ui/InformationDlg.h"
#include "ui/LogViewerDlg.h"
#include "ui/ModeFullSheet.h"
#include "ui/ModeSilentMenu.h"
#include "ui/ModeTexts.h"
#include "ui/NotifyDlg.h"
#include "ui/ProxySettingsDlg.h"
#include "ui/RestoreDlg.h"
#include "ui/SelectLanguageDlg.h"
#include "ui/SystemTray.h"
#include "ui/UiText.h"
#include "ui/WarningDlg.h"
#include "ui/WebBrowser.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kivora {
namespace {

// Used in the dialogs' texts and as the application name in the settings, so the pictures agree
// with one another.
constexpr const char* kAppName = "Demo Writer";

// A count-down that never ends by itself, for pictures of its dialog.
class StillCountdown : public CountdownLogic {
  public:
    // Name and Path hand out references, so the strings have to be members that live as long as
    // the count-down.
    const std::string& Name() const override { return name_; }
    const std::string& Path() const override { return path_; }
    int TotalSeconds() const override { return 60; }
    int RemainingSeconds() const override { return remaining_; }
    // Counts up while the remaining time counts down: with 57 seconds left the progress is 3 of
    // 60.
    int Progress() const override { return 60 - remaining_; }
    // A timer running at this period does not fire while a picture is taken, so the seconds shown
    // change only through explicit ticks.
    std::chrono::milliseconds Period() const override { return std::chrono::hours(1); }
    std::string Title() const override {
        return CTextFormat::Text(IDS_CLOSEAPPLICATION_TITLE, {name_});
    }
    std::string Explanation() const override {
        return CTextFormat::Text(IDS_CLOSEAPPLICATION_EXPLANATION, {name_, remaining_, name_});
    }
    void Start() override {}
    bool Tick() override {
        // There is no lower bound here; the pictures need three ticks at most, from 60 to 57.
        --remaining_;
        return false;
    }
    void EndNow() override {}

  private:
    std::string name_ = kAppName;
    std::string path_ = "/opt/demo-writer/bin/demo-writer";
    int remaining_ = 60;
};

class Shots {
  public:
    explicit Shots(QString folder) : folder_(std::move(folder)) {}

    // The dialog is shown without its own event loop, so control comes straight back. `before`
    // runs on the visible dialog, and the second round of events lets its changes be laid out
    // before the grab.
    void Take(const QString& name, QDialog& dialog, const std::function<void()>& before = {}) {
        dialog.show();
        QApplication::processEvents();
        if (before) {
            before();
            QApplication::processEvents();
        }
        // grab() renders the widget itself, so the picture has no window frame and works without a
        // real screen.
        Save(name, dialog.grab());
        dialog.hide();
    }
    void Save(const QString& name, const QPixmap& picture) {
        const QString path = QDir(folder_).filePath(name + ".png");
        // A failed write does not stop the run: the remaining pictures are still tried, and the
        // flag turns into the exit code at the end.
        if (!picture.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            failed_ = true;
        } else {
            std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
        }
    }
    bool Failed() const { return failed_; }

  private:
    QString folder_;
    bool failed_ = false;
};

void ClickMore(QDialog& dialog) {
    // The button is looked up by its object name, so the dialog passed in must have a QPushButton
    // called "more".
    dialog.findChild<QPushButton*>("more")->click();
}

std::string LongCommandLine() {
    std::string line = "-mode full -appname \"Demo Writer\" -timeout abc";
    // The line starts with 46 characters and each round adds 56, so it stops after 357 rounds with
    // 20038 characters. That is far more than a dialog can show at once, which is what the
    // long-text pictures are about.
    while (line.size() < 20000) {
        line += " -url https://updates.demo.example/writer/UpdateInfo.xml";
    }
    return line;
}

ErrorDialogText ParameterError(const std::string& commandLine) {
    // The title and the button labels come from the loaded language; the message and the advice
    // are fixed English and stay so under --language.
    const CLanguage& language = CLanguage::Instance();
    return {"Parameter parsing error",
            language.GetText(IDS_ERROR_TITLE),
            "The following exception occurred when parsing parameters:\n\n\"Wrong parameter type "
            "is used\".\nCommandline: " +
                commandLine,
            "Check if the parameters being used are correct.\n\nIf the error keeps occurring, "
            "contact the developer at https://kivora.example.",
            language.GetText(IDS_GENERAL_OK),
            language.GetText(IDS_ERROR_MORE)};
}

// Every built-in picture on one sheet: the banners, then the icons at the
// sizes they are used at.
QPixmap ArtworkSheet() {
    const int ids[] = {Artwork::kConfirmationBanner, Artwork::kErrorBanner,
                       Artwork::kInformationBanner, Artwork::kWarningBanner,
                       Artwork::kCloseApplicationBanner};
    const int iconSizes[] = {16, 24, 32, 40, 48, 64, 128};
    // With five banners the sheet is 498 pixels high: 10 above, 70 for each banner, then 138 for
    // the row of icons, whose largest is 128.
    QPixmap sheet(440, 10 + 70 * std::size(ids) + 138);
    sheet.fill(QColor(220, 220, 220));
    QPainter painter(&sheet);
    int y = 10;
    for (int id : ids) {
        painter.drawPixmap(10, y, Artwork::Bitmap(id));
        y += 70;
    }
    int x = 10;
    for (int size : iconSizes) {
        // y now stands below the last banner, at 360. The icons start at x = 10, 36, 70, 112, 162,
        // 220 and 294, and the last ends at 422, inside the 440 pixels.
        painter.drawPixmap(x, y, Artwork::IconPixmap(Artwork::kDefaultIcon, size));
        x += size + 10;
    }
    return sheet;
}

// The restore dialog in a state of its own, without restoring anything.
class RestoreShot : public CRestoreDlg {
  public:
    // The path names a file that is not there on purpose; the states are set by hand and need no
    // restore information.
    RestoreShot() : CRestoreDlg("1.4.2", "/nonexistent/restoreinfo.xml") {}
    void Show(State state, int percent) {
        Enter(state);
        ShowProgress(percent);
    }
    void ShowEnd(int percent, TextId outcome, std::initializer_list<TextArg> values) {
        ShowProgress(percent);
        // The result code follows from the percentage: 100 finishes with 0, anything less with 1.
        // A picture of a failure therefore has to pass a percentage below 100.
        Finish(percent == 100 ? 0 : 1, UiText::Fill(outcome, values));
    }
};

std::string LanguageFile(const std::string& name) {
    // Only the language name varies; the DATA element is empty because these files serve to fill
    // the list of languages, not to supply texts.
    return "<UPDATERLANGUAGE><INFO><LANGUAGE>" + name +
           "</LANGUAGE><VERSION>1.0.0.0</VERSION><TRANSLATOR>t</TRANSLATOR></INFO><DATA/>"
           "</UPDATERLANGUAGE>";
}

std::string DemoLog() {
    std::string log =
        "********************************************************************\r\n"
        "Kivora Updater log file\r\n"
        "Commandline: -appname \"Demo Writer\" -mode full\r\n";
    const char* lines[] = {
        "CUpdateProcess::InitInstance",
        "CCheckVersion::InitInstance",
        "Downloading https://updates.demo.example/writer/UpdateInfo.xml",
        "New version 1.5.0 found (installed 1.4.2)",
        "CDownload::InitInstance",
        "PROXY_INFO: connection type => 1",
        "Downloaded /home/demo/.local/state/kivora/tmp/updater_temp_Demo Writer/1.4.2/writer.zip",
        "CInstall::InitInstance",
        "Unzip writer.zip to /opt/demo-writer/",
    };
    // The nine lines are repeated six times, giving 54 stamped lines from 10:42:00 to 10:42:05.
    // The round number is used as a single digit, so more than ten rounds would spoil the time
    // format.
    for (int i = 0; i < 6; ++i) {
        for (const char* line : lines) {
            log += "10:42:0" + std::to_string(i) + ":120 => " + line + "\r\n";
        }
    }
    return log + "Update took 0:00:07:412 (hh:mm:ss:ms)\r\n";
}

// The utility dialogs' pictures: their banners, the language picture and
// the restore icon at the sizes icons are used at.
QPixmap UtilityArtworkSheet() {
    // The height is 298: two banners of 70 from y = 10, the language picture from 150, and the
    // icons from 224, where the 64-pixel one ends at 288.
    QPixmap sheet(440, 10 + 70 * 2 + 74 + 74);
    sheet.fill(QColor(220, 220, 220));
    QPainter painter(&sheet);
    painter.drawPixmap(10, 10, Artwork::Bitmap(Artwork::kAboutBanner));
    painter.drawPixmap(10, 80, Artwork::Bitmap(Artwork::kAuthenticationBanner));
    painter.drawPixmap(10, 150, Artwork::Bitmap(Artwork::kSelectLanguageBitmap));
    int x = 10;
    for (int size : {16, 24, 32, 40, 48, 64}) {
        painter.drawPixmap(x, 224, Artwork::IconPixmap(Artwork::kRestoreIcon, size));
        x += size + 10;
    }
    return sheet;
}

// Works on the shared settings and leaves its proxy addresses in them, with the proxy type set
// back to empty.
void TakeUtilityDialogs(Shots& shots) {
    CSettings& settings = CSettings::Instance();
    shots.Save("artwork-utility", UtilityArtworkSheet());
    CAboutDlg about;
    shots.Take("about", about);

    CAuthenticationDlg login(CLanguage::Instance().GetText(IDS_AUTHENTICATION_TITLE),
                             Credentials{"alice", "", false});
    shots.Take("authentication", login);

    // The addresses are stored before the first proxy dialog is made, so that each of the dialogs
    // below finds them.
    settings.SetProxyHttp("proxy.demo.example:3128");
    settings.SetProxyFtp("proxy.demo.example:2121");
    settings.SetProxyAutoConfigUrl("http://wpad.demo.example/proxy.pac");
    // Going through the dialog's own list gives a type added there its picture without a change
    // here. The dialog is made anew in each round, after the type has been set.
    for (const char* type : CProxySettingsDlg::kTypes) {
        settings.SetProxyType(type);
        CProxySettingsDlg proxy;
        shots.Take(QString("proxy-settings-") + type, proxy);
    }
    settings.SetProxyType("");
    CProxySettingsDlg proxyUnset;
    shots.Take("proxy-settings-empty-type", proxyUnset);

    const struct {
        const char* name;
        CRestoreDlg::State state;
        int percent;
    } restores[] = {
        {"restore-ready", CRestoreDlg::State::kReady, 0},
        {"restore-restoring", CRestoreDlg::State::kRestoring, 45},
        {"restore-done", CRestoreDlg::State::kDone, 100},
    };
    for (const auto& r : restores) {
        RestoreShot restore;
        // The state is entered in the callback, once the dialog is visible, so that nothing done
        // on showing it can replace the state wanted in the picture.
        shots.Take(r.name, restore, [&] { restore.Show(r.state, r.percent); });
    }
    // Unlike the table above, these three go through ShowEnd and so carry an outcome text. Each
    // gets a fresh dialog, because a finished one would bring its old state along.
    RestoreShot restored;
    shots.Take("restore-done-outcome", restored, [&] {
        restored.ShowEnd(100, IDS_RESTORE_DONE, {kAppName, "1.4.2"});
    });
    RestoreShot failed;
    shots.Take("restore-failed", failed, [&] {
        failed.ShowEnd(0, IDS_RESTORE_FAILED_CLOSE, {kAppName, kAppName});
    });
    RestoreShot stepsFailed;
    shots.Take("restore-failed-steps", stepsFailed, [&] {
        stepsFailed.ShowEnd(0, IDS_RESTORE_FAILED_STEPS, {2, kAppName});
    });
    CInformationDlg nothing(MessageText{UiText::Get(IDS_RESTORE_TITLE).toStdString(),
                                        UiText::Get(IDS_INFORMATION_TITLE).toStdString(),
                                        UiText::Fill(IDS_RESTORE_NOTHING, {kAppName}).toStdString(),
                                        UiText::Get(IDS_GENERAL_OK).toStdString()});
    shots.Take("restore-nothing", nothing);

    // Declared before the log viewers and the language dialog and therefore destroyed after them:
    // the folder and its files last as long as the dialogs that use them.
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    const std::string logPath = folder + "UpdaterLog.Log";
    QFile log(QString::fromStdString(logPath));
    if (log.open(QIODevice::WriteOnly)) {
        // The log is written as UTF-16 little-endian, and the two leading bytes are its byte order
        // mark. The conversion goes through a std::string with a length because the text contains
        // zero bytes.
        log.write(QByteArray::fromStdString("\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(DemoLog())));
        // Closing writes out what is still buffered; the viewers below open the file by its path.
        log.close();
    }
    CLogViewerDlg small(logPath);
    // The resize comes after the dialog is shown, so the size it takes on opening does not
    // override the one wanted for the picture.
    shots.Take("log-viewer-minimum", small, [&] { small.resize(CLogViewerDlg::kMinimumSize); });
    CLogViewerDlg large(logPath);
    shots.Take("log-viewer-large", large, [&] { large.resize(1000, 650); });

    QDir().mkpath(QString::fromStdString(folder + "lng"));
    // The names are written in their own scripts, so the picture also shows accented, Greek and
    // Cyrillic letters in the list.
    for (const auto& [file, name] :
         {std::pair{"german", "Deutsch"}, std::pair{"french", "Français"},
          std::pair{"dutch", "Nederlands"}, std::pair{"czech", "Čeština"},
          std::pair{"greek", "Ελληνικά"}, std::pair{"icelandic", "Íslenska"},
          std::pair{"russian", "Русский"}, std::pair{"turkish", "Türkçe"}}) {
        QFile language(QString::fromStdString(folder + "lng/" + file + ".xml"));
        if (language.open(QIODevice::WriteOnly)) {
            language.write(QByteArray::fromStdString(LanguageFile(name)));
        }
    }
    CSelectLanguageDlg select(folder + "lng/");
    shots.Take("select-language", select);
}

// The notifier's skin for the pictures: a rounded card whose outside is the
// transparent colour, a title band and a close box.
QString NotifierSkin(const QString& folder) {
    QPixmap skin(300, 120);
    // The whole pixmap gets the transparent colour first; what the card does not cover, its four
    // corners, keeps it.
    skin.fill(QColor(255, 0, 255));
    QPainter painter(&skin);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, 120);
    ground.setColorAt(0, QColor(250, 251, 253));
    ground.setColorAt(1, QColor(226, 234, 245));
    painter.setPen(QPen(QColor(60, 90, 140), 1));
    painter.setBrush(ground);
    // The half-pixel offset puts the one-pixel outline on pixel centres, so it fills the outermost
    // pixels of the 300 by 120 skin.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 299, 119), 10, 10);
    QLinearGradient band(0, 0, 300, 0);
    band.setColorAt(0, QColor(28, 95, 184));
    band.setColorAt(1, QColor(79, 163, 247));
    painter.save();
    // The band is the same rounded card drawn again but clipped to the top 40 rows. That gives it
    // the card's round upper corners and a straight lower edge; restore() then lifts the clip for
    // the close box.
    painter.setClipRect(0, 0, 300, 40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 299, 119), 10, 10);
    painter.restore();
    painter.setPen(QPen(Qt::white, 2));
    // The box must match the close rectangle handed to the notifier in TakeSilent: 14 pixels
    // square from (276, 9) to (290, 23).
    painter.drawRect(QRectF(276, 9, 14, 14));
    painter.drawLine(QPointF(279, 12), QPointF(287, 20));
    painter.drawLine(QPointF(279, 20), QPointF(287, 12));
    // The painter has to let go of the pixmap before it is saved.
    painter.end();
    const QString path = folder + "/skin.png";
    skin.save(path);
    // The picture lies in the caller's folder, so the path is good only as long as that folder
    // exists.
    return path;
}

QPixmap MenuPicture(const CModeSilentMenu::State& state) {
    QMenu menu;
    CModeSilentMenu::Fill(menu, state);
    // popup() returns at once where exec() would wait for a choice; the events that follow let the
    // menu lay itself out before it is grabbed.
    menu.popup(QPoint(0, 0));
    QApplication::processEvents();
    const QPixmap picture = menu.grab();
    menu.hide();
    return picture;
}

// The tray's icons at the tray's size and larger, and the About pictures.
QPixmap TrayIconSheet() {
    std::vector<int> ids{Artwork::kDefaultIcon, Artwork::kErrorIcon, Artwork::kSuccessIcon};
    // Takes the ids from the first check icon to the last install icon as one unbroken range; an
    // id added between them appears here by itself.
    for (int id = Artwork::kCheckFirstIcon; id <= Artwork::kInstallLastIcon; ++id) {
        ids.push_back(id);
    }
    // Each icon gets a column of 52 pixels, 48 for the large size and 4 of space, and there are 10
    // pixels at both ends.
    QPixmap sheet(20 + 52 * static_cast<int>(ids.size()), 120);
    sheet.fill(QColor(220, 220, 220));
    QPainter painter(&sheet);
    int x = 10;
    for (int id : ids) {
        // The offset of 13 centres the 22-pixel icon over the 48-pixel one: (48 - 22) / 2.
        painter.drawPixmap(x + 13, 10, Artwork::IconPixmap(id, 22));
        painter.drawPixmap(x, 40, Artwork::IconPixmap(id, 48));
        x += 52;
    }
    painter.drawPixmap(10, 96, Artwork::Bitmap(Artwork::kAboutBitmap));
    painter.drawPixmap(36, 96, Artwork::Bitmap(Artwork::kAboutCheckedBitmap));
    return sheet;
}

void TakeSilent(Shots& shots) {
    // Holds the skin and is removed at the end of the function, after the popup, which is declared
    // later and so destroyed first.
    QTemporaryDir folder;
    CNotifyDlg popup;
    popup.Create(NotifierSkin(folder.path()).toStdString());
    popup.SetTitleColour(Qt::white);
    // The rectangles are left, top, right and bottom in the skin's pixels. The title ends at 268
    // to stay clear of the close box that starts at 276.
    popup.SetTitleRect({14, 10, 268, 34});
    popup.SetTitleFont("DejaVu Sans", 10, "Bold");
    popup.SetDescriptionRect({14, 48, 288, 114});
    popup.SetCloseRect({276, 9, 290, 23});
    popup.SetTitle("KivoraUpdater notification");
    // Mixes bold, italic, underline, both ways of writing a colour, line breaks, entities and a
    // link, so one picture shows most of the label's mark-up.
    popup.SetText(
        "<b>Demo Writer 2.0</b> is ready.<br>New: <font color=DarkGreen>spell checking</font>, "
        "<i>a faster start</i> &amp; <u>fixes</u>.<br><a href=\"https://demo.example/news\">"
        "What's new</a> &bull; <font color=\"#c62828\">restart needed</font>");
    shots.Save("notifier", popup.grab());

    // One state is changed step by step, so the finished menu is also a forced one; the order of
    // the three pictures matters.
    CModeSilentMenu::State state;
    shots.Save("tray-menu-running", MenuPicture(state));
    state.forceUpdate = true;
    shots.Save("tray-menu-running-forced", MenuPicture(state));
    state.finished = true;
    state.popupItems = {{"Demo Writer web site", "https://demo.example/", "", "", ""},
                        {"-", "", "", "", ""},
                        {"Read the release notes", "/opt/demo-writer/NEWS", "", "", ""}};
    shots.Save("tray-menu-finished", MenuPicture(state));
    shots.Save("tray-icons", TrayIconSheet());
}

// Under a real X server: starts a tray host, docks the icon, and takes the
// screen with the docked icon and a balloon. False when no host docks it.
bool WaitFor(const std::function<bool()>& condition) {
    // Keeps the event queue running while it polls, since what it waits for arrives through
    // events. The condition is tested before the clock, so one that already holds returns true at
    // once, and after 15 seconds the answer is false.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 15000) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

int TakeTray(const QString& folder) {
    // Leaving early is covered: the destructor of QProcess ends a tray host that is still running.
    QProcess trayer;
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                            "--height", "24", "--transparent", "false"});
    Shots shots(folder);
    CSystemTray tray;
    tray.Create(Artwork::Icon(Artwork::kDefaultIcon), "Kivora Updater");
    if (!WaitFor([&] {
            // An available tray is not enough; the icon counts as docked only once it has been
            // given a place with a size.
            return QSystemTrayIcon::isSystemTrayAvailable() && !tray.Icon().geometry().isEmpty();
        })) {
        std::fprintf(stderr, "no tray host docked the icon\n");
        return 1;
    }
    tray.ShowBalloon("Update is complete!\nNew version: 2.0", "KivoraUpdater notification", 1, 10);
    QWidget* balloon = nullptr;
    // The result is not used because the pointer says the same: it stays null when no balloon
    // appears in time.
    WaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The balloon's class is private to Qt, so it is recognised by its class name. A
            // widget that does not match leaves an earlier find in place.
            balloon = widget->inherits("QBalloonTip") && widget->isVisible() ? widget : balloon;
        }
        return balloon != nullptr;
    });
    if (balloon) {
        shots.Save("tray-balloon", balloon->grab());
    }
    // Window 0 stands for the whole screen. This picture is taken even without a balloon, to show
    // what was there instead.
    shots.Save("tray-docked-screen", QGuiApplication::primaryScreen()->grabWindow(0));
    trayer.terminate();
    trayer.waitForFinished();
    // A missing balloon fails the run just as an unwritable picture does.
    return shots.Failed() || !balloon ? 1 : 0;
}

void TakeAll(Shots& shots) {
    shots.Save("artwork", ArtworkSheet());

    // One text serves two dialogs, so the collapsed and the expanded picture differ only in the
    // click on the button.
    const ErrorDialogText server =
        ModeTexts::ErrorDialog(ERROR_SERVER, 0, "https://updates.demo.example/UpdateInfo.xml");
    CErrorDlg error(server);
    shots.Take("error-collapsed", error);
    CErrorDlg expanded(server);
    shots.Take("error-expanded", expanded, [&] { ClickMore(expanded); });
    const ErrorDialogText download =
        ModeTexts::ErrorDialog(ERROR_COPYFILE, 503, "Spelling dictionaries",
                               "https://***@updates.demo.example/writer/spelling-dictionaries.zip");
    CErrorDlg downloadError(download);
    shots.Take("error-download-expanded", downloadError, [&] { ClickMore(downloadError); });
    const ErrorDialogText missing =
        ModeTexts::ErrorDialog(ERROR_FILENOTFOUND, REASON_NOTFOUND, "Spelling dictionaries",
                               "/srv/mirror/writer/spelling-dictionaries.zip");
    CErrorDlg missingError(missing);
    shots.Take("error-source-missing-expanded", missingError, [&] { ClickMore(missingError); });
    CErrorDlg longError(ParameterError(LongCommandLine()));
    shots.Take("error-long-text", longError);
    CErrorDlg longExpanded(ParameterError(LongCommandLine()));
    shots.Take("error-long-text-expanded", longExpanded, [&] { ClickMore(longExpanded); });

    ConfirmationText question;
    // The text comes back through the last argument, which is why it is declared empty first.
    ModeTexts::Question(QUESTION_CLOSEAPP, kAppName, false, question);
    CConfirmationDlg confirmation(question);
    shots.Take("confirmation", confirmation);
    const CLanguage& texts = CLanguage::Instance();
    // Put together by hand from the language's texts, unlike the question above, which ModeTexts
    // supplies.
    ConfirmationText stop{texts.GetText(IDS_CONFIRMATION_STOPUPDATING_TITLE),
                          texts.GetText(IDS_CONFIRMATION_TITLE),
                          CTextFormat::Text(IDS_CONFIRMATION_STOPUPDATING_EXPLANATION,
                                            {kAppName, kAppName, kAppName}),
                          texts.GetText(IDS_GENERAL_YES),
                          texts.GetText(IDS_GENERAL_NO),
                          true};
    CConfirmationDlg stopUpdating(stop);
    shots.Take("confirmation-stop-updating", stopUpdating);

    CWarningDlg warning(ModeTexts::RegisterWarning("/opt/demo-writer/lib/spell.so (register)"));
    shots.Take("warning", warning);

    const CLanguage& language = CLanguage::Instance();
    CInformationDlg information(
        MessageText{language.GetText(IDS_INFORMATION_TITLE),
                    language.GetText(IDS_INFORMATION_RESTARTSYSTEM_TITLE),
                    CTextFormat::Text(IDS_INFORMATION_RESTARTSYSTEM_EXPLANATION, {kAppName}),
                    language.GetText(IDS_GENERAL_OK)});
    shots.Take("information", information);

    // The count-down is declared before the dialog that is given it, so it is still there when the
    // dialog is destroyed. The second picture uses its own, since ticking changes it.
    StillCountdown at60;
    CCloseApplicationDlg close60(at60);
    shots.Take("close-application-60", close60);
    StillCountdown at57;
    CCloseApplicationDlg close57(at57);
    shots.Take("close-application-57", close57, [&] {
        // Three ticks take the count-down from 60 to the 57 in the picture's name.
        for (int tick = 0; tick < 3; ++tick) {
            close57.Tick();
        }
    });
    TakeUtilityDialogs(shots);
    TakeSilent(shots);
}

// The wizard, with its messages handed to it directly (no engine).
class ShotSheet : public CModeFullSheet {
  public:
    using CModeFullSheet::Build;
    using CModeFullSheet::CModeFullSheet;
    using CModeFullSheet::TearDown;
    void Send(uint32_t id, int64_t wParam = 0, const std::string& text = {}, int64_t lParam = 0,
              const std::string& text2 = {}) {
        // Calls the message handler directly, on this thread, so the page has already reacted when
        // Send returns; the events afterwards bring the window up to date for a grab.
        OnWindowMessage(Message{id, wParam, lParam, text, text2});
        QApplication::processEvents();
    }
    // An error: its dialog is closed with OK as soon as it shows.
    void SendError(int64_t kind, int64_t lParam, const std::string& text,
                   const std::string& address) {
        // Has to be set up before the message is sent: a modal dialog holds Send until it is
        // closed, and the timer fires inside the dialog's own event loop. When no dialog is open
        // after 50 ms, nothing is accepted.
        QTimer::singleShot(50, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                dialog->accept();
            }
        });
        // The order changes here: Send takes the text before lParam, SendError after it.
        Send(ERROR_ID, kind, text, lParam, address);
    }
};

QWidget* WizardWindow() {
    // Returns the first visible wizard, which is the right one only if an earlier sheet has been
    // torn down. Without a visible wizard the result is null.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("kivora::CModeFullWizard") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// A vendor's picture of `size`: a plain gradient with the vendor's name.
QString VendorPicture(const QString& folder, const QString& name, QSize size) {
    QPixmap picture(size);
    QLinearGradient fill(0, 0, size.width(), size.height());
    fill.setColorAt(0, QColor(255, 236, 179));
    fill.setColorAt(1, QColor(255, 143, 0));
    QPainter painter(&picture);
    // A new pixmap has undefined contents, so the gradient has to cover all of it before the name
    // is drawn.
    painter.fillRect(picture.rect(), fill);
    painter.setPen(QColor(62, 39, 35));
    painter.drawText(picture.rect().adjusted(0, 0, -10, -6), Qt::AlignRight | Qt::AlignBottom,
                     "Demo Corp.");
    painter.end();
    // The full path is returned because the vendor's settings file refers to the picture by it.
    const QString path = QDir(folder).filePath(name);
    picture.save(path);
    return path;
}

void FillUpdate(const QString& folder) {
    CUpdateFile& update = CUpdateFile::Instance();
    // The update description is a shared object, so whatever it held is dropped before the demo
    // data goes in.
    update.Clear();
    update.version = "2.4.1";
    for (const char* text : {"Spell checking in twelve languages", "Faster start-up",
                             "A dark theme", "Export to PDF", "Fewer crashes on save"}) {
        update.AddFeature(Feature{text, "https://demo.example/news"});
    }
    std::string license = "DEMO WRITER END-USER LICENCE AGREEMENT\n\n";
    // Thirty clauses make the agreement long, so its page is pictured with a realistic amount of
    // text.
    for (int i = 1; i <= 30; ++i) {
        license += std::to_string(i) + ". The licensee may use the software as described.\n";
    }
    update.agreementText = license;
    const QString page = QDir(folder).filePath("news.html");
    QFile file(page);
    file.open(QIODevice::WriteOnly);
    file.write(
        "<html><body><h2>Demo Writer 2.4.1</h2><p>This release brings spell checking in "
        "twelve languages and a <b>dark theme</b>.</p><ul><li>Faster start-up</li>"
        "<li>Export to PDF</li></ul><p><a href='https://demo.example'>Read more</a></p>"
        "</body></html>");
    // Closed here so that the complete page is on disk before the wizard's browser reads it.
    file.close();
    update.pageAddress = page.toStdString();
    update.pageTime = 0;
    // As the check counts it: most changed files come as patches.
    update.fetch.known = true;
    // The figures have to fit together: 19 of the 20 downloads are patches, and the patch bytes
    // stay below the total.
    update.fetch.downloads = 20;
    update.fetch.patches = 19;
    update.fetch.patchBytes = 1'974'160;
    update.fetch.bytes = 2'165'200;
    // The three sections differ in their closing flags, so the selection page is pictured with
    // rows that are not all alike.
    CSectionData core{"core", "Program files", "2.4.1", "The program itself.", "", "",
                      true,   false,           true};
    CSectionData spell{"spell",
                       "Spelling dictionaries",
                       "2.4.1",
                       "Dictionaries for twelve languages.",
                       "https://demo.example/spell",
                       "",
                       true,
                       true,
                       true};
    CSectionData themes{
        "themes", "Colour themes", "2.4.1", "A dark and a light theme.", "", "", true, true, false};
    update.AddSection(core);
    update.AddSection(spell);
    update.AddSection(themes);
    CShortcutData shortcut;
    shortcut.linkFile = "/home/demo/Desktop/Demo Writer.desktop";
    update.AddShortcut(shortcut);
}

void WaitForPage() {
    QElapsedTimer timer;
    timer.start();
    // Looked up once, before the loop. With no wizard or no browser in it there is nothing to wait
    // for, and the function returns at once.
    auto* browser = WizardWindow() ? WizardWindow()->findChild<CWebBrowser*>() : nullptr;
    // After ten seconds the waiting ends even if the page is still loading, and the picture shows
    // whatever is there by then.
    while (browser && browser->PageState() == CWebBrowser::State::kLoading &&
           timer.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Every page of the wizard; `suffix` names the set of pictures.
void TakeWizard(Shots& shots, const QString& suffix) {
    ModeWindowContext context;
    auto sheet = std::make_shared<ShotSheet>(context);
    sheet->Build();
    // Needs a visible wizard, as the window is looked up afresh for each picture. Pending events
    // are handled first so that the new page is drawn.
    const auto take = [&](const QString& name) {
        QApplication::processEvents();
        shots.Save("wizard-" + name + suffix, WizardWindow()->grab());
    };
    // From here the messages follow the order of a real update, each one bringing the sheet to the
    // page that is pictured next.
    sheet->Send(TASKCOMPLETE_ID, TASK_INIT);
    take("welcome");
    sheet->Send(TASKSTARTED_ID, TASK_CHECKVERSION);
    sheet->Send(TASKCOMPLETE_ID, TASK_CHECKVERSION);
    take("check");
    sheet->Send(TASKSTARTED_ID, TASK_HTMLMESSAGE);
    // Loading runs on through the event queue after the message has been handled; without the wait
    // the picture could show an unfinished page.
    WaitForPage();
    take("webpage");
    sheet->Send(TASKSTARTED_ID, TASK_AGREEMENT);
    take("agreement");
    sheet->Send(TASKSTARTED_ID, TASK_SELECTSECTIONS);
    take("select");
    sheet->Send(TASKSTARTED_ID, TASK_DOWNLOAD);
    sheet->Send(FILEPROGRESS_ID, 45, "spelling-dictionaries.zip");
    sheet->Send(TOTALPROGRESS_ID, 31);
    // The bytes done go in wParam and the total in lParam: 12,345,678 of 40,000,000 is about the
    // 31 percent reported above.
    sheet->Send(BYTEPROGRESS_ID, 12'345'678, {}, 40'000'000);
    // A second later, for the speed and the time left.
    QElapsedTimer second;
    second.start();
    // Events keep being handled instead of sleeping, so the window stays live during the second.
    while (second.elapsed() < 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    sheet->Send(TOTALPROGRESS_ID, 43);
    // Compared with the first report, 5,100,000 bytes have arrived in about a second and
    // 22,554,322 are left, which at that speed is a little over four seconds.
    sheet->Send(BYTEPROGRESS_ID, 17'445'678, {}, 40'000'000);
    take("download");
    sheet->Send(TASKSTARTED_ID, TASK_INSTALL);
    sheet->Send(FILEPROGRESS_ID, 80, "/opt/demo-writer/bin/demo-writer (copy)");
    sheet->Send(TOTALPROGRESS_ID, 60);
    take("install");
    sheet->Send(TASKCOMPLETE_ID, TASK_INSTALL);
    // The finish page is reached by calling PageDone with kPageNext, not by a message.
    sheet->PageDone(CModeFullSheet::kPageNext);
    take("finish");
    sheet->Send(TASKSTARTED_ID, TASK_ROLLBACK);
    sheet->Send(TOTALPROGRESS_ID, 30);
    take("rollback");
    // Each sheet is torn down before the next one is built, because WizardWindow takes the first
    // visible wizard it meets.
    sheet->TearDown();

    // A broken download, rolled back: the outcome and its cause.
    auto failed = std::make_shared<ShotSheet>(context);
    failed->Build();
    failed->Send(TASKSTARTED_ID, TASK_DOWNLOAD);
    // Returns only after the error dialog has been closed, so the rollback messages below reach
    // the wizard itself.
    failed->SendError(ERROR_COPYFILE, 503, "Spelling dictionaries",
                      "https://updates.demo.example/writer/spelling-dictionaries.zip");
    failed->Send(TASKSTARTED_ID, TASK_ROLLBACK);
    failed->Send(TOTALPROGRESS_ID, 100);
    failed->Send(TASKCOMPLETE_ID, TASK_ROLLBACK);
    shots.Save("wizard-rollback-done" + suffix, WizardWindow()->grab());
    failed->TearDown();

    // A rollback that could not undo everything says so and what to do.
    auto mixed = std::make_shared<ShotSheet>(context);
    mixed->Build();
    mixed->Send(TASKSTARTED_ID, TASK_INSTALL);
    mixed->SendError(ERROR_WRITEFILE, 0, "/opt/demo-writer/bin/demo-writer", {});
    mixed->Send(TASKSTARTED_ID, TASK_ROLLBACK);
    mixed->Send(TOTALPROGRESS_ID, 100);
    // The 3 goes in lParam, which is 0 in the complete rollback above; that and the kind of error
    // set the two cases apart.
    mixed->Send(TASKCOMPLETE_ID, TASK_ROLLBACK, {}, 3);
    shots.Save("wizard-rollback-failed" + suffix, WizardWindow()->grab());
    mixed->TearDown();

    // The description could not be fetched: the check page says so.
    auto unreachable = std::make_shared<ShotSheet>(context);
    unreachable->Build();
    unreachable->Send(TASKSTARTED_ID, TASK_CHECKVERSION);
    unreachable->SendError(ERROR_SERVER, 0, "https://updates.demo.example/UpdateInfo.xml", {});
    shots.Save("wizard-server-unreachable" + suffix, WizardWindow()->grab());
    unreachable->TearDown();
}

void TakeWizards(Shots& shots, const QString& folder) {
    // Both sets of pictures use this one update; only the settings change between them.
    FillUpdate(folder);
    TakeWizard(shots, "");
    const QString ini = QDir(folder).filePath("vendor.ini");
    QFile file(ini);
    file.open(QIODevice::WriteOnly);
    // The two pictures are drawn and saved while this text is put together, so they exist by the
    // time the settings name them.
    file.write("[UPDATER]\r\nLOGOSMALL=" +
               VendorPicture(folder, "logosmall.png", QSize(435, 58)).toUtf8() + "\r\nLOGOLARGE=" +
               VendorPicture(folder, "logolarge.png", QSize(164, 314)).toUtf8() + "\r\n");
    // Load reads the file by its path, so the text must have left the buffer by then.
    file.close();
    CSettings::Instance().Load(ini.toStdString());
    // Set again after Load, so the pictures carry this name and version whatever loading a file
    // without them does to the earlier values.
    CSettings::Instance().SetAppName(kAppName);
    CSettings::Instance().SetAppVersion("1.4.2");
    TakeWizard(shots, "-vendor");
}

}  // namespace
}  // namespace kivora

// Declared by hand with C linkage, so the name and the signature must match the definition
// exactly; the compiler cannot compare the two.
extern "C" kivora::UiBackend* kivora_ui_attach(int abiVersion);

int main(int argc, char** argv) {
    // Comes before the offscreen platform is chosen below, because docking an icon needs a real
    // display.
    if (argc == 3 && std::string(argv[1]) == "--tray") {
        QApplication application(argc, argv);
        return kivora::TakeTray(QString::fromLocal8Bit(argv[2]));
    }
    // --language FILE: every picture with the texts of that language file.
    std::string language;
    // The index of the output folder in argv: 1 normally, 3 after "--language FILE".
    int output = 1;
    if (argc == 4 && std::string(argv[1]) == "--language") {
        language = argv[2];
        output = 3;
    }
    // The folder has to be the last argument, so 2 or 4 arguments in all are accepted. "--language
    // FILE" without a folder makes 3 and ends with the usage text.
    if (argc != output + 1) {
        std::fprintf(stderr, "usage: %s [--language FILE] OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // Qt reads the variable when the application object is made, so it has to be set before that.
    // A platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[output]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[output]);
        return 1;
    }
    kivora::CSettings::Instance().SetAppName(kivora::kAppName);
    kivora::CSettings::Instance().SetAppVersion("1.4.2");
    // Loaded before any dialog is made, since the texts are fetched while the dialogs are put
    // together. A file that cannot be loaded ends the run instead of giving pictures in the wrong
    // language.
    if (!language.empty() &&
        !kivora::CLanguage::Instance().LoadFile(language, "shots", /*showMessages=*/false)) {
        std::fprintf(stderr, "cannot load the language file %s\n", language.c_str());
        return 1;
    }
    kivora::Shots shots(folder);
    kivora::TakeAll(shots);
    // The wizard's web page arrives through the GUI thread's queue.
    kivora::UiHost& host = kivora::UiHost::Instance();
    // Done only after TakeAll, so the dialogs pictured there are made before the backend is
    // attached.
    host.BindUiThread();
    host.SetBackend(kivora_ui_attach(kivora::kUiAbiVersion));
    host.RunOnUiThread([] {});
    // Lies inside the output folder and is deleted at the end, so only pictures remain there.
    const QString scratch = QDir(folder).filePath("wizard-files");
    QDir().mkpath(scratch);
    // Set before the fixed folders are filled, so a temporary folder looked up from here on falls
    // inside the scratch folder.
    setenv("TMPDIR", qPrintable(scratch), 1);
    kivora::CPathResolver::Instance().FillFixedFolders();
    kivora::TakeWizards(shots, scratch);
    QDir(scratch).removeRecursively();
    return shots.Failed() ? 1 : 0;
}
