// Acts on dialogs as they are shown, for tests that run a modal dialog on
// the test's own (GUI) thread: `onShow` runs inside the Show event, before
// the dialog's own showEvent(); `inLoop` is queued to run inside the
// dialog's modal loop, where it may press buttons or close the dialog.
#pragma once

#include <QDialog>
#include <QObject>

#include <functional>

namespace kivora::test {

class DialogWatcher : public QObject {
  public:
    using Action = std::function<void(QDialog&)>;

    DialogWatcher(Action onShow, Action inLoop);
    ~DialogWatcher() override;

    int Shown() const { return shown_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Action onShow_;
    Action inLoop_;
    int shown_ = 0;
};

// The test program's GUI: the application object on the calling (main)
// thread, made on first need as the updater makes it.
void EnsureGui();

}  // namespace kivora::test
