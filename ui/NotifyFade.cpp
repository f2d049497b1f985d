/*
 * Moves a popup's opacity, visibility and timer period through one show-and-hide cycle. No timer
 * runs here: the methods only record the period they want, and the owner has to read it back and
 * call Tick() at that pace.
 */
#include "ui/NotifyFade.h"

namespace kivora {

void CNotifyFade::SetMaxOpacity(int opacity) {
    maxOpacity_ = opacity < 0 || opacity > 255 ? 255 : opacity;
}

void CNotifyFade::Show() {
    state_ = State::kFadingIn;
    period_ = kFadePeriodMs;
}

void CNotifyFade::Hide() {
    if (state_ == State::kHidden) {
        return;
    }
    state_ = State::kFadingOut;
    period_ = kFadePeriodMs;
}

void CNotifyFade::Tick() {
    switch (state_) {
        case State::kFadingIn:
            visible_ = true;
            opacity_ += Step(fadeInStep_);
            // Passing the maximum, not reaching it, ends the fade: from 0 with step 10 and maximum
            // 255, the 26th tick makes 260, cut to 255.
            if (opacity_ > maxOpacity_) {
                opacity_ = maxOpacity_;
                remaining_ = showTime_;
                state_ = State::kShown;
                period_ = kShowPeriodMs;
            }
            break;
        case State::kShown:
            // Ends on the tick after zero: a show time of 30 takes 31 ticks.
            if (--remaining_ < 0) {
                period_ = 0;
                Hide();
            }
            break;
        case State::kFadingOut:
            opacity_ -= Step(fadeOutStep_);
            if (opacity_ < 0) {
                opacity_ = 0;
                visible_ = false;
                state_ = State::kHidden;
                period_ = 0;
            }
            break;
        case State::kHidden:
            period_ = 0;
            break;
    }
}

void CNotifyFade::Hover() {
    period_ = 0;
}

void CNotifyFade::Leave() {
    if (state_ != State::kHidden) {
        period_ = kShowPeriodMs;
    }
}

}  // namespace kivora
