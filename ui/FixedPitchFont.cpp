#include "ui/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace kivora {

bool FixedPitchFont::IsFixed(const QFont& font) {
    return QFontInfo(font).fixedPitch();
}

QFont FixedPitchFont::Make(int pixelSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    if (IsFixed(font)) {
        return font;
    }
    // The families the install script's font packages bring come first, so
    // every machine set up by it shows the same face.
    static const char* const kPreferred[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono",
                                             "Courier New", "FreeMono"};
    QStringList candidates;
    for (const char* family : kPreferred) {
        candidates << QString::fromLatin1(family);
    }
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            candidates << family;
        }
    }
    for (const QString& family : candidates) {
        QFont candidate(family);
        candidate.setPixelSize(pixelSize);
        candidate.setStyleHint(QFont::TypeWriter);
        if (QFontInfo(candidate).family().compare(family, Qt::CaseInsensitive) == 0 &&
            IsFixed(candidate)) {
            return candidate;
        }
    }
    return font;  // nothing installed is fixed-pitch: the system's choice is the best left
}

}  // namespace kivora
