// CSettings: the updater's own INI configuration, read once at start-up and
// then overridden by the command line.
//
// Instance() is the process's own settings, which start-up fills. It stays
// for start-up, the windows and the language table's first load; the
// engine, its tasks and the transfer set-up get the run's settings through
// RunState (description/RunState.h) and never call Instance() (the layer
// check refuses it there).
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
#include <variant>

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

// One struct per section of the settings file. The key table in
// Settings.cpp fills them and holds each key's default; a struct made on
// its own carries the same defaults.

// Section UPDATER.
struct UpdaterSettings {
    std::string language;  // lower case
    std::string runMode = "full";
    std::string logoSmall;
    std::string logoLarge;
    std::string icon;
    bool customNotify = false;
    std::string selfUpdate;
    Colour linkColorLink = MakeColour(175, 175, 255);
    Colour linkColorHover = MakeColour(0, 0, 255);
    // LINKCOLORLINK was in the file: the vendor's colour is used as given,
    // the default is adjusted to the window's background.
    bool linkColorLinkGiven = false;
};

// Section UPDATEINFO.
struct UpdateInfoSettings {
    std::string url;
    std::string selector;
    int serverTimeout = 5000;
    std::string key;                  // KEY: AES-128 key of encrypted descriptions
    std::string selectorKey;          // SELECTORKEY: public key of selector plug-ins
    std::string descriptionKey;       // DESCRIPTIONKEY: public keys of signed descriptions
    int descriptionKeyThreshold = 1;  // DESCRIPTIONKEYTHRESHOLD
};

// Section APPLICATION.
struct ApplicationSettings {
    std::string name = "Unknown app";
    std::string location;
    std::string root;
    std::string version = "0.0.0.0";
    // The file VERSION named and the version was read from; empty otherwise.
    std::string versionFile;
};

// Section CONNECTION.
struct ConnectionSettings {
    bool checkConnection = false;
    std::string testHost1 = "www.debian.org";
    std::string testHost2 = "www.kernel.org";
    int testPort = 80;
    std::string ftpUserName;
    std::string ftpPassword;
    std::string httpUserName;
    std::string httpPassword;
    int64_t maxDownloadSize = int64_t{16} << 30;
    int lowSpeedBytes = 1024;
    int lowSpeedSeconds = 60;
};

// Section PROXY.
struct ProxySettings {
    std::string userName;
    std::string password;
    std::string type;  // lower case; empty means autodetect
    std::string http;
    std::string ftp;
    std::string autoConfigUrl;
};

// Section NOTIFY.
struct NotifySettings {
    std::string skin;
    Colour titleColor = MakeColour(255, 255, 255);
    Rect titleRect;
    Rect descriptionRect;
    Rect closeRect;
    std::string titleFontFace = "Verdana";
    int titleFontSize = 12;
    std::string titleFontStyle;
    int speedFadeIn = 10;
    int speedFadeOut = 10;
    int showTime = 30;
    int transparency = 200;
    Colour transparentColor = MakeColour(255, 0, 255);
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
    const UpdaterSettings& Updater() const { return updater_; }
    const std::string& Language() const { return updater_.language; }
    void SetLanguage(const std::string& v) { updater_.language = v; }
    const std::string& RunMode() const { return updater_.runMode; }
    void SetRunMode(const std::string& v) { updater_.runMode = v; }
    const std::string& LogoSmall() const { return updater_.logoSmall; }
    const std::string& LogoLarge() const { return updater_.logoLarge; }
    const std::string& Icon() const { return updater_.icon; }
    bool CustomNotify() const { return updater_.customNotify; }
    const std::string& SelfUpdate() const { return updater_.selfUpdate; }
    void SetSelfUpdate(const std::string& v) { updater_.selfUpdate = v; }
    Colour LinkColorLink() const { return updater_.linkColorLink; }
    Colour LinkColorHover() const { return updater_.linkColorHover; }
    // LINKCOLORLINK was in the file: the vendor's colour is used as given,
    // the default is adjusted to the window's background.
    bool LinkColorLinkGiven() const { return updater_.linkColorLinkGiven; }

    // Section UPDATEINFO.
    const UpdateInfoSettings& UpdateInfo() const { return updateInfo_; }
    const std::string& UpdateUrl() const { return updateInfo_.url; }
    void SetUpdateUrl(const std::string& v) { updateInfo_.url = v; }
    const std::string& UpdateSelector() const { return updateInfo_.selector; }
    void SetUpdateSelector(const std::string& v) { updateInfo_.selector = v; }
    int ServerTimeout() const { return updateInfo_.serverTimeout; }
    void SetServerTimeout(int v) { updateInfo_.serverTimeout = v; }
    // AES-128 key of encrypted descriptions (16 ASCII characters); defaults
    // to the build's key.
    const std::string& DescriptionKey() const { return updateInfo_.key; }
    // Public key (PEM or base64 raw Ed25519) that update-selector plug-ins
    // must be signed with; empty means the build default.
    const std::string& SelectorKey() const { return updateInfo_.selectorKey; }
    // Public keys (the SELECTORKEY forms; two separated by ";" while keys
    // change) that update descriptions must be signed with; empty means the
    // build default, and with neither no signature is asked for.
    const std::string& DescriptionSigningKey() const { return updateInfo_.descriptionKey; }
    // How many distinct description keys must have signed a description.
    int DescriptionKeyThreshold() const { return updateInfo_.descriptionKeyThreshold; }

