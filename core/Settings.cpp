#include "core/Settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <optional>
#include <span>
#include <variant>

#include "BuildConfig.h"
#include "core/Log.h"
#include "core/PathResolver.h"
#include "core/RunInfo.h"
#include "platform/FileTree.h"
#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "platform/ProtectedData.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr const char* kDefaultSettingsName = "KivoraUpdate.ini";

// A password stored protected is unprotected; one that no longer unprotects
// (another user's key, a changed text) is dropped rather than used as written.
std::string ReadPassword(const std::string& value) {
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
    return FileTree::IsRegularFile(path);
}

}  // namespace

CSettings& CSettings::Instance() {
    static CSettings instance;
    return instance;
}

// How a key's text becomes its field. Every key, its default and its
// conversion stand in one table, read by both Reset() and Load().
enum class CSettings::Conversion {
    kText,
    kLowerCase,
    kPath,              // made absolute
    kLocation,          // made absolute unless a web address
    kExpandedPath,      // path variables expanded, then made absolute
    kExpandedLocation,  // path variables expanded, then absolute unless a web address
    kKey,               // an empty value means the default
    kBool,
    kInt,
    kPort,  // 1-65535, else the default
    kColour,
    kRect,
    kPassword,   // unprotected when stored protected; masked in the log
    kRoot,       // expanded and absolute; empty means the application's folder
    kVersion,    // expanded; a file's name means that file's version
    kByteCount,  // a 64-bit count of bytes; anything but a positive number means the default
};

struct CSettings::Key {
    const char* section;
    const char* name;
    const char* fallback;
    Conversion conversion;
    std::variant<std::string CSettings::*, bool CSettings::*, int CSettings::*, Colour CSettings::*,
                 Rect CSettings::*, int64_t CSettings::*>
        field;
};

// In reading order: ROOT and VERSION expand with what was read before them.
std::span<const CSettings::Key> CSettings::Keys() {
    using C = Conversion;
    static const Key kKeys[] = {
        {"UPDATER", "LANGUAGE", "", C::kLowerCase, &CSettings::language_},
        {"UPDATER", "RUNMODE", "full", C::kText, &CSettings::runMode_},
        {"UPDATER", "LOGOSMALL", "", C::kPath, &CSettings::logoSmall_},
        {"UPDATER", "LOGOLARGE", "", C::kPath, &CSettings::logoLarge_},
        {"UPDATER", "ICON", "", C::kPath, &CSettings::icon_},
        {"UPDATER", "CUSTOMNOTIFY", "false", C::kBool, &CSettings::customNotify_},
        {"UPDATER", "SELFUPDATE", "", C::kLocation, &CSettings::selfUpdate_},
        {"UPDATER", "LINKCOLORLINK", "R175,G175,B255", C::kColour, &CSettings::linkColorLink_},
        {"UPDATER", "LINKCOLORHOVER", "R0,G0,B255", C::kColour, &CSettings::linkColorHover_},
        {"UPDATEINFO", "URL", "", C::kExpandedLocation, &CSettings::updateUrl_},
        {"UPDATEINFO", "UPDATESELECTOR", "", C::kExpandedLocation, &CSettings::updateSelector_},
        {"UPDATEINFO", "SERVERTIMEOUT", "5000", C::kInt, &CSettings::serverTimeout_},
        {"UPDATEINFO", "KEY", build::kDefaultDescriptionKey, C::kKey, &CSettings::descriptionKey_},
        {"UPDATEINFO", "SELECTORKEY", "", C::kText, &CSettings::selectorKey_},
        {"APPLICATION", "NAME", "Unknown app", C::kText, &CSettings::appName_},
        {"APPLICATION", "LOCATION", "", C::kExpandedPath, &CSettings::appLocation_},
        {"APPLICATION", "ROOT", "", C::kRoot, &CSettings::appRoot_},
        {"APPLICATION", "VERSION", "0.0.0.0", C::kVersion, &CSettings::appVersion_},
        {"CONNECTION", "CHECKCONNECTION", "false", C::kBool, &CSettings::checkConnection_},
        {"CONNECTION", "TESTHOST1", "www.debian.org", C::kText, &CSettings::testHost1_},
        {"CONNECTION", "TESTHOST2", "www.kernel.org", C::kText, &CSettings::testHost2_},
        {"CONNECTION", "TESTPORT", "80", C::kPort, &CSettings::testPort_},
        {"CONNECTION", "FTPUSERNAME", "", C::kText, &CSettings::ftpUserName_},
        {"CONNECTION", "FTPPASSWORD", "", C::kPassword, &CSettings::ftpPassword_},
        {"CONNECTION", "HTTPUSERNAME", "", C::kText, &CSettings::httpUserName_},
        {"CONNECTION", "HTTPPASSWORD", "", C::kPassword, &CSettings::httpPassword_},
        {"CONNECTION", "MAXDOWNLOADSIZE", "17179869184", C::kByteCount,
         &CSettings::maxDownloadSize_},
        {"CONNECTION", "LOWSPEEDBYTES", "1024", C::kInt, &CSettings::lowSpeedBytes_},
        {"CONNECTION", "LOWSPEEDSECONDS", "60", C::kInt, &CSettings::lowSpeedSeconds_},
        {"PROXY", "USERNAME", "", C::kText, &CSettings::proxyUserName_},
        {"PROXY", "PASSWORD", "", C::kPassword, &CSettings::proxyPassword_},
        {"PROXY", "TYPE", "", C::kLowerCase, &CSettings::proxyType_},
        {"PROXY", "HTTP", "", C::kText, &CSettings::proxyHttp_},
        {"PROXY", "FTP", "", C::kText, &CSettings::proxyFtp_},
        {"PROXY", "AUTOCONFIGURL", "", C::kText, &CSettings::proxyAutoConfigUrl_},
        {"NOTIFY", "SKIN", "", C::kText, &CSettings::notifySkin_},
        {"NOTIFY", "TITLECOLOR", "R255,G255,B255", C::kColour, &CSettings::notifyTitleColor_},
        {"NOTIFY", "TITLERECT", "0,0,0,0", C::kRect, &CSettings::notifyTitleRect_},
        {"NOTIFY", "DESCRIPTIONRECT", "0,0,0,0", C::kRect, &CSettings::notifyDescriptionRect_},
        {"NOTIFY", "CLOSERECT", "0,0,0,0", C::kRect, &CSettings::notifyCloseRect_},
        {"NOTIFY", "TITLEFONTFACE", "Verdana", C::kText, &CSettings::notifyTitleFontFace_},
        {"NOTIFY", "TITLEFONTSIZE", "12", C::kInt, &CSettings::notifyTitleFontSize_},
        {"NOTIFY", "TITLEFONTSTYLE", "", C::kText, &CSettings::notifyTitleFontStyle_},
        {"NOTIFY", "SPEEDFADEIN", "10", C::kInt, &CSettings::notifySpeedFadeIn_},
        {"NOTIFY", "SPEEDFADEOUT", "10", C::kInt, &CSettings::notifySpeedFadeOut_},
        {"NOTIFY", "SHOWTIME", "30", C::kInt, &CSettings::notifyShowTime_},
        {"NOTIFY", "TRANSPARENCY", "200", C::kInt, &CSettings::notifyTransparency_},
        {"NOTIFY", "TRANSPARENTCOLOR", "R255,G0,B255", C::kColour,
         &CSettings::notifyTransparentColor_},
        {"UPDATEINFO", "DESCRIPTIONKEY", "", C::kText, &CSettings::descriptionSigningKey_},
        {"UPDATEINFO", "DESCRIPTIONKEYTHRESHOLD", "1", C::kInt,
         &CSettings::descriptionKeyThreshold_},
    };
    return kKeys;
}

