// A read-only multi-line text on white (the agreement's text): shown as
// written, wrapped at the control's width, scrollable.
//
// Threads: the GUI thread.
#pragma once

#include <QPlainTextEdit>

namespace kivora {

class CEditLicense : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit CEditLicense(QWidget* parent = nullptr);
};

}  // namespace kivora
