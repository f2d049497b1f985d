// The vertical layout of the message dialogs, kept apart from the widgets so
// its numbers can be tested: the text keeps its width and takes the height
// its wrapped text needs, the buttons sit kGap below it (below an optional
// control between them, such as a progress bar, which sits kGap below the
// text), and the dialog ends kGap below the buttons. Expanded, a one-pixel
// line lies kGap below the buttons, the more text starts kMoreOffset below
// them, and the dialog ends kGap below the more text.
//
// The dialog never grows past `maxHeight`: a text that does not fit keeps
// what room is left (at least `minScroll`, or all it needs when that is
// less) and scrolls, so the buttons always stay on the screen. Expanded on
// a full screen, the text gives up room for the more text down to half the
// room; beyond that both scroll.
//
// Threads: any; the class holds no state.
#pragma once

namespace kivora {

class CMessageLayout {
  public:
    static constexpr int kGap = 13;
    static constexpr int kMoreOffset = 27;
    static constexpr int kLineHeight = 1;

    struct Input {
        int textTop = 0;       // first row of the text, below the banner
        int textNeeded = 0;    // height the wrapped text needs
        int middleHeight = 0;  // control between text and buttons; 0: none
        int buttonHeight = 0;
        int moreNeeded = 0;  // height the wrapped more text needs
        int minScroll = 0;   // the least a scrolling text keeps
        int maxHeight = 0;   // the tallest the dialog may be; 0: no limit
    };
    struct Area {
        int top = 0;
        int height = 0;
        bool scrolls = false;
        bool operator==(const Area&) const = default;
    };
    struct Result {
        Area text;
        int middleTop = 0;
        int buttonTop = 0;
        int lineTop = 0;  // expanded only
        Area more;        // expanded only
        int height = 0;   // of the whole dialog
        bool operator==(const Result&) const = default;
    };

    static Result Collapsed(const Input& in);
    static Result Expanded(const Input& in);

  private:
    // Height of everything but the text (collapsed).
    static int Fixed(const Input& in);
    // `needed`, or the room left when that is less (never below the least a
    // scrolling text keeps).
    static Area Fit(int top, int needed, int room, int minScroll);
    static Result Place(const Input& in, int textHeight);
};

}  // namespace kivora
