// A text label that can be a link. With a target it is drawn in the link
// colour (the hover colour while the mouse is over it) and shows the hand
// cursor; without one it is drawn in the normal colour with the arrow. A
// left click opens the target (web addresses and documents with the
// desktop's opener, programs directly) when open-on-click is on; otherwise,
// and also without a target, it emits clicked(id) for its owner to handle.
// A link is in the Tab order, shows a focus frame when it has the focus and
// opens with Space, Return or Enter as with a click.
// The text is shown as written, never as mark-up.
//
// Threads: the GUI thread.
#pragma once

#include <QColor>
#include <QLabel>

#include <string>

namespace kivora {

class CHyperlinkLabel : public QLabel {
    Q_OBJECT

  public:
    // The link and hover colours start as the settings' LINKCOLORLINK and
    // LINKCOLORHOVER; without a LINKCOLORLINK in the settings file the link
    // colour is ReadableLinkColour() on the application's window background.
    explicit CHyperlinkLabel(int id = 0, bool openOnClick = true, QWidget* parent = nullptr);

    int Id() const { return id_; }
    void SetText(const QString& text);
    // Empty: the label is no link.
    void SetTarget(const std::string& target);
    const std::string& Target() const { return target_; }
    void SetOpenOnClick(bool open) { openOnClick_ = open; }
    // With auto-size on, the label takes its text's extent in its font.
    void SetAutoSize(bool autoSize);
    void SetLinkColour(const QColor& colour);
    void SetHoverColour(const QColor& colour);
    // The colour the text is drawn in now.
    QColor CurrentColour() const;
    bool Hovering() const { return hovering_; }

    // The ratio of the relative luminances of two colours, 1 to 21.
    static double Contrast(const QColor& a, const QColor& b);
    // The built-in link blue, lightened or darkened until it stands out from
    // `background` by at least kMinimumContrast.
    static QColor ReadableLinkColour(const QColor& background);
    static constexpr double kMinimumContrast = 4.5;

  signals:
    void clicked(int id);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Refresh();
    void Open() const;
    // What a click or its key does.
    void Activate();

    int id_;
    bool openOnClick_;
    bool autoSize_ = false;
    bool hovering_ = false;
    std::string target_;
    QColor normalColour_{Qt::black};
    QColor linkColour_;
    QColor hoverColour_;
};

}  // namespace kivora
