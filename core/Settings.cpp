/*
 * Turns the INI file into typed settings through one table of keys, each row naming section, key,
 * default, conversion and target field. Load() resets everything, then passes each row's text, or
 * its default, to Apply(), which converts and stores it; SetKey() sends a single text down the
 * same path. The table order matters, because some values are built from fields read earlier, and
 * the credentials go into the update address only after the last row. Passwords are reported to
 * the log as secrets whenever they are stored. The writers put values back into a file and leave
 * the fields in memory unchanged.
 */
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

// Joined to the updater folder when WriteProxyCredentials() is given no path.
constexpr const char* kDefaultSettingsName = "KivoraUpdate.ini";

// A password stored protected is unprotected; one that no longer unprotects
// (another user's key, a changed text) is dropped rather than used as written.
std::string ReadPassword(const std::string& value) {
    // A password written by hand in plain text is accepted as it stands; only the protected form
    // needs decoding.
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

// The constructor calls CPathResolver::Instance(), so that singleton is complete before this one
// and is destroyed after it. CPathResolver must therefore not ask for the settings while it is
// being constructed.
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

// One row of the table. `field` is a function that yields a pointer to the target inside a given
// CSettings, wrapped in a variant, so that rows for texts, numbers, colours and rectangles fit
// into one array. The conversion has to produce exactly the field's type; Apply() relies on it.
struct CSettings::Key {
    const char* section;
    const char* name;
    const char* fallback;
    Conversion conversion;
    FieldRef (*field)(CSettings&);
};

// In reading order: ROOT and VERSION expand with what was read before them.
std::span<const CSettings::Key> CSettings::Keys() {
    using C = Conversion;
    // LOCATION must stay before ROOT, which falls back to the location's folder, and ROOT before
    // VERSION, whose text may contain %approot%. A new setting needs one row here, with a
    // conversion that fits its field. The array is static, so the returned span stays valid.
    static const Key kKeys[] = {
        {"UPDATER", "LANGUAGE", "", C::kLowerCase,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::language>},
        {"UPDATER", "RUNMODE", "full", C::kText,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::runMode>},
        {"UPDATER", "LOGOSMALL", "", C::kPath,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::logoSmall>},
        {"UPDATER", "LOGOLARGE", "", C::kPath,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::logoLarge>},
        {"UPDATER", "ICON", "", C::kPath,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::icon>},
        {"UPDATER", "CUSTOMNOTIFY", "false", C::kBool,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::customNotify>},
        {"UPDATER", "SELFUPDATE", "", C::kLocation,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::selfUpdate>},
        {"UPDATER", "LINKCOLORLINK", "R175,G175,B255", C::kColour,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::linkColorLink>},
        {"UPDATER", "LINKCOLORHOVER", "R0,G0,B255", C::kColour,
         &CSettings::Field<&CSettings::updater_, &UpdaterSettings::linkColorHover>},
        {"UPDATEINFO", "URL", "", C::kExpandedLocation,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::url>},
        {"UPDATEINFO", "UPDATESELECTOR", "", C::kExpandedLocation,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::selector>},
        {"UPDATEINFO", "SERVERTIMEOUT", "5000", C::kInt,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::serverTimeout>},
        {"UPDATEINFO", "KEY", build::kDefaultDescriptionKey, C::kKey,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::key>},
        {"UPDATEINFO", "SELECTORKEY", "", C::kText,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::selectorKey>},
        {"APPLICATION", "NAME", "Unknown app", C::kText,
         &CSettings::Field<&CSettings::application_, &ApplicationSettings::name>},
        {"APPLICATION", "LOCATION", "", C::kExpandedPath,
         &CSettings::Field<&CSettings::application_, &ApplicationSettings::location>},
        {"APPLICATION", "ROOT", "", C::kRoot,
         &CSettings::Field<&CSettings::application_, &ApplicationSettings::root>},
        {"APPLICATION", "VERSION", "0.0.0.0", C::kVersion,
         &CSettings::Field<&CSettings::application_, &ApplicationSettings::version>},
        {"CONNECTION", "CHECKCONNECTION", "false", C::kBool,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::checkConnection>},
        {"CONNECTION", "TESTHOST1", "www.debian.org", C::kText,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::testHost1>},
        {"CONNECTION", "TESTHOST2", "www.kernel.org", C::kText,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::testHost2>},
        {"CONNECTION", "TESTPORT", "80", C::kPort,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::testPort>},
        {"CONNECTION", "FTPUSERNAME", "", C::kText,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::ftpUserName>},
        {"CONNECTION", "FTPPASSWORD", "", C::kPassword,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::ftpPassword>},
        {"CONNECTION", "HTTPUSERNAME", "", C::kText,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::httpUserName>},
        {"CONNECTION", "HTTPPASSWORD", "", C::kPassword,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::httpPassword>},
        {"CONNECTION", "MAXDOWNLOADSIZE", "17179869184", C::kByteCount,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::maxDownloadSize>},
        {"CONNECTION", "LOWSPEEDBYTES", "1024", C::kInt,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::lowSpeedBytes>},
        {"CONNECTION", "LOWSPEEDSECONDS", "60", C::kInt,
         &CSettings::Field<&CSettings::connection_, &ConnectionSettings::lowSpeedSeconds>},
        {"PROXY", "USERNAME", "", C::kText,
         &CSettings::Field<&CSettings::proxy_, &ProxySettings::userName>},
        {"PROXY", "PASSWORD", "", C::kPassword,
         &CSettings::Field<&CSettings::proxy_, &ProxySettings::password>},
        {"PROXY", "TYPE", "", C::kLowerCase,
         &CSettings::Field<&CSettings::proxy_, &ProxySettings::type>},
        {"PROXY", "HTTP", "", C::kText,
         &CSettings::Field<&CSettings::proxy_, &ProxySettings::http>},
        {"PROXY", "FTP", "", C::kText, &CSettings::Field<&CSettings::proxy_, &ProxySettings::ftp>},
        {"PROXY", "AUTOCONFIGURL", "", C::kText,
         &CSettings::Field<&CSettings::proxy_, &ProxySettings::autoConfigUrl>},
        {"NOTIFY", "SKIN", "", C::kText,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::skin>},
        {"NOTIFY", "TITLECOLOR", "R255,G255,B255", C::kColour,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::titleColor>},
        {"NOTIFY", "TITLERECT", "0,0,0,0", C::kRect,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::titleRect>},
        {"NOTIFY", "DESCRIPTIONRECT", "0,0,0,0", C::kRect,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::descriptionRect>},
        {"NOTIFY", "CLOSERECT", "0,0,0,0", C::kRect,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::closeRect>},
        {"NOTIFY", "TITLEFONTFACE", "Verdana", C::kText,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::titleFontFace>},
        {"NOTIFY", "TITLEFONTSIZE", "12", C::kInt,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::titleFontSize>},
        {"NOTIFY", "TITLEFONTSTYLE", "", C::kText,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::titleFontStyle>},
        {"NOTIFY", "SPEEDFADEIN", "10", C::kInt,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::speedFadeIn>},
        {"NOTIFY", "SPEEDFADEOUT", "10", C::kInt,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::speedFadeOut>},
        {"NOTIFY", "SHOWTIME", "30", C::kInt,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::showTime>},
        {"NOTIFY", "TRANSPARENCY", "200", C::kInt,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::transparency>},
        {"NOTIFY", "TRANSPARENTCOLOR", "R255,G0,B255", C::kColour,
         &CSettings::Field<&CSettings::notify_, &NotifySettings::transparentColor>},
        {"UPDATEINFO", "DESCRIPTIONKEY", "", C::kText,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::descriptionKey>},
        {"UPDATEINFO", "DESCRIPTIONKEYTHRESHOLD", "1", C::kInt,
         &CSettings::Field<&CSettings::updateInfo_, &UpdateInfoSettings::descriptionKeyThreshold>},
    };
    return kKeys;
}

CSettings::CSettings() {
    Reset();
}

// Puts the table's defaults into the fields. The path remembered by Load() is not a table entry
// and stays as it is.
void CSettings::Reset() {
    for (const Key& key : Keys()) {
        Apply(key, key.fallback, false);
    }
    // Tells a link colour that was really given from the default of the same value; Load() and
    // SetKey() set it.
    updater_.linkColorLinkGiven = false;
}

// Treats the text as if it came from the file, so path variables are expanded and a protected
// password is decoded. Only this one field changes: a ROOT derived earlier from LOCATION is not
// worked out again. An unknown key changes nothing and gives false.
bool CSettings::SetKey(const std::string& section, const std::string& name,
                       const std::string& text) {
    for (const Key& key : Keys()) {
        if (TextCodec::EqualsIgnoreCase(key.section, section) &&
            TextCodec::EqualsIgnoreCase(key.name, name)) {
            Apply(key, text, true);
            if (TextCodec::EqualsIgnoreCase(name, "LINKCOLORLINK")) {
                updater_.linkColorLinkGiven = true;
            }
            return true;
        }
    }
    return false;
}

// Replaces all settings, not just those the file names. The reset comes first so that a value
// expanded early, such as a LOCATION with %approot%, meets the default and not a leftover of the
// previous file.
void CSettings::Load(const std::string& path) {
    Reset();
    filePath_ = path;
    const IniFile ini = IniFile::Load(path);
    for (const Key& key : Keys()) {
        std::optional<std::string> value = ini.Get(key.section, key.name);
        // The default steps in only for a missing key. A key found with an empty text keeps that
        // text, except where its conversion handles empty specially, as kKey, kPort, kByteCount
        // and kRoot do.
        Apply(key, value ? *value : IniFile::CutToBuffer(key.fallback), true);
    }
    // Set after the loop from the file itself, because the loop stores a colour whether or not the
    // key was present.
    updater_.linkColorLinkGiven = ini.Get("UPDATER", "LINKCOLORLINK").has_value();
    // Has to wait for the whole loop: URL stands in the table before the FTP and HTTP credentials.
    // It also means the inserted values have already escaped path expansion and the collapsing of
    // slashes.
    updateInfo_.url = CPathResolver::Instance().ReplaceCredentialVariables(updateInfo_.url);
}

// `fromFile` is false for the defaults of Reset(), which are taken as they
// stand: no folder is consulted and no file is looked at.
void CSettings::Apply(const Key& key, const std::string& text, bool fromFile) {
    const CPathResolver& paths = CPathResolver::Instance();
    // The type of the converted value picks the variant's alternative. If a row pairs a conversion
    // with a field of another type, std::get throws std::bad_variant_access, and since the
    // constructor applies every row, this shows at the first use of the settings.
    const auto set = [&](auto value) {
        using Value = decltype(value);
        *std::get<Value*>(key.field(*this)) = std::move(value);
    };
    // Expansion must not happen for defaults: the constructor comes through here, and
    // ExpandPathVariables() calls CSettings::Instance(), which would enter the initialisation of
    // the same static object a second time.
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
            // Expansion goes first. A text like "%updater%app" does not start with "/", so making
            // it absolute before that would put the current folder in front of the variable.
            return set(MakeAbsolute(expand(text)));
        case Conversion::kExpandedLocation:
            return set(AbsoluteUnlessWeb(expand(text)));
        case Conversion::kKey:
            // An empty key in the file cannot switch the built-in one off; it selects it.
            return set(text.empty() ? std::string(key.fallback) : text);
        case Conversion::kBool:
            // "TRUE" and "True" count as well; anything else, such as "1" or "yes", is false.
            return set(TextCodec::ToLower(text) == "true");
        case Conversion::kInt:
            return set(ToInt(text));
        case Conversion::kPort: {
            const int port = ToInt(text);
            // "70000" is out of range and "abc" converts to 0, so both give the default port 80.
            return set(port >= 1 && port <= 65535 ? port : ToInt(key.fallback));
        }
        case Conversion::kColour:
            return set(ParseColour(text));
        case Conversion::kRect:
            return set(ParseRect(text));
        case Conversion::kPassword:
            set(fromFile ? ReadPassword(text) : text);
            // Taken from the field after storing, so the log learns the decoded password and not
            // the protected text of the file.
            CLog::Instance().AddSecret(*std::get<std::string*>(key.field(*this)));
            return;
        case Conversion::kRoot:
            // With LOCATION "/opt/demo/demo" and no ROOT the result is "/opt/demo". The location
            // was stored by an earlier row and is already absolute.
            return set(MakeAbsolute(text.empty() ? CPathResolver::FolderPart(application_.location)
                                                 : expand(text)));
        case Conversion::kByteCount: {
            // Reads leading digits only and stops at the largest 64-bit number on overflow: "10MB"
            // gives 10. "0", "-5" and "abc" are not positive and lead to the default.
            const long long count = std::strtoll(text.c_str(), nullptr, 10);
            // The cast makes the type exactly that of the field, which the lookup in `set`
            // demands.
            return set(
                static_cast<int64_t>(count > 0 ? count : std::strtoll(key.fallback, nullptr, 10)));
        }
        case Conversion::kVersion:
            // Only a given VERSION may name a file; the default is plain text and is stored below
            // without looking at the disk.
            if (fromFile) {
                return LoadVersion(expand(text));
            }
            application_.versionFile.clear();
            return set(text);
    }
}

