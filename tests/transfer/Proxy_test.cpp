// Proxy resolution and transfers through tinyproxy with basic authentication.
#include <gtest/gtest.h>

#include <atomic>

#include "core/DialogService.h"
#include "core/RunInfo.h"
#include "tests/support/LoopbackNginx.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/transfer/TransferTestKit.h"
#include "transfer/HttpFileObject.h"
#include "transfer/ProxyInfo.h"

namespace kivora::test {
namespace {

// Answers the credentials dialog with fixed values (or cancels) and counts.
class ScriptedDialogs : public DialogService {
  public:
    ScriptedDialogs(bool answer, Credentials typed) : answer_(answer), typed_(std::move(typed)) {}
    void ShowError(const ErrorDialogText&) override {}
    void ShowWarning(const MessageText&) override {}
    void ShowInformation(const MessageText&) override {}
    Confirmation AskConfirmation(const ConfirmationText&) override { return Confirmation::kYes; }
    bool AskCredentials(const std::string&, Credentials& credentials) override {
        ++asked;
        if (answer_) {
            credentials = typed_;
        }
        return answer_;
    }
    std::atomic<int> asked{0};

  private:
    bool answer_;
    Credentials typed_;
};

TEST(ProxyInfoTest, ModesGiveTheirAnswers) {
    CProxyInfo& info = CProxyInfo::Instance();
    info.SetProxies("httpproxy:8080", "ftpproxy:2121");
    struct Case {
        int mode;
        const char* url;
        int accessType;
        const char* proxy;
    } cases[] = {
        {CProxyInfo::kDirectConnection, "http://127.0.0.1/a", ProxyAnswer::kDirect, ""},
        {CProxyInfo::kManual, "http://127.0.0.1/a", ProxyAnswer::kNamedProxy, "httpproxy:8080"},
        {CProxyInfo::kManual, "https://127.0.0.1/a", ProxyAnswer::kNamedProxy, "httpproxy:8080"},
        {CProxyInfo::kManual, "FTP://127.0.0.1/a", ProxyAnswer::kNamedProxy, "ftpproxy:2121"},
    };
    for (const Case& c : cases) {
        info.SetProxyMode(c.mode);
        ProxyAnswer answer;
        EXPECT_TRUE(info.GetProxyForUrl(c.url, answer));
        EXPECT_EQ(answer.accessType, c.accessType) << c.url;
        EXPECT_EQ(answer.proxy, c.proxy) << c.url;
        EXPECT_EQ(answer.bypass, "") << c.url;
    }
    info.SetProxies("httpproxy:8080", "");
    ProxyAnswer answer;
    info.GetProxyForUrl("ftp://127.0.0.1/a", answer);
    EXPECT_EQ(answer.accessType, ProxyAnswer::kDirect) << "no FTP proxy configured";

    struct Name {
        const char* text;
        int mode;
    } names[] = {{"directconnection", 0}, {"AutoDetect", 1}, {"manual", 2},
                 {"autoconfigurl", 3},    {"", 1},           {"bogus", 1}};
    for (const Name& n : names) {
        EXPECT_EQ(CProxyInfo::ModeFromName(n.text), n.mode) << n.text;
    }
    EXPECT_EQ(CProxyInfo::Masked("http://user:secret@proxy:3128"), "http://***@proxy:3128");
    EXPECT_EQ(CProxyInfo::Masked("proxy:3128"), "proxy:3128");
}

TEST(ProxyInfoTest, SystemAnswerComesFromTheEnvironmentThroughLibproxy) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);  // whatever the machine has set
    }
    CProxyInfo& info = CProxyInfo::Instance();
    for (int mode : {CProxyInfo::kAutoDetect, CProxyInfo::kAutoConfigUrl}) {
        info.SetProxyMode(mode);
        setenv("http_proxy", "http://127.0.0.1:3128", 1);
        ProxyAnswer answer;
        info.GetProxyForUrl("http://127.0.0.1:9/a", answer);
        EXPECT_EQ(answer.accessType, ProxyAnswer::kNamedProxy);
        EXPECT_EQ(answer.proxy, "http://127.0.0.1:3128");
        unsetenv("http_proxy");
        info.GetProxyForUrl("http://127.0.0.1:9/a", answer);
        EXPECT_EQ(answer.accessType, ProxyAnswer::kDirect);
    }
}

class ProxyTransferTest : public ProxiedTransferTest {
  protected:
    void SetUp() override {
        ProxiedTransferTest::SetUp();
        web->AddFile("via-proxy.bin", bytes);
    }
    void TearDown() override {
        DialogService::Install(nullptr);
        ProxiedTransferTest::TearDown();
    }
    std::shared_ptr<ScriptedDialogs> InstallDialogs(bool answer, Credentials typed = {}) {
        auto dialogs = std::make_shared<ScriptedDialogs>(answer, std::move(typed));
        DialogService::Install(dialogs);
        return dialogs;
    }
    CHttpFileObject& http() { return internet().Http(); }

