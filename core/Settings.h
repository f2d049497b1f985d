// CSettings: the updater's own INI configuration, read once at start-up and
// then overridden by the command line. One process-wide instance.
//
// Load() reads every key with its default and conversion (path variables
// expanded, paths made absolute, colours, rectangles, booleans, the version
// of a named file). Passwords stored protected by this program (see
// platform/ProtectedData.h) are unprotected on reading; a password without the
// protection marker is used as written. Every password that enters this
// object is handed to CLog, which masks it in every line.
//
// The writers change single keys of a settings file and keep every other line
// of it; a file that cannot be written keeps its old content whole.
//
// Threads: Load() and the setters run on the main thread during start-up (and
// on dialog threads while no update runs); the getters may be called from any
// thread afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kivora {

// A colour as the system stores it: red in the low byte, then green, then blue.
using Colour = uint32_t;
inline constexpr Colour MakeColour(int r, int g, int b) {
    return static_cast<Colour>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const Rect&) const = default;
};

class CSettings {
  public:
    static CSettings& Instance();

    // Reads every key in order; a missing file, section or key gives defaults.
    // Expansion uses CPathResolver as it stands (at start-up its per-run
    // folders are still empty) and %approot% as read so far.
    void Load(const std::string& path);
    const std::string& FilePath() const { return filePath_; }
    void SetFilePath(const std::string& path) { filePath_ = path; }

    // Writes PROXY/TYPE, HTTP, FTP and AUTOCONFIGURL; an empty path means the
    // file this object holds. Returns false when the file cannot be written.
    bool WriteProxySettings(const std::string& path = {}) const;
    // Writes PROXY/username and PROXY/password (the password protected for
    // the current user, never in clear); an empty path means
    // "KivoraUpdate.ini" in the updater folder. The fields stay as they are:
    // credentials typed during a run live in the transfer layer. False when
    // the file cannot be written or the password cannot be protected.
    static bool WriteProxyCredentials(const std::string& userName, const std::string& password,
                                      const std::string& path = {});
    // UPDATER/language and APPLICATION/version into `path`; an empty path
    // means the settings file in use (CRunInfo). The fields stay as they are.
    static bool WriteLanguage(const std::string& language, const std::string& path = {});
    static bool WriteAppVersion(const std::string& version, const std::string& path = {});

    // Conversions of the settings texts, shared with the writers and tests.
    // C-library text-to-integer conversion that saturates instead of
    // overflowing.
    static int ToInt(const std::string& text);
    // "R175,G175,B255": each component after its letter; a missing letter
    // gives 255.
    static Colour ParseColour(const std::string& text);
    // "left,top,right,bottom"; missing pieces give 0.
    static Rect ParseRect(const std::string& text);
    // "http..." or "www..." (case-sensitive) or any "scheme://" location.
    static bool LooksLikeWebAddress(const std::string& text);

    // Section UPDATER.
    const std::string& Language() const { return language_; }
    void SetLanguage(const std::string& v) { language_ = v; }
    const std::string& RunMode() const { return runMode_; }
    void SetRunMode(const std::string& v) { runMode_ = v; }
    const std::string& LogoSmall() const { return logoSmall_; }
    const std::string& LogoLarge() const { return logoLarge_; }
    const std::string& Icon() const { return icon_; }
    bool CustomNotify() const { return customNotify_; }
    const std::string& SelfUpdate() const { return selfUpdate_; }
    void SetSelfUpdate(const std::string& v) { selfUpdate_ = v; }
    Colour LinkColorLink() const { return linkColorLink_; }
    Colour LinkColorHover() const { return linkColorHover_; }
    // LINKCOLORLINK was in the file: the vendor's colour is used as given,
    // the default is adjusted to the window's background.
    bool LinkColorLinkGiven() const { return linkColorLinkGiven_; }