// VERSION naming an existing file means "the version of that file".
void CSettings::LoadVersion(const std::string& expanded) {
    // Cleared first, so that a plain version text does not keep the file path of an earlier load.
    // A non-empty path thus means the version was taken from that file.
    application_.versionFile.clear();
    if (!IsFile(expanded)) {
        application_.version = expanded;
        return;
    }
    application_.versionFile = CPathResolver::FullPath(expanded);
    std::optional<FileVersionInfo> info = FileVersion::Read(expanded);
    // An existing file whose version cannot be read counts as the lowest version; the file's path
    // is still kept. A version that was read is written with commas between its numbers.
    application_.version = info ? FileVersion::Format(*info, ',') : "0.0.0.0";
}

// Setter and log belong together: a password set while running must be known to the log just like
// one from the file, or it would not be masked there.
void CSettings::SetFtpPassword(const std::string& v) {
    connection_.ftpPassword = v;
    CLog::Instance().AddSecret(v);
}

void CSettings::SetHttpPassword(const std::string& v) {
    connection_.httpPassword = v;
    CLog::Instance().AddSecret(v);
}

// Without a path it writes to the file last loaded, and gives false when there is none. User name
// and password are left out on purpose of the separate WriteProxyCredentials(), which stores the
// password protected.
bool CSettings::WriteProxySettings(const std::string& path) const {
    const std::string& file = path.empty() ? filePath_ : path;
    return !file.empty() && IniFile::WriteStrings(file, "PROXY",
                                                  {{"TYPE", proxy_.type},
                                                   {"HTTP", proxy_.http},
                                                   {"FTP", proxy_.ftp},
                                                   {"AUTOCONFIGURL", proxy_.autoConfigUrl}});
}

