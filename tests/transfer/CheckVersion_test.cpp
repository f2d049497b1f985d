// The check-version task, run as the engine runs it, against description
// files on disk and on a loopback nginx.
#include "transfer/CheckVersion.h"

#include "BuildConfig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "description/AcceptedVersions.h"
#include "description/EventTable.h"
#include "description/FileDigest.h"
#include "description/InstalledSections.h"
#include "description/SelfUpdateInfo.h"
#include "description/UpdateFile.h"
#include "description/VersionCompare.h"
#include "platform/TextCodec.h"
#include "tests/support/CheckSigning.h"
#include "tests/support/CheckTaskRun.h"
#include "tests/support/CoreTestSupport.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackRawServer.h"
#include "tests/support/SuiteServer.h"

namespace kivora::test {
namespace {

namespace fs = std::filesystem;

// Base of the fixtures below: version 2.0 of CheckApp is installed, so a description must offer
// more than 2.0, or a section or file that needs an update, to count as new. `files` holds local
// descriptions and `key` signs what must be signed.
class CheckVersionTest : public SuiteServer<LoopbackNginx> {
  protected:
    void SetUp() override {
        // The reset comes first because the settings that follow would be lost to it. SetUpRun()
        // is asserted since TempFile() builds its paths on the folder of that run.
        CoreResetInstances();
        CSettings& settings = CSettings::Instance();
        settings.SetAppName("CheckApp");
        settings.SetAppVersion("2.0");
        settings.SetProxyType("directconnection");
        settings.SetKey("UPDATEINFO", "SELECTORKEY", key.PublicBase64());
        ASSERT_TRUE(CPathResolver::Instance().SetUpRun());
        ClearModel();
        owner = WorkerThread::Create<MessageRecorder>();
        owner->Start();
        CInternet::Instance().SetServerTimeout(2000);
        CInternet::Instance().SetHttpCredentials("", "");
    }
    void TearDown() override {
        // The thread is told to quit and waited for before the model and settings are cleared.
        owner->Quit();
        owner->Wait(5s);
        ClearModel();
        CSettings::Instance().Reset();
    }
    // Empties what a parsed description leaves behind, so that the cases of one test do not see
    // each other's files, events or sections. Settings are not touched: the update location and
    // application version stay until a case sets them again.
    static void ClearModel() {
        CUpdateFile::Instance().Clear();
        CEventTable::Instance().Clear();
        CInstalledSections::Instance().Clear();
        CSelfUpdateInfo::Instance().Clear();
    }
    // Puts a description on disk and makes it the update location.
    std::string Offer(const std::string& bytes, const std::string& name = "UpdateInfo.xml") {
        // The location is a plain path, not a URL, so a description can be offered without any
        // request to the server. The path is returned so that a caller can sign the file
        // afterwards.
        const std::string path = files.Write(name, bytes).string();
        CSettings::Instance().SetUpdateUrl(path);
        return path;
    }
    static std::string TempFile(const std::string& name) {
        // Nothing is put between folder and name, so the folder has to end with a separator.
        return CPathResolver::Instance().UpdaterTempFolder() + name;
    }

