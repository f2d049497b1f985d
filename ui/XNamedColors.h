// CXNamedColors: the colours the rich-text label understands: "r,g,b" with
// three decimal numbers 0-255, "#rrggbb" (exactly seven characters), or one
// of the 140 HTML colour names (AliceBlue to YellowGreen) in any letter case.
// Anything else is black.
//
// Threads: any.
#pragma once

#include <QColor>
#include <QString>

namespace kivora {

class CXNamedColors {
  public:
    static QColor Parse(const QString& text);
    // The colour of an HTML name; invalid when the name is not one of them.
    static QColor Named(const QString& name);
};

}  // namespace kivora
