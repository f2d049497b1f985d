#include "ui/MessageLayout.h"

#include <algorithm>
#include <climits>

namespace kivora {

int CMessageLayout::Fixed(const Input& in) {
    const int middle = in.middleHeight > 0 ? in.middleHeight + kGap : 0;
    return in.textTop + kGap + middle + in.buttonHeight + kGap;
}

CMessageLayout::Area CMessageLayout::Fit(int top, int needed, int room, int minScroll) {
    needed = std::max(needed, 0);
    if (needed <= room) {
        return {top, needed, false};
    }
    const int height = std::max(room, std::min(needed, minScroll));
    return {top, height, height < needed};
}

CMessageLayout::Result CMessageLayout::Place(const Input& in, int textHeight) {
    Result r;
    r.text = Fit(in.textTop, in.textNeeded, textHeight, in.minScroll);
    r.middleTop = r.text.top + r.text.height + kGap;
    r.buttonTop = in.middleHeight > 0 ? r.middleTop + in.middleHeight + kGap : r.middleTop;
    r.height = r.buttonTop + in.buttonHeight + kGap;
    return r;
}

CMessageLayout::Result CMessageLayout::Collapsed(const Input& in) {
    const int room = in.maxHeight > 0 ? in.maxHeight - Fixed(in) : INT_MAX / 4;
    return Place(in, room);
}

CMessageLayout::Result CMessageLayout::Expanded(const Input& in) {
    // Expanded, the dialog ends kGap below the more text instead of below
    // the buttons: kMoreOffset more besides the more text itself.
    const int below = kMoreOffset;
    const int room = in.maxHeight > 0 ? in.maxHeight - Fixed(in) - below : INT_MAX / 4;
    // The more text takes what it needs from the text's collapsed height,
    // as long as the text keeps half the room; beyond that both scroll.
    const Area text = Fit(in.textTop, in.textNeeded, room + below, in.minScroll);
    const int textKeeps = std::min(text.height, std::max(room / 2, in.minScroll));
    const Area more = Fit(0, in.moreNeeded, room - textKeeps, in.minScroll);
    Result r = Place(in, std::min(text.height, std::max(room - more.height, 0)));
    const int buttonsEnd = r.buttonTop + in.buttonHeight;
    r.lineTop = buttonsEnd + kGap;
    r.more = {buttonsEnd + kMoreOffset, more.height, more.scrolls};
    r.height = r.more.top + r.more.height + kGap;
    return r;
}

}  // namespace kivora