    std::shared_ptr<MessageRecorder> owner;
    CheckSigningKey key;
    TempDir files;
};

TEST_F(CheckVersionTest, DecidesByUpdateVersionAndSectionVersions) {
    struct Case {
        const char* what;
        const char* version;
        std::string sections;   // SECTIONS of the description
        const char* installed;  // "name=version" recorded, or ""
        bool newVersion;
    } cases[] = {
        {"newer update version", "2.1", "", "", true},
        {"equal version", "2.0", "", "", false},
        {"older version", "1.9", "", "", false},
        {"equal version, section as installed", "2.0",
         "<SECTIONS><SECTION name=\"Core\" version=\"1.2\"/></SECTIONS>", "core=1.2", false},
        {"equal version, one newer section", "2.0",
         "<SECTIONS><SECTION name=\"Core\" version=\"1.2\"/>"
         "<SECTION name=\"Docs\" version=\"1.3\"/></SECTIONS>",
         "docs=1.2", true},
        {"equal version, section never installed", "2.0",
         "<SECTIONS><SECTION name=\"Extra\" version=\"0.1\"/></SECTIONS>", "", true},
    };
    for (const Case& c : cases) {
        ClearModel();
        const std::string installed = c.installed;
        if (!installed.empty()) {
            // "docs=1.2" splits at index 4 into the name "docs" and the version "1.2".
            const size_t eq = installed.find('=');
            CInstalledSections::Instance().SetInstalledVersion(installed.substr(0, eq),
                                                               installed.substr(eq + 1));
        }
        Offer(CheckDescription(c.version, c.sections));
        const CheckOutcome outcome = CheckRunTask(owner);
        EXPECT_EQ(outcome.reports, 1u) << c.what;
        if (c.newVersion) {
            EXPECT_EQ(outcome.id, TASKCOMPLETE_ID) << c.what;
            EXPECT_EQ(outcome.kind, TASK_CHECKVERSION) << c.what;
        } else {
            // Finding nothing new is reported as an error with a kind of its own, not as a
            // completed task.
            EXPECT_EQ(outcome.id, ERROR_ID) << c.what;
            EXPECT_EQ(outcome.kind, ERROR_NONEWVERSION) << c.what;
        }
        // The model is filled in both outcomes, because the description is parsed before the
        // versions are compared. The temporary copy must be gone in both as well.
        EXPECT_EQ(CUpdateFile::Instance().version, c.version) << c.what;
        EXPECT_FALSE(fs::exists(TempFile("updatefile.xml"))) << c.what;
    }
}

TEST_F(CheckVersionTest, ReportsEachFailureWithItsKind) {
    // Used twice: as the address of the unreachable server and as the port that the connection
    // test tries.
    const int closed = CheckClosedPort();
    struct Case {
        const char* what;
        std::string location;
        bool connectionTest;
        int64_t kind;
        std::string text;
    } cases[] = {
        {"server unreachable", "http://127.0.0.1:" + std::to_string(closed) + "/UpdateInfo.xml",
         false, ERROR_SERVER, ""},
        {"no such file on the server", server->Url("missing.xml"), false, ERROR_SERVER, ""},
        {"no location", "", false, ERROR_SERVER, ""},
        {"not a description", files.Write("bad.xml", Utf16File("<HTML>oops</HTML>")).string(),
         false, ERROR_FILECORRUPT, "updatefile.xml"},
        {"connection test fails", server->Url("UpdateInfo.xml"), true, ERROR_NOCONNECTION, ""},
    };
    for (const Case& c : cases) {
        ClearModel();
        CSettings& settings = CSettings::Instance();
        settings.SetUpdateUrl(c.location);
        settings.SetCheckConnection(c.connectionTest);
        // The test hosts are set in every case, though only the last one turns the connection test
        // on. A check that ignored the switch would report ERROR_NOCONNECTION for the earlier
        // cases too. Loopback addresses keep the test independent of the network.
        settings.SetKey("CONNECTION", "TESTHOST1", "127.0.0.1");
        settings.SetKey("CONNECTION", "TESTHOST2", "127.0.0.1");
        settings.SetKey("CONNECTION", "TESTPORT", std::to_string(closed));
        const CheckOutcome outcome = CheckRunTask(owner);
        EXPECT_EQ(outcome.id, ERROR_ID) << c.what;
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        // Only the unparsable description carries a text, and it is the name of the temporary
        // copy, updatefile.xml, not that of the source, bad.xml.
        EXPECT_EQ(outcome.text, c.text) << c.what;
        EXPECT_EQ(outcome.reports, 1u) << c.what;
    }
}

TEST_F(CheckVersionTest, ADescriptionLargerThan16MiBIsRefusedBeforeParsing) {
    LoopbackRawServer raw;
    ASSERT_TRUE(raw.Start());
    // A valid description padded with blanks to 17 MiB: only its size is wrong.
    const std::string padded =
        CheckDescription("9.0") +
        std::string((size_t{17} << 20) - CheckDescription("9.0").size(), ' ');
    // The padded body has 17 * 1048576 = 17825792 bytes, above the limit of 16777216. The second
    // case gives no length and never ends, so the check can finish it only by counting what it
    // receives and stopping by itself.
    struct Case {
        const char* what;
        int64_t announced;
        LoopbackRawServer::Behaviour behaviour;
    } cases[] = {
        {"announced", -1, LoopbackRawServer::Behaviour::kWhole},
        {"without a length, without end", LoopbackRawServer::kNoLength,
         LoopbackRawServer::Behaviour::kEndless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearModel();
        LoopbackRawServer::Route route;
        route.body = padded;
        route.announced = c.announced;
        route.behaviour = c.behaviour;
        raw.SetRoute("/UpdateInfo.xml", route);
        CSettings::Instance().SetUpdateUrl(raw.Url("/UpdateInfo.xml"));
        LogCapture log;
        const CheckOutcome outcome = CheckRunTask(owner);
        EXPECT_EQ(outcome.id, ERROR_ID);
        EXPECT_EQ(outcome.kind, ERROR_FILECORRUPT);
        EXPECT_TRUE(log.Contains("UPDATEFILE PARSE ERROR: description larger than 16 MiB"));
        // Had the blanks been accepted, the model would hold 9.0, since ClearModel() emptied it
        // just before.
        EXPECT_EQ(CUpdateFile::Instance().version, "") << "nothing was parsed";
        EXPECT_FALSE(fs::exists(TempFile("updatefile.xml")));
    }
}

TEST_F(CheckVersionTest, ALinkPlantedAsTheDescriptionIsNotWrittenThrough) {
    // The link sits at the name the check uses for its own copy of the description. Version 9.0
    // would otherwise be new, so the link alone accounts for the error, and the target must keep
    // its bytes.
    const std::string victim = files.Write("victim.txt", "keep").string();
    fs::create_symlink(victim, TempFile("updatefile.xml"));
    Offer(CheckDescription("9.0"));
    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, ERROR_ID);
    EXPECT_EQ(outcome.kind, ERROR_SERVER);
    EXPECT_EQ(TempDir::Read(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(TempFile("updatefile.xml")));
    // The check leaves the link in place, so the test takes it away itself.
    fs::remove(TempFile("updatefile.xml"));
}

// Calls the header reader directly, without a task. It returns the LOCATION only if the installed
// version is below MINIMUMVERSION: 1.9 against 2.0 gives "next.xml", while 2.0 against 2.0 gives
// an empty string, meaning no redirection. Both elements are needed, in either order, and the text
// comes back as written, with "&amp;" not decoded.
TEST_F(CheckVersionTest, SequenceHeaderRedirectsOnlyOlderInstallations) {
    struct Case {
        const char* what;
        std::string body;
        const char* installed;
        const char* expected;
    } cases[] = {
        {"older than the minimum", CheckSequence("2.0", "next.xml"), "1.9", "next.xml"},
        {"equal to the minimum", CheckSequence("2.0", "next.xml"), "2.0", ""},
        {"newer than the minimum", CheckSequence("2.0", "next.xml"), "2.1", ""},
        {"no LOCATION", "<SEQUENCE><MINIMUMVERSION>2.0</MINIMUMVERSION></SEQUENCE>", "1.0", ""},
        {"no MINIMUMVERSION", "<SEQUENCE><LOCATION>next.xml</LOCATION></SEQUENCE>", "1.0", ""},
        {"LOCATION first",
         "<SEQUENCE><LOCATION>a&amp;b</LOCATION><MINIMUMVERSION>2</MINIMUMVERSION>"
         "</SEQUENCE>",
         "1.0", "a&amp;b"},
    };
    for (const Case& c : cases) {
        const std::string path = files.Write("d.xml", CheckDescription("1.0", c.body)).string();
        EXPECT_EQ(CCheckVersion::SequenceLocation(path, c.installed,
                                                  CSettings::Instance().DescriptionKey()),
                  c.expected)
            << c.what;
    }
}

TEST_F(CheckVersionTest, FollowsAChainOfRedirectionsToTheAcceptedDescription) {
    // first (file) -> second (file) -> third (HTTP), which the installed 1.9 passes.
    server->AddFile("third.xml", CheckDescription("3.0", CheckSequence("1.0", "nowhere.xml")));
    // The files are made from the last to the first because each has to name the address of the
    // next.
    const std::string second =
        files
            .Write("second.xml",
                   CheckDescription("1.5", CheckSequence("2.0", server->Url("third.xml"))))
            .string();
    Offer(CheckDescription("1.0", CheckSequence("2.0", second)), "first.xml");

    // 1.9 is below the minimum of 2.0 in the first and second descriptions, so both redirect. The
    // third asks for 1.0, so it is used and nowhere.xml is not followed. Its version 3.0 is above
    // 1.9, hence the completed task.
    CSettings::Instance().SetAppVersion("1.9");
    CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID);
    EXPECT_EQ(CUpdateFile::Instance().version, "3.0");

    // An installation at the minimum uses the first description as it is.
    ClearModel();
    // The update location is still first.xml. Now 2.0 meets its minimum, no redirection follows,
    // and its own version 1.0 is older than the installed one.
    CSettings::Instance().SetAppVersion("2.0");
    outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, ERROR_ID);
    EXPECT_EQ(outcome.kind, ERROR_NONEWVERSION);
    EXPECT_EQ(CUpdateFile::Instance().version, "1.0");
}

TEST_F(CheckVersionTest, ARedirectionLoopEndsWithTheServerError) {
    // Both paths are needed before either file is written, because the two descriptions name each
    // other.
    const std::string a = (files / "a.xml").string();
    const std::string b = (files / "b.xml").string();
    files.Write("a.xml", CheckDescription("1.0", CheckSequence("9", b)));
    files.Write("b.xml", CheckDescription("1.0", CheckSequence("9", a)));
    files.Write("self.xml",
                CheckDescription("1.0", CheckSequence("9", (files / "self.xml").string())));
    // A chain of distinct descriptions longer than the limit.
    for (int i = 0; i <= CCheckVersion::kMaxRedirections + 1; ++i) {
        // File i names file i + 1. The loop writes kMaxRedirections + 2 files, so reaching the
        // last of them from c0.xml takes kMaxRedirections + 1 redirections, one more than the
        // limit. The minimum of 9 is above the installed 2.0, so each file redirects.
        files.Write(
            "c" + std::to_string(i) + ".xml",
            CheckDescription(
                "1.0",
                CheckSequence("9", (files / ("c" + std::to_string(i + 1) + ".xml")).string())));
    }
    // One start for each shape: two files naming each other, one naming itself, and a long chain
    // without a repeat. Each must end in a single report.
    for (const char* start : {"a.xml", "self.xml", "c0.xml"}) {
        ClearModel();
        CSettings::Instance().SetUpdateUrl((files / start).string());
        const CheckOutcome outcome = CheckRunTask(owner, 10s);
        EXPECT_EQ(outcome.id, ERROR_ID) << start;
        EXPECT_EQ(outcome.kind, ERROR_SERVER) << start;
        EXPECT_EQ(outcome.reports, 1u) << start;
    }
}

TEST_F(CheckVersionTest, ChecksEachFileByItsOwnKind) {
    namespace chr = std::chrono;
    // Sets a file's time to noon on 15 June of `year`, in local time. tm_year counts from 1900 and
    // tm_mon from 0, so 2010 becomes 110 and June is 5. last_write_time() takes a file_clock time,
    // hence the conversion from the system clock.
    const auto at = [](const fs::path& file, int year) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = 5;
        tm.tm_mday = 15;
        tm.tm_hour = 12;
        const auto sys = chr::system_clock::from_time_t(std::mktime(&tm));
        fs::last_write_time(file, chr::file_clock::from_sys(sys));
    };
    const fs::path program = files / "program";
    CoreStampedProgram(program, "1.0.0.0");
    const fs::path data = files.Write("data.txt", "local bytes");
    at(data, 2010);
    const fs::path served = server->AddFile("served.bin", "remote bytes");
    // nginx sends a file's modification time as Last-Modified, so the served file appears to be
    // from 2020, ten years newer than the local one.
    at(served, 2020);
    const std::string missing = (files / "missing").string();
    const std::string hash = GetLocalFileHash(data.string());

