// The error dialog's More button apart from its view: disabled when there is
// no more text; each press flips between collapsed ("More >>") and expanded
// ("<< More").
//
// Threads: one object is used by the thread that runs its dialog.
#pragma once

#include <string>

namespace kivora {

class CMoreToggle {
  public:
    // `label` is the button's word ("More"); `hasMore` whether there is a
    // more text to show.
    CMoreToggle(std::string label, bool hasMore);

    bool Enabled() const { return enabled_; }
    bool Expanded() const { return expanded_; }
    // Flips the state; nothing happens while disabled.
    void Toggle();
    // "%s >>" collapsed, "<< %s" expanded, filled with the label.
    std::string ButtonText() const;

  private:
    std::string label_;
    bool enabled_;
    bool expanded_ = false;
};

}  // namespace kivora
