// The text area of the message dialogs: a plain text shown as written ("\n"
// breaks the line; "<", "&" and "%" are ordinary characters), wrapped at
// word boundaries or, for a word longer than the line, anywhere. It draws no
// background and no frame, takes no focus, and scrolls when the dialog gives
// it less height than its text needs.
//
// Threads: the GUI thread.
#pragma once

#include <QTextEdit>

namespace kivora {

class CMessageText : public QTextEdit {
    Q_OBJECT

  public:
    explicit CMessageText(QWidget* parent = nullptr);

    void SetText(const QString& text);
    // The height the text needs when wrapped at `width`, in this control's
    // font.
    int HeightFor(int width) const;
    // True when the text is taller than the control.
    bool Scrolls() const;
};

}  // namespace kivora