    // Each row is one FILE entry and the answer expected for it. Local data is from noon on
    // 2010-06-15, so 11:00 that day needs no update and midnight of the 16th does. A missing file
    // needs an update when checked by version or hash. If no source gives a date, the answer is
    // no, even for a missing file. Kinds are case-sensitive: "Version" is unknown, and an unknown
    // kind means an update.
    struct File {
        const char* name;
        std::string attributes;  // after name
        std::vector<std::string> sources;
        bool needsUpdate;
    } table[] = {
        {"v-newer",
         "location=\"" + program.string() + "\" version=\"1.0.0.1\" check=\"version\"",
         {},
         true},
        {"v-same",
         "location=\"" + program.string() + "\" version=\"1.0.0.0\" check=\"version\"",
         {},
         false},
        {"v-missing",
         "location=\"" + missing + "\" version=\"0.0.0.1\" check=\"version\"",
         {},
         true},
        {"d-newer",
         "location=\"" + data.string() + "\" date=\"2011-01-01\" check=\"date\"",
         {},
         true},
        {"d-older",
         "location=\"" + data.string() + "\" date=\"2009-12-31\" check=\"date\"",
         {},
         false},
        {"dt-older",
         "location=\"" + data.string() + "\" date=\"2010-06-15/11:00:00\" check=\"datetime\"",
         {},
         false},
        {"dt-newer",
         "location=\"" + data.string() + "\" date=\"2010-06-16/00:00:00\" check=\"datetime\"",
         {},
         true},
        {"h-same",
         "location=\"" + data.string() + "\" hash=\"" + hash + "\" check=\"hash\"",
         {},
         false},
        {"h-missing",
         "location=\"" + missing + "\" hash=\"" + hash + "\" check=\"hash\"",
         {},
         true},
        {"remote-date-newer",
         "location=\"" + data.string() + "\" check=\"date\"",
         {server->Url("served.bin")},
         true},
        {"remote-datetime-second-source",
         "location=\"" + data.string() + "\" check=\"datetime\"",
         {server->Url("gone.bin"), server->Url("served.bin")},
         true},
        {"remote-date-unknown",
         "location=\"" + missing + "\" check=\"date\"",
         {server->Url("gone.bin")},
         false},
        {"unknown kind", "location=\"" + data.string() + "\" check=\"Version\"", {}, true},
    };
    std::string body = "<FILES>";
    for (const File& f : table) {
        body += std::string("<FILE name=\"") + f.name + "\" " + f.attributes + ">";
        // Rows without sources get no ACTION, so their date has to come from the attributes.
        // Sources keep their order: the row with two names gone.bin first, which the server does
        // not have, so the date must come from the second.
        if (!f.sources.empty()) {
            body += "<ACTION type=\"download\">";
            for (const std::string& s : f.sources) {
                body += "<LOCATION>" + s + "</LOCATION>";
            }
            body += "</ACTION>";
        }
        body += "</FILE>";
    }
    body += "</FILES>";
    // The last argument makes the files decide instead of the update version, which is 1.0 here
    // and older than the installed 2.0.
    Offer(CheckDescription("1.0", body, false, true));

    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID) << "a file needs an update though the version is older";
    // Asserted, not expected, because the loop uses one index for both the model and the table. It
    // also relies on the model keeping the files in the order of the description.
    ASSERT_EQ(CUpdateFile::Instance().FileCount(), static_cast<int>(std::size(table)));
    for (int i = 0; i < CUpdateFile::Instance().FileCount(); ++i) {
        EXPECT_EQ(CUpdateFile::Instance().File(i)->needsUpdate, table[i].needsUpdate)
            << table[i].name;
    }

    // Nothing to do when every file is up to date.
    ClearModel();
    // The opposite case: 9.0 is far above 2.0, but the only file already has the hash that is
    // asked for.
    Offer(CheckDescription("9.0",
                           "<FILES><FILE name=\"h\" location=\"" + data.string() + "\" hash=\"" +
                               hash + "\" check=\"hash\"/></FILES>",
                           false, true));
    const CheckOutcome none = CheckRunTask(owner);
    EXPECT_EQ(none.id, ERROR_ID);
    EXPECT_EQ(none.kind, ERROR_NONEWVERSION) << "the update version alone does not count";
}