// Takes its values from the arguments, not from the fields, so the running settings keep their old
// credentials until they are set or loaded again.
bool CSettings::WriteProxyCredentials(const std::string& userName, const std::string& password,
                                      const std::string& path) {
    std::string file =
        path.empty() ? CPathResolver::Instance().UpdaterFolder() + kDefaultSettingsName : path;
    std::string stored;
    // An empty password is stored as an empty text, which removes the one saved before.
    if (!password.empty()) {
        std::optional<std::string> sealed = ProtectedData::Protect(password);
        // A text the 260-character buffer would cut could never be read back.
        if (!sealed || IniFile::CutToBuffer(*sealed) != *sealed) {
            // Gives up before anything is written: neither a plain password nor a user name
            // without its matching password reaches the file.
            return false;
        }
        stored = *sealed;
    }
    return IniFile::WriteStrings(file, "PROXY", {{"username", userName}, {"password", stored}});
}

// The default file here comes from CRunInfo, not from the path Load() remembered. With neither a
// path nor a settings file for the run, nothing is written and the result is false.
bool CSettings::WriteLanguage(const std::string& language, const std::string& path) {
    std::string file = path.empty() ? CRunInfo::Instance().SettingsFile() : path;
    return !file.empty() && IniFile::WriteString(file, "UPDATER", "language", language);
}