CSettings::CSettings() {
    Reset();
}

void CSettings::Reset() {
    for (const Key& key : Keys()) {
        Apply(key, key.fallback, false);
    }
    linkColorLinkGiven_ = false;
}

void CSettings::Load(const std::string& path) {
    Reset();
    filePath_ = path;
    const IniFile ini = IniFile::Load(path);
    for (const Key& key : Keys()) {
        std::optional<std::string> value = ini.Get(key.section, key.name);
        Apply(key, value ? *value : IniFile::CutToBuffer(key.fallback), true);
    }
    linkColorLinkGiven_ = ini.Get("UPDATER", "LINKCOLORLINK").has_value();
    updateUrl_ = CPathResolver::Instance().ReplaceCredentialVariables(updateUrl_);
}

// `fromFile` is false for the defaults of Reset(), which are taken as they
// stand: no folder is consulted and no file is looked at.
void CSettings::Apply(const Key& key, const std::string& text, bool fromFile) {
    const CPathResolver& paths = CPathResolver::Instance();
    const auto set = [&](auto value) {
        using Value = decltype(value);
        this->*std::get<Value CSettings::*>(key.field) = std::move(value);
    };
    const auto expand = [&](const std::string& t) {
        return fromFile ? paths.ExpandPathVariables(t) : t;
    };
    switch (key.conversion) {
        case Conversion::kText:
            return set(text);
        case Conversion::kLowerCase:
            return set(TextCodec::ToLower(text));
        case Conversion::kPath:
            return set(MakeAbsolute(text));
        case Conversion::kLocation:
            return set(AbsoluteUnlessWeb(text));
        case Conversion::kExpandedPath:
            return set(MakeAbsolute(expand(text)));
        case Conversion::kExpandedLocation:
            return set(AbsoluteUnlessWeb(expand(text)));
        case Conversion::kKey:
            return set(text.empty() ? std::string(key.fallback) : text);
        case Conversion::kBool:
            return set(TextCodec::ToLower(text) == "true");
        case Conversion::kInt:
            return set(ToInt(text));
        case Conversion::kPort: {
            const int port = ToInt(text);
            return set(port >= 1 && port <= 65535 ? port : ToInt(key.fallback));
        }
        case Conversion::kColour:
            return set(ParseColour(text));
        case Conversion::kRect:
            return set(ParseRect(text));
        case Conversion::kPassword:
            set(fromFile ? ReadPassword(text) : text);
            CLog::Instance().AddSecret(this->*std::get<std::string CSettings::*>(key.field));
            return;
        case Conversion::kRoot:
            return set(MakeAbsolute(text.empty() ? CPathResolver::FolderPart(appLocation_)
                                                 : expand(text)));
        case Conversion::kByteCount: {
            const long long count = std::strtoll(text.c_str(), nullptr, 10);
            return set(
                static_cast<int64_t>(count > 0 ? count : std::strtoll(key.fallback, nullptr, 10)));
        }
        case Conversion::kVersion:
            if (fromFile) {
                return LoadVersion(expand(text));
            }
            appVersionFile_.clear();
            return set(text);
    }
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

bool CSettings::WriteProxyCredentials(const std::string& userName, const std::string& password,
                                      const std::string& path) {
    std::string file =
        path.empty() ? CPathResolver::Instance().UpdaterFolder() + kDefaultSettingsName : path;
    std::string stored;
    if (!password.empty()) {
        std::optional<std::string> sealed = ProtectedData::Protect(password);
        // A text the 260-character buffer would cut could never be read back.
        if (!sealed || IniFile::CutToBuffer(*sealed) != *sealed) {
            return false;
        }
        stored = *sealed;
    }
    return IniFile::WriteStrings(file, "PROXY", {{"username", userName}, {"password", stored}});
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