// Adds a selector plug-in, which supplies the location of the description in place of the setting.
// It is fetched from the server together with a ".sig" file.
class CheckVersionSelectorTest : public CheckVersionTest {
  protected:
    // Serves a plug-in that chooses `location`; false when none can be built.
    bool ServeSelector(const std::string& location, bool sign, const std::string& marker = {}) {
        // An empty result means the plug-in could not be built, and the callers then skip their
        // test. A plug-in built with a marker path leaves a file there when it is loaded.
        const std::string built = CheckBuildSelector(files.path(), "sel.so", location, marker);
        if (built.empty()) {
            return false;
        }
        const std::string bytes = TempDir::Read(built);
        server->AddFile("sel/updateselector.so", bytes);
        // The bad signature is a real one made with the right key over other bytes, so it fails on
        // the comparison with the plug-in and not because it is missing or malformed.
        server->AddFile("sel/updateselector.so.sig", sign ? key.Sign(bytes) : key.Sign("other"));
        CSettings::Instance().SetUpdateSelector(server->Url("sel/updateselector.so"));
        // This path leads nowhere, so a check that succeeds must have taken its location from the
        // plug-in.
        CSettings::Instance().SetUpdateUrl("/the/setting/is/not/used.xml");
        return true;
    }
};

TEST_F(CheckVersionSelectorTest, ASignedPluginChoosesTheDescription) {
    const std::string chosen = files.Write("chosen.xml", CheckDescription("2.5")).string();
    if (!ServeSelector(chosen, true)) {
        GTEST_SKIP() << "no C compiler to build the plug-in";
    }
    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID);
    EXPECT_EQ(CUpdateFile::Instance().version, "2.5");
    // The downloaded copies are named .dll although the server offers a .so. Both the plug-in and
    // its signature must be gone after the check.
    EXPECT_FALSE(fs::exists(TempFile("updateselector.dll")));
    EXPECT_FALSE(fs::exists(TempFile("updateselector.dll.sig")));
}

