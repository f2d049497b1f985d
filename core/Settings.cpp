#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include "BuildConfig.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "platform/ProtectedData.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr const char* kDefaultSettingsName = "KivoraUpdate.ini";

// One key as the profile functions give it: the value, else the default, both
// through the 260-character buffer.
std::string Read(const IniFile& ini, const char* section, const char* key,
                 const char* defaultValue = "") {
    std::optional<std::string> value = ini.Get(section, key);
    return value ? *value : IniFile::CutToBuffer(defaultValue);
}

bool ReadBool(const IniFile& ini, const char* section, const char* key, const char* defaultValue) {
    return TextCodec::ToLower(Read(ini, section, key, defaultValue)) == "true";
}

// A password stored protected is unprotected; one that no longer unprotects
// (another user's key, a changed text) is dropped rather than used as written.
std::string ReadPassword(const IniFile& ini, const char* section, const char* key) {
    std::string value = Read(ini, section, key);
    if (!ProtectedData::IsProtected(value)) {
        return value;
    }
    return ProtectedData::Unprotect(value).value_or(std::string());
}

std::string MakeAbsolute(const std::string& path) {
    return path.empty() ? path : CPathResolver::FullPath(path);
}

std::string AbsoluteUnlessWeb(const std::string& location) {
    return CSettings::LooksLikeWebAddress(location) ? location : MakeAbsolute(location);
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

CSettings& CSettings::Instance() {
    static CSettings instance;
    return instance;
}

CSettings::CSettings() {
    Reset();
}

void CSettings::Reset() {
    std::string path = filePath_;
    language_.clear();
    runMode_ = "full";
    logoSmall_.clear();
    logoLarge_.clear();
    icon_.clear();
    customNotify_ = false;
    selfUpdate_.clear();
    linkColorLink_ = MakeColour(175, 175, 255);
    linkColorHover_ = MakeColour(0, 0, 255);
    updateUrl_.clear();
    updateSelector_.clear();
    serverTimeout_ = 5000;
    descriptionKey_ = build::kDefaultDescriptionKey;
    selectorKey_.clear();
    appName_ = "Unknown app";
    appLocation_.clear();
    appRoot_.clear();
    appVersion_ = "0.0.0.0";
    appVersionFile_.clear();
    checkConnection_ = false;
    ftpUserName_.clear();
    ftpPassword_.clear();
    httpUserName_.clear();
    httpPassword_.clear();
    testHost1_ = "www.debian.org";
    testHost2_ = "www.kernel.org";
    testPort_ = 80;
    proxyUserName_.clear();
    proxyPassword_.clear();
    proxyType_.clear();
    proxyHttp_.clear();
    proxyFtp_.clear();
    proxyAutoConfigUrl_.clear();
    notifySkin_.clear();
    notifyTitleColor_ = MakeColour(255, 255, 255);
    notifyTitleRect_ = {};
    notifyDescriptionRect_ = {};
    notifyCloseRect_ = {};
    notifyTitleFontFace_ = "Verdana";
    notifyTitleFontSize_ = 12;
    notifyTitleFontStyle_.clear();
    notifySpeedFadeIn_ = 10;
    notifySpeedFadeOut_ = 10;
    notifyShowTime_ = 30;
    notifyTransparency_ = 200;
    notifyTransparentColor_ = MakeColour(255, 0, 255);
    filePath_ = path;
}

void CSettings::Load(const std::string& path) {
    Reset();
    filePath_ = path;
    const IniFile ini = IniFile::Load(path);
    const CPathResolver& paths = CPathResolver::Instance();

    language_ = TextCodec::ToLower(Read(ini, "UPDATER", "LANGUAGE"));
    runMode_ = Read(ini, "UPDATER", "RUNMODE", "full");
    logoSmall_ = MakeAbsolute(Read(ini, "UPDATER", "LOGOSMALL"));
    logoLarge_ = MakeAbsolute(Read(ini, "UPDATER", "LOGOLARGE"));
    icon_ = MakeAbsolute(Read(ini, "UPDATER", "ICON"));
    customNotify_ = ReadBool(ini, "UPDATER", "CUSTOMNOTIFY", "false");
    selfUpdate_ = AbsoluteUnlessWeb(Read(ini, "UPDATER", "SELFUPDATE"));
    linkColorLink_ = ParseColour(Read(ini, "UPDATER", "LINKCOLORLINK", "R175,G175,B255"));
    linkColorHover_ = ParseColour(Read(ini, "UPDATER", "LINKCOLORHOVER", "R0,G0,B255"));

    updateUrl_ = AbsoluteUnlessWeb(paths.ExpandPathVariables(Read(ini, "UPDATEINFO", "URL")));
    updateSelector_ =
        AbsoluteUnlessWeb(paths.ExpandPathVariables(Read(ini, "UPDATEINFO", "UPDATESELECTOR")));
    serverTimeout_ = ToInt(Read(ini, "UPDATEINFO", "SERVERTIMEOUT", "5000"));
    descriptionKey_ = Read(ini, "UPDATEINFO", "KEY", build::kDefaultDescriptionKey);
    if (descriptionKey_.empty()) {
        descriptionKey_ = build::kDefaultDescriptionKey;
    }
    selectorKey_ = Read(ini, "UPDATEINFO", "SELECTORKEY");

    appName_ = Read(ini, "APPLICATION", "NAME", "Unknown app");
    appLocation_ = MakeAbsolute(paths.ExpandPathVariables(Read(ini, "APPLICATION", "LOCATION")));
    std::string root = Read(ini, "APPLICATION", "ROOT");
    appRoot_ = MakeAbsolute(root.empty() ? CPathResolver::FolderPart(appLocation_)
                                         : paths.ExpandPathVariables(root));
    LoadVersion(paths.ExpandPathVariables(Read(ini, "APPLICATION", "VERSION", "0.0.0.0")));

    checkConnection_ = ReadBool(ini, "CONNECTION", "CHECKCONNECTION", "false");
    testHost1_ = Read(ini, "CONNECTION", "TESTHOST1", "www.debian.org");
    testHost2_ = Read(ini, "CONNECTION", "TESTHOST2", "www.kernel.org");
    testPort_ = ToInt(Read(ini, "CONNECTION", "TESTPORT", "80"));
    if (testPort_ < 1 || testPort_ > 65535) {
        testPort_ = 80;
    }
    ftpUserName_ = Read(ini, "CONNECTION", "FTPUSERNAME");
    SetFtpPassword(ReadPassword(ini, "CONNECTION", "FTPPASSWORD"));
    httpUserName_ = Read(ini, "CONNECTION", "HTTPUSERNAME");
    SetHttpPassword(ReadPassword(ini, "CONNECTION", "HTTPPASSWORD"));

    proxyUserName_ = Read(ini, "PROXY", "USERNAME");
    SetProxyPassword(ReadPassword(ini, "PROXY", "PASSWORD"));
    proxyType_ = TextCodec::ToLower(Read(ini, "PROXY", "TYPE"));
    proxyHttp_ = Read(ini, "PROXY", "HTTP");
    proxyFtp_ = Read(ini, "PROXY", "FTP");
    proxyAutoConfigUrl_ = Read(ini, "PROXY", "AUTOCONFIGURL");

    notifySkin_ = Read(ini, "NOTIFY", "SKIN");
    notifyTitleColor_ = ParseColour(Read(ini, "NOTIFY", "TITLECOLOR", "R255,G255,B255"));
    notifyTitleRect_ = ParseRect(Read(ini, "NOTIFY", "TITLERECT", "0,0,0,0"));
    notifyDescriptionRect_ = ParseRect(Read(ini, "NOTIFY", "DESCRIPTIONRECT", "0,0,0,0"));
    notifyCloseRect_ = ParseRect(Read(ini, "NOTIFY", "CLOSERECT", "0,0,0,0"));
    notifyTitleFontFace_ = Read(ini, "NOTIFY", "TITLEFONTFACE", "Verdana");
    notifyTitleFontSize_ = ToInt(Read(ini, "NOTIFY", "TITLEFONTSIZE", "12"));
    notifyTitleFontStyle_ = Read(ini, "NOTIFY", "TITLEFONTSTYLE");
    notifySpeedFadeIn_ = ToInt(Read(ini, "NOTIFY", "SPEEDFADEIN", "10"));
    notifySpeedFadeOut_ = ToInt(Read(ini, "NOTIFY", "SPEEDFADEOUT", "10"));
    notifyShowTime_ = ToInt(Read(ini, "NOTIFY", "SHOWTIME", "30"));
    notifyTransparency_ = ToInt(Read(ini, "NOTIFY", "TRANSPARENCY", "200"));
    notifyTransparentColor_ = ParseColour(Read(ini, "NOTIFY", "TRANSPARENTCOLOR", "R255,G0,B255"));

    updateUrl_ = paths.ReplaceCredentialVariables(updateUrl_);
}

// VERSION naming an existing file means "the version of that file".
void CSettings::LoadVersion(const std::string& expanded) {
    appVersionFile_.clear();
    if (!IsFile(expanded)) {
        appVersion_ = expanded;
        return;
    }
    appVersionFile_ = CPathResolver::FullPath(expanded);
    std::optional<FileVersionInfo> info = FileVersion::Read(expanded);
    appVersion_ = info ? FileVersion::Format(*info, ',') : "0.0.0.0";
}

void CSettings::SetFtpPassword(const std::string& v) {
    ftpPassword_ = v;
    CLog::Instance().AddSecret(v);
}

void CSettings::SetHttpPassword(const std::string& v) {
    httpPassword_ = v;
    CLog::Instance().AddSecret(v);
}

void CSettings::SetProxyPassword(const std::string& v) {
    proxyPassword_ = v;
    CLog::Instance().AddSecret(v);
}

bool CSettings::WriteProxySettings(const std::string& path) const {
    const std::string& file = path.empty() ? filePath_ : path;
    return !file.empty() && IniFile::WriteStrings(file, "PROXY",
                                                  {{"TYPE", proxyType_},
                                                   {"HTTP", proxyHttp_},
                                                   {"FTP", proxyFtp_},
                                                   {"AUTOCONFIGURL", proxyAutoConfigUrl_}});
}

bool CSettings::WriteProxyCredentials(const std::string& path) const {
    std::string file =
        path.empty() ? CPathResolver::Instance().UpdaterFolder() + kDefaultSettingsName : path;
    std::string stored;
    if (!proxyPassword_.empty()) {
        std::optional<std::string> sealed = ProtectedData::Protect(proxyPassword_);
        // A text the 260-character buffer would cut could never be read back.
        if (!sealed || IniFile::CutToBuffer(*sealed) != *sealed) {
            return false;
        }
        stored = *sealed;
    }
    return IniFile::WriteStrings(file, "PROXY",
                                 {{"username", proxyUserName_}, {"password", stored}});
}

bool CSettings::WriteLanguage(const std::string& language, const std::string& path) {
    std::string file = path.empty() ? CRunInfo::Instance().SettingsFile() : path;
    return !file.empty() && IniFile::WriteString(file, "UPDATER", "language", language);
}

bool CSettings::WriteAppVersion(const std::string& version, const std::string& path) {
    std::string file = path.empty() ? CRunInfo::Instance().SettingsFile() : path;
    return !file.empty() && IniFile::WriteString(file, "APPLICATION", "version", version);
}

int CSettings::ToInt(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = std::min<long long>(value * 10 + (text[pos] - '0'), 1LL + INT_MAX);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

Colour CSettings::ParseColour(const std::string& text) {
    int component[3] = {255, 255, 255};
    const char letters[3] = {'R', 'G', 'B'};
    for (int i = 0; i < 3; ++i) {
        size_t at = text.find(letters[i]);
        if (at != std::string::npos) {
            size_t comma = text.find(',', at);
            component[i] =
                ToInt(text.substr(at + 1, comma == std::string::npos ? comma : comma - at - 1));
        }
    }
    return MakeColour(component[0], component[1], component[2]);
}

Rect CSettings::ParseRect(const std::string& text) {
    int values[4] = {0, 0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 4 && start <= text.size(); ++i) {
        size_t comma = text.find(',', start);
        values[i] = ToInt(text.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return Rect{values[0], values[1], values[2], values[3]};
}

bool CSettings::LooksLikeWebAddress(const std::string& text) {
    if (text.rfind("http", 0) == 0 || text.rfind("www", 0) == 0) {
        return true;
    }
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon < 2 ||
        !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace kivora
