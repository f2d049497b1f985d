// CNotifyFade: the notifier's fading as a state machine, apart from any
// window, so its opacity values can be followed step by step.
//
// Hidden (opacity 0) -> Show() -> fading in: each tick adds the fade-in step;
// past the maximum opacity it stays at the maximum and counts the show time
// down in ticks of 100 ms; below zero it calls Hide() -> fading out: each
// tick takes the fade-out step off; below zero the popup is hidden and the
// timer stops. Show() while fading out fades in again from the current
// opacity. Hovering stops the timer; leaving restarts it with a period of
// 100 ms.
//
// The fade ticks come every kFadePeriodMs: a 1 ms timer would run a fade of
// twenty steps faster than a screen can show it.
//
// Threads: the owner's (the GUI thread).
#pragma once

namespace kivora {

class CNotifyFade {
  public:
    enum class State { kHidden, kFadingIn, kShown, kFadingOut };
    static constexpr int kFadePeriodMs = 20;
    static constexpr int kShowPeriodMs = 100;

    void SetFadeInStep(int step) { fadeInStep_ = step; }
    void SetFadeOutStep(int step) { fadeOutStep_ = step; }
    void SetShowTime(int steps) { showTime_ = steps; }
    // Outside 0-255: 255.
    void SetMaxOpacity(int opacity);

    void Show();
    void Hide();
    // One timer tick.
    void Tick();
    // The mouse entered (the count-down holds) or left the popup.
    void Hover();
    void Leave();

    State CurrentState() const { return state_; }
    int Opacity() const { return opacity_; }
    int MaxOpacity() const { return maxOpacity_; }
    bool Visible() const { return visible_; }
    // The timer's period in ms; 0 while it stands.
    int TimerPeriod() const { return period_; }
    int RemainingShowSteps() const { return remaining_; }

  private:
    // A step below one would never end a fade.
    static int Step(int step) { return step < 1 ? 1 : step; }

    State state_ = State::kHidden;
    int opacity_ = 0;
    int maxOpacity_ = 255;
    int fadeInStep_ = 10;
    int fadeOutStep_ = 10;
    int showTime_ = 30;
    int remaining_ = 0;
    int period_ = 0;
    bool visible_ = false;
};

}  // namespace kivora