TEST_F(CheckVersionSelectorTest, ABadlySignedPluginIsNotLoaded) {
    const std::string marker = (files / "plugin-was-loaded").string();
    // The chosen description is valid and newer than 2.0, so the signature alone makes this check
    // fail. The absent marker shows that the plug-in was refused before it was loaded, not after.
    const std::string chosen = files.Write("chosen.xml", CheckDescription("2.5")).string();
    if (!ServeSelector(chosen, false, marker)) {
        GTEST_SKIP() << "no C compiler to build the plug-in";
    }
    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, ERROR_ID);
    EXPECT_EQ(outcome.kind, ERROR_SERVER);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(TempFile("updateselector.dll")));
}

// Puts an updater package, its signature and the description that names them on the server.
class CheckVersionSelfUpdateTest : public CheckVersionTest {
  protected:
    void ServeSelfUpdate(const std::string& version, bool signPackage) {
        const std::string package = "updater package bytes";
        server->AddFile("self/kivora.zip", package);
        // An unsigned package still gets a signature file, one made over different bytes, so
        // verification runs and fails.
        server->AddFile("self/kivora.zip.sig",
                        signPackage ? key.Sign(package) : key.Sign("another package"));
        server->AddFile("self/SelfUpdate.xml",
                        "<SELFUPDATE><VERSION>" + version + "</VERSION><LOCATION>" +
                            server->Url("self/kivora.zip") + "</LOCATION></SELFUPDATE>");
        CSettings::Instance().SetSelfUpdate(server->Url("self/SelfUpdate.xml"));
    }
    // Counts the whole model. This equals the number of added updaters only because the
    // descriptions offered in these tests list no files of their own.
    static int AddedFiles() { return CUpdateFile::Instance().FileCount(); }
};

