// CModeSilentMenu: the silent mode's context menu (menu 109) for one state
// of the update: "About  kivoraupdater..." with the program's pictures, a
// separator, then - once the update has finished - the update's popup-menu
// items (at most ten; "-" is a separator, any other item its text and the
// picture of the same file name in %updatertemp% when it loads), and "Exit",
// greyed while an update that must not be stopped (FORCEUPDATE) runs.
//
// Each action carries its command number as data: kAbout, kExit, or
// kFirstPopupItem + the item's index.
//
// Threads: the GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "description/UpdateRecords.h"

class QMenu;
class QAction;

namespace kivora {

class CModeSilentMenu {
  public:
    static constexpr int kExit = 32771;
    static constexpr int kFirstPopupItem = 32772;
    static constexpr int kAbout = 32783;
    static constexpr int kMaxPopupItems = 10;

    struct State {
        bool finished = false;
        bool forceUpdate = false;
        std::vector<PopupItem> popupItems;
        std::string updaterTemp;  // %updatertemp%, with its final "/"
    };

    // Clears `menu` and fills it for `state`; choosing an action (or
    // triggering it) calls `onCommand` with its command.
    static void Fill(QMenu& menu, const State& state,
                     const std::function<void(int command)>& onCommand = {});
    // The command of an action of the menu; 0 for a separator.
    static int Command(const QAction& action);
};

}  // namespace kivora