    // Section UPDATEINFO.
    const std::string& UpdateUrl() const { return updateUrl_; }
    void SetUpdateUrl(const std::string& v) { updateUrl_ = v; }
    const std::string& UpdateSelector() const { return updateSelector_; }
    void SetUpdateSelector(const std::string& v) { updateSelector_ = v; }
    int ServerTimeout() const { return serverTimeout_; }
    void SetServerTimeout(int v) { serverTimeout_ = v; }
    // AES-128 key of encrypted descriptions (16 ASCII characters); defaults
    // to the build's key.
    const std::string& DescriptionKey() const { return descriptionKey_; }
    void SetDescriptionKey(const std::string& v) { descriptionKey_ = v; }
    // Public key (PEM or base64 raw Ed25519) that update-selector plug-ins
    // must be signed with; empty means the build default.
    const std::string& SelectorKey() const { return selectorKey_; }
    void SetSelectorKey(const std::string& v) { selectorKey_ = v; }
    // Public keys (the SELECTORKEY forms; two separated by ";" while keys
    // change) that update descriptions must be signed with; empty means the
    // build default, and with neither no signature is asked for.
    const std::string& DescriptionSigningKey() const { return descriptionSigningKey_; }
    void SetDescriptionSigningKey(const std::string& v) { descriptionSigningKey_ = v; }
    // How many distinct description keys must have signed a description.
    int DescriptionKeyThreshold() const { return descriptionKeyThreshold_; }
    void SetDescriptionKeyThreshold(int v) { descriptionKeyThreshold_ = v; }

    // Section APPLICATION.
    const std::string& AppName() const { return appName_; }
    void SetAppName(const std::string& v) { appName_ = v; }
    const std::string& AppLocation() const { return appLocation_; }
    void SetAppLocation(const std::string& v) { appLocation_ = v; }
    const std::string& AppRoot() const { return appRoot_; }
    void SetAppRoot(const std::string& v) { appRoot_ = v; }
    const std::string& AppVersion() const { return appVersion_; }
    void SetAppVersion(const std::string& v) {
        appVersion_ = v;
        appVersionFile_.clear();
    }
    // The absolute path of the file whose version APPLICATION/VERSION was read
    // from, or empty when VERSION named no existing file (or was overridden).
    const std::string& AppVersionFile() const { return appVersionFile_; }

    // Section CONNECTION.
    bool CheckConnection() const { return checkConnection_; }
    void SetCheckConnection(bool v) { checkConnection_ = v; }
    const std::string& FtpUserName() const { return ftpUserName_; }
    void SetFtpUserName(const std::string& v) { ftpUserName_ = v; }
    const std::string& FtpPassword() const { return ftpPassword_; }
    void SetFtpPassword(const std::string& v);
    const std::string& HttpUserName() const { return httpUserName_; }
    void SetHttpUserName(const std::string& v) { httpUserName_ = v; }
    const std::string& HttpPassword() const { return httpPassword_; }
    void SetHttpPassword(const std::string& v);
    // Bytes a download may reach when its server announces no size
    // (CONNECTION/MAXDOWNLOADSIZE, default 16 GiB).
    int64_t MaxDownloadSize() const { return maxDownloadSize_; }
    void SetMaxDownloadSize(int64_t v) { maxDownloadSize_ = v; }
    // A transfer that moves fewer than LowSpeedBytes() bytes in
    // LowSpeedSeconds() seconds ends (CONNECTION/LOWSPEEDBYTES, default
    // 1024, and LOWSPEEDSECONDS, default 60; 0 seconds: no limit).
    int LowSpeedBytes() const { return lowSpeedBytes_; }
    int LowSpeedSeconds() const { return lowSpeedSeconds_; }
    void SetLowSpeed(int bytes, int seconds) {
        lowSpeedBytes_ = bytes;
        lowSpeedSeconds_ = seconds;
    }
    // The two connection-test targets and their TCP port (CONNECTION/TESTHOST1,
    // TESTHOST2, TESTPORT).
    const std::string& TestHost1() const { return testHost1_; }
    const std::string& TestHost2() const { return testHost2_; }
    int TestPort() const { return testPort_; }
    void SetTestHosts(const std::string& h1, const std::string& h2, int port) {
        testHost1_ = h1;
        testHost2_ = h2;
        testPort_ = port;
    }