    // Section APPLICATION.
    const ApplicationSettings& Application() const { return application_; }
    const std::string& AppName() const { return application_.name; }
    void SetAppName(const std::string& v) { application_.name = v; }
    const std::string& AppLocation() const { return application_.location; }
    void SetAppLocation(const std::string& v) { application_.location = v; }
    const std::string& AppRoot() const { return application_.root; }
    void SetAppRoot(const std::string& v) { application_.root = v; }
    const std::string& AppVersion() const { return application_.version; }
    void SetAppVersion(const std::string& v) {
        application_.version = v;
        application_.versionFile.clear();
    }
    // The absolute path of the file whose version APPLICATION/VERSION was read
    // from, or empty when VERSION named no existing file (or was overridden).
    const std::string& AppVersionFile() const { return application_.versionFile; }

    // Section CONNECTION.
    const ConnectionSettings& Connection() const { return connection_; }
    bool CheckConnection() const { return connection_.checkConnection; }
    void SetCheckConnection(bool v) { connection_.checkConnection = v; }
    const std::string& FtpUserName() const { return connection_.ftpUserName; }
    void SetFtpUserName(const std::string& v) { connection_.ftpUserName = v; }
    const std::string& FtpPassword() const { return connection_.ftpPassword; }
    void SetFtpPassword(const std::string& v);
    const std::string& HttpUserName() const { return connection_.httpUserName; }
    void SetHttpUserName(const std::string& v) { connection_.httpUserName = v; }
    const std::string& HttpPassword() const { return connection_.httpPassword; }
    void SetHttpPassword(const std::string& v);
    // Bytes a download may reach when its server announces no size
    // (CONNECTION/MAXDOWNLOADSIZE, default 16 GiB).
    int64_t MaxDownloadSize() const { return connection_.maxDownloadSize; }
    // A transfer that moves fewer than LowSpeedBytes() bytes in
    // LowSpeedSeconds() seconds ends (CONNECTION/LOWSPEEDBYTES, default
    // 1024, and LOWSPEEDSECONDS, default 60; 0 seconds: no limit).
    int LowSpeedBytes() const { return connection_.lowSpeedBytes; }
    int LowSpeedSeconds() const { return connection_.lowSpeedSeconds; }
    // The two connection-test targets and their TCP port (CONNECTION/TESTHOST1,
    // TESTHOST2, TESTPORT).
    const std::string& TestHost1() const { return connection_.testHost1; }
    const std::string& TestHost2() const { return connection_.testHost2; }
    int TestPort() const { return connection_.testPort; }

    // Section PROXY.
    const ProxySettings& Proxy() const { return proxy_; }
    const std::string& ProxyUserName() const { return proxy_.userName; }
    const std::string& ProxyPassword() const { return proxy_.password; }
    const std::string& ProxyType() const { return proxy_.type; }
    void SetProxyType(const std::string& v) { proxy_.type = v; }
    const std::string& ProxyHttp() const { return proxy_.http; }
    void SetProxyHttp(const std::string& v) { proxy_.http = v; }
    const std::string& ProxyFtp() const { return proxy_.ftp; }
    void SetProxyFtp(const std::string& v) { proxy_.ftp = v; }
    const std::string& ProxyAutoConfigUrl() const { return proxy_.autoConfigUrl; }
    void SetProxyAutoConfigUrl(const std::string& v) { proxy_.autoConfigUrl = v; }

    // Section NOTIFY.
    const NotifySettings& Notify() const { return notify_; }
    const std::string& NotifySkin() const { return notify_.skin; }
    Colour NotifyTitleColor() const { return notify_.titleColor; }
    const Rect& NotifyTitleRect() const { return notify_.titleRect; }
    const Rect& NotifyDescriptionRect() const { return notify_.descriptionRect; }
    const Rect& NotifyCloseRect() const { return notify_.closeRect; }
    const std::string& NotifyTitleFontFace() const { return notify_.titleFontFace; }
    int NotifyTitleFontSize() const { return notify_.titleFontSize; }
    const std::string& NotifyTitleFontStyle() const { return notify_.titleFontStyle; }
    int NotifySpeedFadeIn() const { return notify_.speedFadeIn; }
    int NotifySpeedFadeOut() const { return notify_.speedFadeOut; }
    int NotifyShowTime() const { return notify_.showTime; }
    int NotifyTransparency() const { return notify_.transparency; }
    Colour NotifyTransparentColor() const { return notify_.transparentColor; }

    // Sets one key by its section and name as if the settings file held
    // `text` there (same conversion, path variables expanded); false for a
    // key that does not exist. Tests set what a vendor's file would.
    bool SetKey(const std::string& section, const std::string& name, const std::string& text);

    // Puts every field back to its default (tests reuse the one instance).
    void Reset();

  private:
    enum class Conversion;
    struct Key;
    using FieldRef = std::variant<std::string*, bool*, int*, Colour*, Rect*, int64_t*>;
    // The field `Member` of the section `Section` of `settings`, for the key
    // table.
    template <auto Section, auto Member>
    static FieldRef Field(CSettings& settings) {
        return &(settings.*Section.*Member);
    }

    CSettings();
    static std::span<const Key> Keys();
    void Apply(const Key& key, const std::string& text, bool fromFile);
    void LoadVersion(const std::string& expanded);

    std::string filePath_;
    UpdaterSettings updater_;
    UpdateInfoSettings updateInfo_;
    ApplicationSettings application_;
    ConnectionSettings connection_;
    ProxySettings proxy_;
    NotifySettings notify_;
};

}  // namespace kivora