TEST_F(CheckVersionSelfUpdateTest, AnotherUpdaterVersionIsAddedToTheUpdate) {
    ServeSelfUpdate("9.9.9.9", true);
    // No file of its own: only the added updater makes the per-file check say yes.
    Offer(CheckDescription("1.0", "", true, true));
    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID);
    ASSERT_EQ(AddedFiles(), 1);
    const CFileData& added = *CUpdateFile::Instance().File(0);
    // The first action reads the copy in signed/, not the server's address, so what is installed
    // later is the file whose signature was verified and not a second download.
    ASSERT_EQ(added.actions.size(), 3u);
    const std::string signedCopy = TempFile("signed/kivora.zip");
    EXPECT_EQ(added.actions[0].sources, std::vector<std::string>{signedCopy});
    EXPECT_EQ(TempDir::Read(signedCopy), "updater package bytes");
    EXPECT_EQ(added.actions[0].destination, TempFile("kivora.zip"));
    EXPECT_EQ(CEventTable::Instance().Slot(EVENT_ONCLOSE).actions.size(), 1u);
    EXPECT_FALSE(fs::exists(TempFile("SelfUpdate.xml")));
}

TEST_F(CheckVersionSelfUpdateTest, AnUnverifiedPackageIsLeftOutAndTheCheckGoesOn) {
    ServeSelfUpdate("9.9.9.9", false);
    Offer(CheckDescription("1.0", "", true, true));
    LogCapture log;
    CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, ERROR_ID);
    // With nothing added and version 1.0 below 2.0, the check ends as an ordinary "no new
    // version". A self-update problem must not appear as ERROR_SERVER.
    EXPECT_EQ(outcome.kind, ERROR_NONEWVERSION);
    EXPECT_EQ(AddedFiles(), 0);
    EXPECT_TRUE(CEventTable::Instance().Slot(EVENT_ONCLOSE).actions.empty());
    EXPECT_FALSE(fs::exists(TempFile("signed/kivora.zip")));
    EXPECT_TRUE(log.Contains(
        "CCheckVersion: self-update skipped, the updater package's signature does not verify"));

    // A self-update description that cannot be fetched does not stop the check.
    ClearModel();
    CSettings::Instance().SetSelfUpdate(server->Url("self/missing.xml"));
    // Here the update version decides, and 2.1 is above 2.0, so the check completes although the
    // self-update description is missing.
    Offer(CheckDescription("2.1", "", true));
    outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID);
    EXPECT_EQ(AddedFiles(), 0);
}