    // Section PROXY.
    const std::string& ProxyUserName() const { return proxyUserName_; }
    void SetProxyUserName(const std::string& v) { proxyUserName_ = v; }
    const std::string& ProxyPassword() const { return proxyPassword_; }
    void SetProxyPassword(const std::string& v);
    const std::string& ProxyType() const { return proxyType_; }
    void SetProxyType(const std::string& v) { proxyType_ = v; }
    const std::string& ProxyHttp() const { return proxyHttp_; }
    void SetProxyHttp(const std::string& v) { proxyHttp_ = v; }
    const std::string& ProxyFtp() const { return proxyFtp_; }
    void SetProxyFtp(const std::string& v) { proxyFtp_ = v; }
    const std::string& ProxyAutoConfigUrl() const { return proxyAutoConfigUrl_; }
    void SetProxyAutoConfigUrl(const std::string& v) { proxyAutoConfigUrl_ = v; }

    // Section NOTIFY.
    const std::string& NotifySkin() const { return notifySkin_; }
    Colour NotifyTitleColor() const { return notifyTitleColor_; }
    const Rect& NotifyTitleRect() const { return notifyTitleRect_; }
    const Rect& NotifyDescriptionRect() const { return notifyDescriptionRect_; }
    const Rect& NotifyCloseRect() const { return notifyCloseRect_; }
    const std::string& NotifyTitleFontFace() const { return notifyTitleFontFace_; }
    int NotifyTitleFontSize() const { return notifyTitleFontSize_; }
    const std::string& NotifyTitleFontStyle() const { return notifyTitleFontStyle_; }
    int NotifySpeedFadeIn() const { return notifySpeedFadeIn_; }
    int NotifySpeedFadeOut() const { return notifySpeedFadeOut_; }
    int NotifyShowTime() const { return notifyShowTime_; }
    int NotifyTransparency() const { return notifyTransparency_; }
    Colour NotifyTransparentColor() const { return notifyTransparentColor_; }

    // Puts every field back to its default (tests reuse the one instance).
    void Reset();

  private:
    enum class Conversion;
    struct Key;

    CSettings();
    static std::span<const Key> Keys();
    void Apply(const Key& key, const std::string& text, bool fromFile);
    void LoadVersion(const std::string& expanded);

    std::string filePath_;
    std::string language_;
    std::string runMode_;
    std::string logoSmall_;
    std::string logoLarge_;
    std::string icon_;
    bool customNotify_ = false;
    std::string selfUpdate_;
    Colour linkColorLink_ = 0;
    Colour linkColorHover_ = 0;
    bool linkColorLinkGiven_ = false;
    std::string updateUrl_;
    std::string updateSelector_;
    int serverTimeout_ = 5000;
    std::string descriptionKey_;
    std::string selectorKey_;
    std::string descriptionSigningKey_;
    int descriptionKeyThreshold_ = 1;
    std::string appName_;
    std::string appLocation_;
    std::string appRoot_;
    std::string appVersion_;
    std::string appVersionFile_;
    bool checkConnection_ = false;
    int64_t maxDownloadSize_ = int64_t{16} << 30;
    int lowSpeedBytes_ = 1024;
    int lowSpeedSeconds_ = 60;
    std::string ftpUserName_;
    std::string ftpPassword_;
    std::string httpUserName_;
    std::string httpPassword_;
    std::string testHost1_;
    std::string testHost2_;
    int testPort_ = 80;
    std::string proxyUserName_;
    std::string proxyPassword_;
    std::string proxyType_;
    std::string proxyHttp_;
    std::string proxyFtp_;
    std::string proxyAutoConfigUrl_;
    std::string notifySkin_;
    Colour notifyTitleColor_ = 0;
    Rect notifyTitleRect_;
    Rect notifyDescriptionRect_;
    Rect notifyCloseRect_;
    std::string notifyTitleFontFace_;
    int notifyTitleFontSize_ = 12;
    std::string notifyTitleFontStyle_;
    int notifySpeedFadeIn_ = 10;
    int notifySpeedFadeOut_ = 10;
    int notifyShowTime_ = 30;
    int notifyTransparency_ = 200;
    Colour notifyTransparentColor_ = 0;
};

}  // namespace kivora
