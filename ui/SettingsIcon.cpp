/*
 * Picks the window icon: an empty name or a picture that does not load gives the default, and a
 * 200 x 100 picture becomes 64 x 32.
 */
#include "ui/SettingsIcon.h"

#include <QPixmap>

#include "core/Settings.h"
#include "ui/Artwork.h"

namespace kivora {

QIcon CSettingsIcon::Icon() {
    const std::string& file = CSettings::Instance().Icon();
    QPixmap picture;
    if (!file.empty() && picture.load(QString::fromStdString(file)) && !picture.isNull()) {
        return QIcon(picture.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return Artwork::Icon(Artwork::kDefaultIcon);
}

}  // namespace kivora