TEST_F(CheckVersionSelfUpdateTest, WithoutASigningKeyNothingIsFetchedForTheSelfUpdate) {
    // An empty SELECTORKEY falls back to the key built into the program, so the test has a meaning
    // only in a build without one.
    if (*build::kDefaultSelectorKey != '\0') {
        GTEST_SKIP() << "this build has a default signing key";
    }
    ServeSelfUpdate("9.9.9.9", true);
    CSettings::Instance().SetKey("UPDATEINFO", "SELECTORKEY", "");
    Offer(CheckDescription("2.1", "", true));
    // The offered description is a local file, so a request logged after this point could only
    // belong to the self-update.
    const size_t before = server->AccessLog().size();
    const CheckOutcome outcome = CheckRunTask(owner);
    EXPECT_EQ(outcome.id, TASKCOMPLETE_ID);
    EXPECT_EQ(AddedFiles(), 0);
    const std::vector<std::string> requests = server->AccessLog();
    // The message is evaluated only if the comparison fails, so back() is not called on an empty
    // log when nothing was requested.
    EXPECT_EQ(requests.size(), before) << requests.back();
}

// With a description signing key, the descriptions the check reads are the
// vendor's: a local description and each redirection need their signature,
// and SelfUpdate.xml, signed too, must name the package's SHA-256.
class CheckVersionSignedTest : public CheckVersionSelfUpdateTest {
  protected:
    void SetUp() override {
        // The base goes first because it resets the settings, which would drop the description
        // key. One key signs descriptions and packages alike.
        CheckVersionSelfUpdateTest::SetUp();
        CSettings::Instance().SetKey("UPDATEINFO", "DESCRIPTIONKEY", key.PublicBase64());
        // Each test starts without versions accepted by an earlier one.
        fs::remove(CAcceptedVersions::FilePath());
    }
    // What a signed description must say about itself to be taken here.
    static std::string Terms() {
        // APPNAME has to match the name that SetUp() gives the application.
        return "<APPNAME>CheckApp</APPNAME><EXPIRES>2999-01-01T00:00:00Z</EXPIRES>";
    }
    void ServeSignedSelfUpdate(const std::string& locationAttributes, bool signDescription,
                               const std::string& version = "9.9.9.9") {
        // Lays down the package with a valid signature, then the description is replaced by one
        // with the wanted attributes. Differences between cases therefore come from the
        // description alone.
        ServeSelfUpdate(version, true);
        const std::string xml = "<SELFUPDATE><VERSION>" + version + "</VERSION><LOCATION" +
                                locationAttributes + ">" + server->Url("self/kivora.zip") +
                                "</LOCATION></SELFUPDATE>";
        server->AddFile("self/SelfUpdate.xml", xml);
        // Files stay on the server from one case to the next. A signature left there would turn
        // the unsigned case into one with a wrong signature, and another log line.
        fs::remove(server->DocRoot() + "/self/SelfUpdate.xml.sig");
        if (signDescription) {
            server->AddFile("self/SelfUpdate.xml.sig", key.Sign(xml));
        }
    }
    std::string OfferSigned(const std::string& bytes, const std::string& name = "UpdateInfo.xml") {
        const std::string path = Offer(bytes, name);
        // Signed after the write, since the signature covers the bytes of the file and is stored
        // beside it as path + ".sig".
        key.SignFile(path);
        return path;
    }
};

TEST_F(CheckVersionSignedTest, LocalDescriptionsAndRedirectionsMustBeSigned) {
    const std::string second =
        files.Write("second.xml", CheckDescription("2.2", "", false, false, Terms())).string();
    // The main description asks for 2.1 and 2.0 is installed, so it redirects to the second one
    // once its own signature is accepted. Each log line names the file that lacks its signature by
    // its original location, not by the temporary copy.
    struct Case {
        const char* what;
        bool signMain, signSecond;
        int64_t kind;  // of the one report; TASKCOMPLETE_ID stands for a new version
        std::string logLine;
    } cases[] = {
        {"unsigned local description", false, false, ERROR_SERVER,
         "UPDATEFILE SIGNATURE ERROR: missing signature: " + files.str() + "UpdateInfo.xml"},
        {"unsigned redirection", true, false, ERROR_SERVER,
         "UPDATEFILE SIGNATURE ERROR: missing signature: " + second},
        {"both signed", true, true, TASKCOMPLETE_ID, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearModel();
        // Signatures of an earlier case are removed first, or the unsigned cases would find one.
        fs::remove(second + ".sig");
        fs::remove(files.str() + "UpdateInfo.xml.sig");
        if (c.signSecond) {
            key.SignFile(second);
        }
        const std::string main =
            CheckDescription("2.1", CheckSequence("2.1", second), false, false, Terms());
        c.signMain ? OfferSigned(main) : Offer(main);
        LogCapture log;
        const CheckOutcome outcome = CheckRunTask(owner);
        EXPECT_EQ(outcome.reports, 1u);
        // A completed task is recognised by its message id, a failure by its error kind, so the
        // field to compare depends on the expected value.
        EXPECT_EQ(c.kind == TASKCOMPLETE_ID ? outcome.id : outcome.kind, c.kind);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.Contains(c.logLine));
        }
        EXPECT_FALSE(fs::exists(TempFile("updatefile.xml")));
        EXPECT_FALSE(fs::exists(TempFile("updatefile.xml.sig")));
    }
    // Holds the result of the last case, where both are signed: 2.2 comes from the second
    // description, while the main one says 2.1.
    EXPECT_EQ(CUpdateFile::Instance().version, "2.2");
}

