// The about box, the proxy settings, the log viewer and the select-language
// dialog on the offscreen platform, each reading and writing a settings file
// of its own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "BuildConfig.h"
#include "app/ServiceRegistry.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "core/Settings.h"
#include "core/UiHost.h"
#include "lang/Language.h"
#include "lang/TextId.h"
#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "process/EngineServices.h"
#include "tests/support/TempDir.h"
#include "tests/ui/DialogWatcher.h"
#include "ui/AboutDlg.h"
#include "ui/EditLicense.h"
#include "ui/HyperlinkLabel.h"
#include "ui/LogViewerDlg.h"
#include "ui/ProxySettingsDlg.h"
#include "ui/QtDialogService.h"
#include "ui/SelectLanguageDlg.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// The settings, run info and path resolver are shared by the whole program, so each test starts
// from cleared settings and points the updater folder at a directory of its own.
class UtilityDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureGui();
        CSettings::Instance().Reset();
        CPathResolver::Instance().SetUpdaterFolder(dir_.str());
    }
    void TearDown() override {
        // The fixture's members outlive TearDown, so the singletons let go of the path while dir_
        // still exists.
        CRunInfo::Instance().SetSettingsFile({});
        CSettings::Instance().Reset();
        CSettings::Instance().SetFilePath({});
    }

    // KivoraUpdate.ini of the updater folder with `text`, loaded as the
    // settings file in use.
    std::string UseSettings(const std::string& text) {
        // The file is written before Load reads it. A second call in the same test writes the same
        // name again, which lets the loops below start every case from a known text. The path
        // returned is for reading back what a dialog stored.
        const std::string path = dir_.Write("KivoraUpdate.ini", text).string();
        CRunInfo::Instance().SetSettingsFile(path);
        CSettings::Instance().Load(path);
        return path;
    }

    // Runs `dialog` modally while `act` works in its loop; its result.
    static int RunWith(QDialog& dialog, const std::function<void(QDialog&)>& act) {
        // The watcher has to exist before RunModal, which does not return until the dialog has
        // ended. It is therefore up to `act` to end the dialog, usually by a click on OK or
        // Cancel.
        DialogWatcher watcher(nullptr, act);
        return QtDialogService::RunModal(dialog);
    }

    TempDir dir_;
};

