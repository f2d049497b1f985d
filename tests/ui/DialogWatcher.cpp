/*
 * Sees each dialog window the application shows, through an event filter on the application
 * object: it counts the dialog, runs one action during the show event and leaves the other to a
 * timer.
 */
#include "tests/ui/DialogWatcher.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "core/UiHost.h"

namespace kivora::test {

DialogWatcher::DialogWatcher(Action onShow, Action inLoop)
    : onShow_(std::move(onShow)), inLoop_(std::move(inLoop)) {
    EnsureGui();
    QApplication::instance()->installEventFilter(this);
}

DialogWatcher::~DialogWatcher() {
    if (QCoreApplication* app = QApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool DialogWatcher::eventFilter(QObject* watched, QEvent* event) {
    auto* dialog = event->type() == QEvent::Show ? qobject_cast<QDialog*>(watched) : nullptr;
    if (dialog && dialog->isWindow()) {
        ++shown_;
        if (onShow_) {
            onShow_(*dialog);
        }
        if (inLoop_) {
            QPointer<QDialog> guard(dialog);
            // A zero timer fires only when an event loop runs, so the action may close the dialog;
            // the guard covers one deleted before then.
            QTimer::singleShot(0, dialog, [this, guard] {
                if (guard) {
                    inLoop_(*guard);
                }
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void EnsureGui() {
    UiHost::Instance().RunOnUiThread([] {});
}

}  // namespace kivora::test
