// A text drawn with no background, so the banner beneath shows through (the
// dialogs' headings). The text is drawn as written, never as mark-up; each
// line that is too long for the control is elided at its end.
//
// Threads: the GUI thread.
#pragma once

#include <QString>
#include <QWidget>

namespace kivora {

class CTransparentStatic : public QWidget {
    Q_OBJECT

  public:
    explicit CTransparentStatic(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    // The lines as drawn at the current width (elided where too long).
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

}  // namespace kivora