// Finds a child at any depth by its object name and type. ASSERT_NE works in void functions only,
// so a child that is missing or of another type is reported by name and null is returned.
template <class T>
T* Child(QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Looking the child up as QAbstractButton lets one helper serve push buttons and radio buttons
// alike.
void Click(QObject& parent, const char* name) {
    QTest::mouseClick(Child<QAbstractButton>(parent, name), Qt::LeftButton);
}

// ---- About ----

TEST_F(UtilityDialogsTest, AboutShowsTheStampedVersionAndTheMakersLink) {
    UseSettings("[UPDATER]\nLINKCOLORLINK=R1,G2,B3\n");
    CAboutDlg about;
    // Reads the version stamped into the running test program itself. The stamp and the dialog are
    // both held against the same build constant, so neither can drift from it unnoticed.
    const std::optional<FileVersionInfo> stamp = FileVersion::Read("/proc/self/exe");
    ASSERT_TRUE(stamp) << "the test program carries no version information";
    EXPECT_EQ(stamp->strings.at("FileVersion"), build::kUpdaterVersion);
    EXPECT_EQ(Child<QLineEdit>(about, "version")->text().toStdString(), build::kUpdaterVersion);
    EXPECT_TRUE(Child<QLineEdit>(about, "version")->isReadOnly());

    CHyperlinkLabel* link = Child<CHyperlinkLabel>(about, "link");
    EXPECT_EQ(link->Target(), build::kDeveloperUrl);
    EXPECT_EQ(link->text().toStdString(), build::kDeveloperUrl);
    // The settings text R1,G2,B3 must arrive as red 1, green 2, blue 3, values unlikely to be a
    // default colour.
    EXPECT_EQ(link->CurrentColour(), QColor(1, 2, 3));
    EXPECT_EQ(about.windowTitle().toStdString(), CLanguage::Instance().GetText(IDS_ABOUT_TITLE));
    EXPECT_NE(Child<QLabel>(about, "product")->text().toStdString().find(build::kDeveloperYear),
              std::string::npos);
    EXPECT_EQ(RunWith(about, [](QDialog& d) { Click(d, "ok"); }), QDialog::Accepted);
}

// The engine runs on a second thread and this one serves the window, so the test covers the
// request's whole way across threads and back.
TEST_F(UtilityDialogsTest, TheEnginesAboutRequestShowsTheAboutBoxWhileTheEngineWaits) {
    UseSettings("");
    CServiceRegistry::RegisterAll();
    UiHost::Instance().BeginRun();
    std::atomic<bool> returned{false};
    bool callerWaited = false;
    DialogWatcher watcher(nullptr, [&](QDialog& d) {
        // `returned` is set only after showAbout comes back. If it is still false while the box is
        // on screen, the engine thread is waiting for the answer. It is atomic because the engine
        // thread writes it and the dialog's action reads it.
        callerWaited = !returned.load() && qobject_cast<CAboutDlg*>(&d);
        Click(d, "ok");
    });
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a deadline, should all else fail
    std::thread engine([&] {
        EngineServices::Default().showAbout();
        returned = true;
        // The loop belongs to the main thread, so the quit is queued there and not called directly
        // from the engine thread.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The loop must run before the join: the engine waits for a box that this thread has to show,
    // so joining first would leave both waiting for each other.
    loop.exec();
    engine.join();
    EXPECT_EQ(watcher.Shown(), 1);
    EXPECT_TRUE(callerWaited);
}

TEST_F(UtilityDialogsTest, TheWindowIconIsTheSettingsIconElseTheDefault) {
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const std::string picture = (dir_ / "vendor.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    // Three settings are tried: a picture that exists, a path with no file behind it, and no icon
    // at all. Only the first may give a red window icon.
    for (const std::string& icon : {picture, dir_.str() + "missing.png", std::string()}) {
        SCOPED_TRACE(icon);
        UseSettings("[UPDATER]\nICON=" + icon + "\n");
        CAboutDlg about;
        // The icon is asked for at the picture's own size, 64 by 64, and judged by one pixel near
        // the centre.
        const QImage shown = about.windowIcon().pixmap(64, 64).toImage();
        const bool vendors = icon == picture;
        EXPECT_EQ(shown.pixelColor(32, 32) == QColor(Qt::red), vendors);
    }
}

// ---- Proxy settings ----

TEST_F(UtilityDialogsTest, ProxySettingsOpenWithTheStoredTypeAndItsEdits) {
    // `checked` is the object name of the radio button expected to be on, which is also the type's
    // name in the file. `proxies` and `url` say which edits are enabled.
    const struct {
        const char* type;
        const char* checked;
        bool proxies;
        bool url;
    } cases[] = {
        {"directconnection", "directconnection", false, false},
        {"autodetect", "autodetect", false, false},
        {"manual", "manual", true, false},
        {"autoconfigurl", "autoconfigurl", false, true},
        // What OK would store for them is shown chosen.
        {"bogus", "autodetect", false, false},
        {"", "autodetect", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The file holds all three texts in every case, so the dialog must show them even in edits
        // that the chosen type disables. With "bogus", autodetect is checked and all three edits
        // are disabled but filled.
        UseSettings(std::string("[PROXY]\nTYPE=") + c.type +
                    "\nHTTP=web:3128\nFTP=files:2121\nAUTOCONFIGURL=http://wpad/proxy.pac\n");
        CProxySettingsDlg dialog;
        // Going through all of kTypes also proves that no second button is on.
        for (const char* type : CProxySettingsDlg::kTypes) {
            EXPECT_EQ(Child<QRadioButton>(dialog, type)->isChecked(),
                      std::string(type) == c.checked)
                << type;
        }
        EXPECT_EQ(Child<QLineEdit>(dialog, "http")->isEnabled(), c.proxies);
        EXPECT_EQ(Child<QLineEdit>(dialog, "ftp")->isEnabled(), c.proxies);
        EXPECT_EQ(Child<QLineEdit>(dialog, "url")->isEnabled(), c.url);
        EXPECT_EQ(Child<QLineEdit>(dialog, "http")->text(), "web:3128");
        EXPECT_EQ(Child<QLineEdit>(dialog, "ftp")->text(), "files:2121");
        EXPECT_EQ(Child<QLineEdit>(dialog, "url")->text(), "http://wpad/proxy.pac");
    }
}

TEST_F(UtilityDialogsTest, ProxySettingsOkStoresTheChoiceAndTheTextsAsTyped) {
    // PROXY is followed by another section and lacks the FTP and AUTOCONFIGURL keys. New keys must
    // still end up inside PROXY, or the reads below would not find them.
    const std::string file = UseSettings("[PROXY]\nTYPE=manual\nHTTP=web:3128\n[APPLICATION]\n");
    // The space and the semicolon must survive the round trip, though a semicolon can start a
    // comment in an INI file.
    const std::string url = "http://config.example/a b;c.pac";
    const std::string longFtp(300, 'f');
    CProxySettingsDlg dialog;
    // Clicks reach shown widgets only: the test acts in the dialog's loop.
    const int result = RunWith(dialog, [&](QDialog& d) {
        Click(d, "autoconfigurl");
        EXPECT_FALSE(Child<QLineEdit>(d, "http")->isEnabled());
        EXPECT_TRUE(Child<QLineEdit>(d, "url")->isEnabled());
        Child<QLineEdit>(d, "url")->setText(QString::fromStdString(url));
        // The ftp edit is disabled while autoconfigurl is chosen. Text set from code gets in all
        // the same, and OK stores it: the dialog writes every text, not just the one in use.
        Child<QLineEdit>(d, "ftp")->setText(QString::fromStdString(longFtp));
        Click(d, "ok");
    });
    EXPECT_EQ(result, QDialog::Accepted);

    EXPECT_EQ(IniFile::ReadString(file, "PROXY", "TYPE"), "autoconfigurl");
    EXPECT_EQ(IniFile::ReadString(file, "PROXY", "AUTOCONFIGURL"), url);
    EXPECT_EQ(IniFile::ReadString(file, "PROXY", "HTTP"), "web:3128");
    // The expected value comes from CutToBuffer and not from a number written here, so the test
    // follows whatever length that function keeps.
    EXPECT_EQ(IniFile::ReadString(file, "PROXY", "FTP"), IniFile::CutToBuffer(longFtp));
    // The settings in memory must change together with the file.
    EXPECT_EQ(CSettings::Instance().ProxyType(), "autoconfigurl");
}

TEST_F(UtilityDialogsTest, ProxySettingsWithNothingChosenStoreAutodetect) {
    const std::string file = UseSettings("[PROXY]\nTYPE=\n");
    CProxySettingsDlg dialog;
    // An empty type already counts as autodetect before the dialog is shown. OK then writes that
    // word into the file.
    EXPECT_EQ(dialog.ChosenType(), "autodetect");
    RunWith(dialog, [](QDialog& d) { Click(d, "ok"); });
    EXPECT_EQ(IniFile::ReadString(file, "PROXY", "TYPE"), "autodetect");
}

TEST_F(UtilityDialogsTest, ProxySettingsCancelEscAndCloseLeaveTheFileAsItWas) {
    // The comment line would show up a rewrite that drops or moves it, since the file is compared
    // as a whole text below.
    const std::string text = "; vendor's notes\n[PROXY]\nTYPE=manual\nHTTP=web:3128\n";
    const std::function<void(QDialog&)> cancels[] = {
        [](QDialog& d) { Click(d, "cancel"); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const auto& cancel : cancels) {
        const std::string file = UseSettings(text);
        CProxySettingsDlg dialog;
        const int result = RunWith(dialog, [&](QDialog& d) {
            // Both the choice and a text are changed before each way out, so a stray write to the
            // file or to memory would be seen. Choosing directconnection must also disable the
            // http edit, which manual had enabled.
            Click(d, "directconnection");
            EXPECT_FALSE(Child<QLineEdit>(d, "http")->isEnabled());
            Child<QLineEdit>(d, "http")->setText("changed:1");
            cancel(d);
        });
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(TempDir::Read(file), text);
        EXPECT_EQ(CSettings::Instance().ProxyType(), "manual");
    }
}

TEST_F(UtilityDialogsTest, ProxySettingsAboutLinkOpensTheAboutBox) {
    UseSettings("");
    CProxySettingsDlg dialog;
    bool aboutShown = false;
    // One action serves both dialogs and tells them apart by type. The proxy dialog's turn clicks
    // the link and then cancels; the about box's turn records that it came and closes it.
    DialogWatcher watcher(nullptr, [&](QDialog& d) {
        if (qobject_cast<CAboutDlg*>(&d)) {
            aboutShown = true;
            Click(d, "ok");
        } else {
            QTest::mouseClick(Child<CHyperlinkLabel>(d, "about"), Qt::LeftButton);
            Click(d, "cancel");
        }
    });
    QtDialogService::RunModal(dialog);
    EXPECT_TRUE(aboutShown);
}

// ---- Log viewer ----

TEST_F(UtilityDialogsTest, LogViewerKeepsItsMarginsAtEverySize) {
    UseSettings("[APPLICATION]\nNAME=Demo\n");
    // The three leading bytes are the byte order mark in UTF-8, which the conversion turns into
    // the UTF-16 one. The escape \xBF ends at the "l" because that is no hex digit; a text
    // starting with a to f would be swallowed into it. The viewer must show neither the mark nor
    // the carriage return.
    dir_.Write("UpdaterLog.Log", TextCodec::Utf8ToUtf16LeBytes("\xEF\xBB\xBFline one\r\n"));
    // dir_.str() ends with a separator, so a file name can be appended directly.
    CLogViewerDlg viewer(dir_.str() + "UpdaterLog.Log");
    viewer.show();
    const struct {
        QSize asked;
        QSize expected;
    } cases[] = {
        {{400, 250}, {400, 250}},
        {{900, 600}, {900, 600}},
        {{200, 100}, {400, 250}},  // never below the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.width()) + "x" + std::to_string(c.asked.height()));
        viewer.resize(c.asked);
        // The resize takes effect through events, so they are processed before the geometry is
        // read.
        QApplication::processEvents();
        const int w = c.expected.width();
        const int h = c.expected.height();
        EXPECT_EQ(viewer.size(), c.expected);
        // At 400 by 250 the text is 380 by 187 at (10, 10), which leaves 53 pixels below it. The
        // button is at (318, 217) and measures 72 by 23, so it ends 10 pixels short of the right
        // and bottom edges.
        EXPECT_EQ(Child<CEditLicense>(viewer, "text")->geometry(),
                  QRect(10, 10, w - 20, h - 10 - 53));
        EXPECT_EQ(Child<QPushButton>(viewer, "ok")->geometry(), QRect(w - 82, h - 33, 72, 23));
    }
    EXPECT_EQ(Child<CEditLicense>(viewer, "text")->toPlainText(), "line one\n");
    EXPECT_EQ(Child<CEditLicense>(viewer, "text")->font().pixelSize(), 15);
    // The face actually used, not just the request: fontconfig's "monospace"
    // may name a family that lays out as proportional.
    EXPECT_TRUE(QFontInfo(Child<CEditLicense>(viewer, "text")->font()).fixedPitch())
        << QFontInfo(Child<CEditLicense>(viewer, "text")->font()).family().toStdString();
    EXPECT_EQ(
        viewer.windowTitle().toStdString(),
        CLanguage::Instance().GetText(IDS_LOGVIEWER_TITLE) + " - " + dir_.str() + "UpdaterLog.Log");
}

// The latest run is at the end of the log: the viewer opens there.
TEST_F(UtilityDialogsTest, LogViewerOpensAtTheNewestLine) {
    UseSettings("[APPLICATION]\nNAME=Demo\n");
    std::string log;
    for (int i = 1; i <= 400; ++i) {
        log += "line " + std::to_string(i) + "\r\n";
    }
    // The byte order mark is put in front as raw bytes here, because the text being converted
    // carries none.
    dir_.Write("UpdaterLog.Log", "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(log));
    CLogViewerDlg viewer(dir_.str() + "UpdaterLog.Log");
    viewer.show();
    QApplication::processEvents();
    auto* text = Child<CEditLicense>(viewer, "text");
    QScrollBar* bar = text->verticalScrollBar();
    // If all 400 lines fitted, value and maximum would both be 0 and the next check would pass
    // without proving anything.
    ASSERT_GT(bar->maximum(), 0) << "the log fits: nothing to scroll";
    EXPECT_EQ(bar->value(), bar->maximum());
    // Moving to the end must not scroll the view sideways.
    EXPECT_EQ(text->horizontalScrollBar()->value(), 0);
}

TEST_F(UtilityDialogsTest, LogViewerWithoutALogSaysSoAndEveryWayOutEndsIt) {
    UseSettings("[APPLICATION]\nNAME=Demo Writer\n");
    const std::function<void(QDialog&)> closes[] = {
        [](QDialog& d) { Click(d, "ok"); },
        [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](QDialog& d) { d.close(); },
    };
    for (const auto& close : closes) {
        CLogViewerDlg viewer(dir_.str() + "UpdaterLog.Log");
        // No log is written in this test, so the viewer falls back to a sentence with the
        // application's NAME from the settings. The text is there before the dialog is shown.
        EXPECT_EQ(Child<CEditLicense>(viewer, "text")->toPlainText(),
                  "No log is found for Demo Writer.");
        RunWith(viewer, close);
        EXPECT_FALSE(viewer.isVisible());
    }
}

// ---- Select language ----

std::string LanguageFile(const std::string& name, const std::string& version) {
    // A small but complete language file. The name is what the list shows, and the version helps
    // decide whether the file is listed at all.
    return "<UPDATERLANGUAGE><INFO><LANGUAGE>" + name + "</LANGUAGE><VERSION>" + version +
           "</VERSION><TRANSLATOR>t</TRANSLATOR></INFO><DATA><IDS_GENERAL_OK>Jawohl</"
           "IDS_GENERAL_OK>"
           "</DATA></UPDATERLANGUAGE>";
}

class SelectLanguageTest : public UtilityDialogsTest {
  protected:
    void SetUp() override {
        // The base SetUp runs first, as it resets the settings and points the updater folder at
        // dir_ before the language files are added.
        UtilityDialogsTest::SetUp();
        dir_.Write("lng/german.xml", LanguageFile("Deutsch", "1.0.0.0"));
        // Its form matches the german file and only the version differs, so the version is what
        // keeps "Old" off the list.
        dir_.Write("lng/old.xml", LanguageFile("Old", "0.9"));
        dir_.Write("lng/broken.xml", "<UPDATERLANGUAGE><INFO><LANGUAGE>Broken");
        dir_.Write("elsewhere/outside.xml", LanguageFile("Outside", "1.0.0.0"));
        // The target is a valid language file with a current version, so only its place outside
        // lng can exclude it.
        fs::create_symlink(dir_ / "elsewhere/outside.xml", dir_ / "lng/outside.xml");
        // This link stays within the folder, so the same language appears twice, as deutsch.xml
        // and german.xml.
        fs::create_symlink(dir_ / "lng/german.xml", dir_ / "lng/deutsch.xml");
    }

    // Chooses `entry`, ticks Remember as asked and presses OK.
    void Choose(const char* entry, bool remember) {
        CSelectLanguageDlg dialog(dir_.str() + "lng/");
        RunWith(dialog, [&](QDialog& d) {
            // In a list that cannot be edited, Qt selects the first entry with this text. That
            // settles which file is meant when two entries read "Deutsch".
            Child<QComboBox>(d, "languages")->setCurrentText(entry);
            Child<QCheckBox>(d, "remember")->setChecked(remember);
            Click(d, "ok");
        });
    }
};

TEST_F(SelectLanguageTest, ListsOnlyUsableFilesOfTheFolderWithEnglishChosen) {
    CSelectLanguageDlg dialog(dir_.str() + "lng/");
    QComboBox* list = Child<QComboBox>(dialog, "languages");
    QStringList names;
    // The names are gathered in the order shown, so the comparison checks order and duplicates as
    // well as content.
    for (int i = 0; i < list->count(); ++i) {
        names << list->itemText(i);
    }
    // A link to a file of the folder is listed; one leading outside is not.
    EXPECT_EQ(names, QStringList({"Deutsch", "Deutsch", "English (original)"}));
    EXPECT_EQ(list->currentText(), "English (original)");
    EXPECT_FALSE(Child<QCheckBox>(dialog, "remember")->isChecked());
    EXPECT_EQ(dialog.windowTitle(), "Updater - Select language");
}

// By the collation of a language, not by code point: accented and other
// scripts' first letters do not come after every plain Latin one.
TEST_F(SelectLanguageTest, NamesAreInCollationOrder) {
    // By code point, Čeština would follow Türkçe, and polski would come after every name with a
    // plain capital. Collation puts Čeština before Deutsch, and polski between Magyar and Türkçe.
    QStringList names{"Türkçe",   "Русский",  "Čeština", "English (original)",
                      "Ελληνικά", "Íslenska", "Deutsch", "Español",
                      "Magyar",   "polski"};
    CSelectLanguageDlg::SortByCollation(names);
    EXPECT_EQ(names, (QStringList{"Čeština", "Deutsch", "English (original)", "Español", "Íslenska",
                                  "Magyar", "polski", "Türkçe", "Ελληνικά", "Русский"}));
}

TEST_F(SelectLanguageTest, OkSetsTheLanguageAndRememberWritesIt) {
    // `value` is the language in use after OK and `written` is what the file then holds. Without
    // Remember the two differ: the run uses "default" while the file keeps "user".
    const struct {
        const char* entry;
        bool remember;
        const char* value;
        const char* written;
    } cases[] = {
        {"English (original)", true, "default", "default"},
        {"English (original)", false, "default", "user"},
        {"Deutsch", true, "deutsch", "deutsch"},  // the first of the two files by name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.remember ? " remembered" : ""));
        const std::string file = UseSettings("[UPDATER]\nLANGUAGE=user\n");
        Choose(c.entry, c.remember);
        EXPECT_EQ(CSettings::Instance().Language(), c.value);
        // The file spells the key LANGUAGE and it is read here as "language", so the lookup must
        // ignore case.
        EXPECT_EQ(IniFile::ReadString(file, "UPDATER", "language"), c.written);
    }
}

TEST_F(SelectLanguageTest, EscChangesNothing) {
    const std::string file = UseSettings("[UPDATER]\nLANGUAGE=user\n");
    CSelectLanguageDlg dialog(dir_.str() + "lng/");
    RunWith(dialog, [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_EQ(CSettings::Instance().Language(), "user");
    // Comparing the whole text shows that Esc left the file alone, not merely that the value is
    // the same.
    EXPECT_EQ(TempDir::Read(file), "[UPDATER]\nLANGUAGE=user\n");
}

}  // namespace
}  // namespace kivora::test
