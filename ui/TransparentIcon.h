// An icon drawn at a given size with no background, so the banner beneath
// shows through (the close-application dialog's 40 x 40 application icon).
//
// Threads: the GUI thread.
#pragma once

#include <QIcon>
#include <QWidget>

namespace kivora {

class CTransparentIcon : public QWidget {
    Q_OBJECT

  public:
    explicit CTransparentIcon(QWidget* parent = nullptr);

    // The control takes `size`.
    void SetIcon(const QIcon& icon, const QSize& size);
    const QIcon& Icon() const { return icon_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QIcon icon_;
};

}  // namespace kivora
