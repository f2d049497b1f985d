// A picture drawn with no background of its own (the dialogs' banners); the
// control takes the picture's size.
//
// Threads: the GUI thread.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace kivora {

class CTransparentBitmap : public QWidget {
    Q_OBJECT

  public:
    explicit CTransparentBitmap(QWidget* parent = nullptr);

    void SetBitmap(const QPixmap& bitmap);
    const QPixmap& Bitmap() const { return bitmap_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap bitmap_;
};

}  // namespace kivora
