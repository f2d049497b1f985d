// The wizard window of the full mode: a QWizard in ModernStyle whose own
// navigation never runs. Next and Finish are its two custom buttons, Back is
// never shown, and every way of closing it (Cancel, Esc, the window
// manager's close) is handed to the owner instead of closing the window.
//
// Threads: the GUI thread.
#pragma once

#include <QWizard>

#include <functional>

class QPushButton;

namespace kivora {

class CModeFullWizard : public QWizard {
    Q_OBJECT

  public:
    explicit CModeFullWizard(QWidget* parent = nullptr);

    QPushButton* NextButton() const;
    QPushButton* FinishButton() const;
    QPushButton* CancelButton() const;

    // Runs for Cancel, Esc and the window manager's close; the window stays.
    void SetOnCancel(std::function<void()> onCancel) { onCancel_ = std::move(onCancel); }
    // Runs once, when the window is first painted (it is on screen).
    void SetOnFirstPaint(std::function<void()> onFirstPaint) {
        onFirstPaint_ = std::move(onFirstPaint);
    }

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void()> onCancel_;
    std::function<void()> onFirstPaint_;
};

}  // namespace kivora
