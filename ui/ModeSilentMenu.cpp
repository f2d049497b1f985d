#include "ui/ModeSilentMenu.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>

#include <algorithm>

#include "core/PathResolver.h"
#include "ui/Artwork.h"

namespace kivora {
namespace {

constexpr const char* kAboutText = "About  kivoraupdater...";
constexpr const char* kExitText = "Exit";

QIcon AboutIcon() {
    QIcon icon;
    icon.addPixmap(Artwork::Bitmap(Artwork::kAboutBitmap), QIcon::Normal, QIcon::Off);
    icon.addPixmap(Artwork::Bitmap(Artwork::kAboutCheckedBitmap), QIcon::Normal, QIcon::On);
    return icon;
}

// Only the file-name part of BITMAP counts, so "../../x.png" is "x.png" in
// the updater's temporary folder.
QIcon ItemIcon(const std::string& bitmap, const std::string& updaterTemp) {
    if (bitmap.empty()) {
        return QIcon();
    }
    const QPixmap picture(QString::fromStdString(updaterTemp + CPathResolver::LastPart(bitmap)));
    return picture.isNull() ? QIcon() : QIcon(picture);
}

using OnCommand = std::function<void(int)>;

QAction* AddCommand(QMenu& menu, const QString& text, int command, const OnCommand& onCommand) {
    QAction* action = menu.addAction(text);
    action->setData(command);
    if (onCommand) {
        QObject::connect(action, &QAction::triggered, [onCommand, command] { onCommand(command); });
    }
    return action;
}

}  // namespace

void CModeSilentMenu::Fill(QMenu& menu, const State& state, const OnCommand& onCommand) {
    // The old items go later, not now: the menu may be rebuilt while one of
    // them is being triggered (its handler waiting in a dialog), and the
    // toolkit goes on using that item after the handler has returned.
    for (QAction* old : menu.actions()) {
        menu.removeAction(old);
        if (old->parent() == &menu) {
            old->deleteLater();
        }
    }
    QAction* about = AddCommand(menu, kAboutText, kAbout, onCommand);
    about->setIcon(AboutIcon());
    menu.setDefaultAction(about);
    menu.addSeparator();
    if (state.finished) {
        const int count = std::min<int>(kMaxPopupItems, static_cast<int>(state.popupItems.size()));
        for (int i = 0; i < count; ++i) {
            const PopupItem& item = state.popupItems[i];
            if (item.text == "-") {
                menu.addSeparator();
                continue;
            }
            QAction* action =
                AddCommand(menu, QString::fromStdString(item.text), kFirstPopupItem + i, onCommand);
            action->setIcon(ItemIcon(item.bitmap, state.updaterTemp));
        }
    }
    QAction* exit = AddCommand(menu, kExitText, kExit, onCommand);
    exit->setEnabled(state.finished || !state.forceUpdate);
}

int CModeSilentMenu::Command(const QAction& action) {
    return action.isSeparator() ? 0 : action.data().toInt();
}

}  // namespace kivora
