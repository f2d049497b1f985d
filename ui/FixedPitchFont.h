#pragma once

#include <QFont>

namespace kivora {

// A font whose glyphs all have one width, as the font database sees it.
// The desktop's "monospace" answer is not enough: fontconfig may map it to a
// family that does not declare itself mono (Noto Sans Mono, for one), and Qt
// then lays text out as proportional. GUI thread only.
class FixedPitchFont {
  public:
    // The system's fixed font when it is fixed-pitch, else the first known
    // fixed-pitch family installed, else any installed family the database
    // calls fixed-pitch; sized to `pixelSize`.
    static QFont Make(int pixelSize);

  private:
    static bool IsFixed(const QFont& font);
};

}  // namespace kivora
