#include "core/Settings.h"

#include "BuildConfig.h"

namespace kivora {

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

// Placeholder until the INI layer exists: only the path is remembered.
void CSettings::Load(const std::string& path) {
    Reset();
    filePath_ = path;
}

bool CSettings::WriteProxySettings(const std::string&) const {
    return false;
}

}  // namespace kivora