TEST_F(CheckVersionSignedTest, ASelfUpdateNeedsASignedDescriptionThatNamesThePackageHash) {
    // These bytes must stay the same as the package text in ServeSelfUpdate(), or the named hash
    // would not fit the served package.
    const std::string packageHash = CFileDigest::Sha256(files.Write("p", "updater package bytes"));
    // The first case names the hash in upper case and still passes, and the action then carries it
    // in the form CFileDigest returns. The last one has the length of a SHA-256 but belongs to
    // other bytes. The package's own signature is valid throughout, so it alone is not enough
    // here.
    struct Case {
        const char* what;
        std::string attributes;
        bool signDescription;
        std::string skipped;  // the log line; empty: prepared
    } cases[] = {
        {"signed, hash named", " sha256=\"" + TextCodec::ToUpper(packageHash) + "\"", true, ""},
        {"unsigned", " sha256=\"" + packageHash + "\"", false,
         "UPDATEFILE SIGNATURE ERROR: missing signature: " + server->Url("self/SelfUpdate.xml")},
        {"no hash", "", true,
         "CCheckVersion: self-update skipped, the signed self-update description names no sha256"},
        {"another hash", " sha256=\"" + std::string(64, '0') + "\"", true,
         "CCheckVersion: self-update skipped, the updater package does not have the SHA-256 its "
         "description names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearModel();
        ServeSignedSelfUpdate(c.attributes, c.signDescription);
        // Version 2.1 is new by itself, so the check completes whether or not an updater is added.
        OfferSigned(CheckDescription("2.1", "", true, false, Terms()));
        LogCapture log;
        const CheckOutcome outcome = CheckRunTask(owner);
        EXPECT_EQ(outcome.id, TASKCOMPLETE_ID) << "the self-update never stops the check";
        if (c.skipped.empty()) {
            ASSERT_EQ(AddedFiles(), 1);
            EXPECT_EQ(CUpdateFile::Instance().File(0)->actions.at(0).sha256, packageHash);
        } else {
            EXPECT_EQ(AddedFiles(), 0);
            EXPECT_TRUE(log.Contains(c.skipped));
        }
    }
}

// A signed self-update only ever moves the updater forward: past the
// running updater's version (this test program has none: 0.0.0.0) and not
// below the last updater a signed self-update prepared.
TEST_F(CheckVersionSignedTest, ASignedSelfUpdateNeverGoesBack) {
    const std::string hash =
        " sha256=\"" + CFileDigest::Sha256(files.Write("p", "updater package bytes")) + "\"";
    struct Case {
        const char* version;
        std::string skipped;  // the log line; empty: prepared
    } cases[] = {
        {"0.0.0.0",
         "CCheckVersion: self-update skipped, version 0.0.0.0 is not higher than the running "
         "updater's 0.0.0.0"},
        {"2.0.0.0", ""},
        {"1.0.0.0",
         "CCheckVersion: self-update skipped, version 1.0.0.0 is older than the last accepted "
         "updater version 2.0.0.0"},
        {"2.0.0.1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Clears the parsed model only. The record of accepted versions is kept, and the third
        // case depends on it.
        ClearModel();
        ServeSignedSelfUpdate(hash, true, c.version);
        OfferSigned(CheckDescription("2.1", "", true, false, Terms()));
        LogCapture log;
        EXPECT_EQ(CheckRunTask(owner).id, TASKCOMPLETE_ID);
        EXPECT_EQ(AddedFiles(), c.skipped.empty() ? 1 : 0);
        if (!c.skipped.empty()) {
            EXPECT_TRUE(log.Contains(c.skipped));
        }
    }
    EXPECT_EQ(CAcceptedVersions::HighestUpdater(), "2.0.0.1");
}

}  // namespace
}  // namespace kivora::test