    const std::string bytes = PatternBytes(200000, 4);
};

TEST_F(ProxyTransferTest, StoredCredentialsAnswerThe407) {
    CSettings::Instance().SetKey("PROXY", "USERNAME", LoopbackProxy::kUser);
    CSettings::Instance().SetKey("PROXY", "PASSWORD", LoopbackProxy::kPassword);
    ApplySettings();
    auto dialogs = InstallDialogs(false);
    LogCapture log;
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), 200000);
    EXPECT_EQ(http().SendCount(), 2) << "the first send meets the 407";
    EXPECT_EQ(dialogs->asked, 0);
    const std::string path = (local / "p.bin").string();
    Outcome outcome = Fetch(http(), web->Url("via-proxy.bin"), path);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    EXPECT_NE(proxy->Log().find("via-proxy.bin"), std::string::npos) << proxy->Log();

    // HTTPS goes through the proxy's tunnel, with the certificate still checked.
    setenv("CURL_CA_BUNDLE", web->CaFile().c_str(), 1);
    outcome = Fetch(http(), web->HttpsUrl("via-proxy.bin"), path);
    EXPECT_EQ(outcome.steps, 1u);
    EXPECT_TRUE(TempDir::Read(path) == bytes);
    EXPECT_TRUE(log.Contains("PROXY_INFO: connection type => 3"));
    EXPECT_TRUE(log.Contains("PROXY_INFO: proxy server => " + proxy->Address()));
    EXPECT_TRUE(log.Contains("PROXY_INFO: bypass list => "));
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find(LoopbackProxy::kPassword), std::string::npos) << line;
    }
}

TEST_F(ProxyTransferTest, HiddenModeWithoutCredentialsAsksNobody) {
    auto dialogs = InstallDialogs(true, {LoopbackProxy::kUser, LoopbackProxy::kPassword, false});
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), -1);
    EXPECT_EQ(http().Status(), 407);
    EXPECT_EQ(http().SendCount(), 1);
    EXPECT_EQ(dialogs->asked, 0);
    Outcome outcome = Fetch(http(), web->Url("via-proxy.bin"), (local / "p.bin").string());
    EXPECT_TRUE(outcome.opened) << "the open succeeds; the copy fails";
    EXPECT_EQ(outcome.errors, 1u);
    EXPECT_EQ(outcome.steps, 0u);
}

TEST_F(ProxyTransferTest, AHiddenWindowAsksNobodyWhateverTheConfiguredMode) {
    CSettings::Instance().SetRunMode("full");
    ApplySettings();
    CRunInfo::Instance().SetWindowMode("hidden");
    auto dialogs = InstallDialogs(true, {LoopbackProxy::kUser, LoopbackProxy::kPassword, false});
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), -1);
    EXPECT_EQ(dialogs->asked, 0);
    CRunInfo::Instance().SetWindowMode("");
}

TEST_F(ProxyTransferTest, OtherModesAskTheUserForCredentials) {
    CSettings::Instance().SetRunMode("silent");
    ApplySettings();
    auto dialogs = InstallDialogs(true, {LoopbackProxy::kUser, LoopbackProxy::kPassword, false});
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), 200000);
    EXPECT_EQ(dialogs->asked, 1);
    EXPECT_EQ(CInternet::Instance().ProxyCredentials().userName, LoopbackProxy::kUser);
    EXPECT_EQ(CSettings::Instance().ProxyUserName(), "") << "the settings stay as read";
    // Now stored: the next open needs no dialog.
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), 200000);
    EXPECT_EQ(dialogs->asked, 1);
}

TEST_F(ProxyTransferTest, CancelledDialogEndsTheSendLoop) {
    CSettings::Instance().SetRunMode("full");
    ApplySettings();
    auto dialogs = InstallDialogs(false);
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("via-proxy.bin")), -1);
    EXPECT_EQ(dialogs->asked, 1);
    EXPECT_EQ(http().SendCount(), 1);
    EXPECT_EQ(http().Status(), 407);
}

TEST_F(ProxyTransferTest, DirectModeIgnoresProxyVariables) {
    CSettings::Instance().SetProxyType("directconnection");
    ApplySettings();
    web->AddFile("direct.bin", "direct");
    setenv("http_proxy", ("http://" + proxy->Address()).c_str(), 1);
    EXPECT_EQ(internet().GetRemoteFileSize(web->Url("direct.bin")), 6);
    unsetenv("http_proxy");
    EXPECT_EQ(proxy->Log().find("direct.bin"), std::string::npos);
}

}  // namespace
}  // namespace kivora::test