// Chooses its file as WriteLanguage() does. The version held in memory stays the one that was
// loaded.
bool CSettings::WriteAppVersion(const std::string& version, const std::string& path) {
    std::string file = path.empty() ? CRunInfo::Instance().SettingsFile() : path;
    return !file.empty() && IniFile::WriteString(file, "APPLICATION", "version", version);
}

// Accepts leading spaces and one sign and stops at the first character that is no digit, so it
// cannot fail: " -12px" gives -12, while "abc" and an empty text give 0.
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
        // Holding the value at 2147483648, one above INT_MAX, keeps the multiplication from
        // overflowing however many digits follow, and still lets a minus sign reach INT_MIN.
        // "99999999999" ends at that cap and is clamped to 2147483647 below.
        value = std::min<long long>(value * 10 + (text[pos] - '0'), 1LL + INT_MAX);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

Colour CSettings::ParseColour(const std::string& text) {
    // A component whose letter is missing stays at 255, so an empty text gives white.
    int component[3] = {255, 255, 255};
    const char letters[3] = {'R', 'G', 'B'};
    for (int i = 0; i < 3; ++i) {
        // Looks for the capital letter anywhere in the text, so the order of the components is
        // free, but "r10" is not recognised.
        size_t at = text.find(letters[i]);
        if (at != std::string::npos) {
            size_t comma = text.find(',', at);
            // In "R0,G0,B255" the G is at 3 and the next comma at 5, so one character from
            // position 4 is read: "0". B has no comma after it and takes the rest, "255".
            component[i] =
                ToInt(text.substr(at + 1, comma == std::string::npos ? comma : comma - at - 1));
        }
    }
    return MakeColour(component[0], component[1], component[2]);
}

Rect CSettings::ParseRect(const std::string& text) {
    // Values that are not given stay 0: "10,20" becomes 10, 20, 0, 0, and an empty place as in
    // "1,,3" also counts as 0. Anything after the fourth number is ignored.
    int values[4] = {0, 0, 0, 0};
    size_t start = 0;
    // After a trailing comma `start` equals the length, which substr() still allows; it yields an
    // empty text and so a 0.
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

// Decides whether a location is left as written or made an absolute path, so a wrong answer here
// changes where a file is looked for.
bool CSettings::LooksLikeWebAddress(const std::string& text) {
    // These beginnings are enough by themselves; no "://" is needed, so an address typed without
    // its scheme is recognised too.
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
