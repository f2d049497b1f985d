// What a close-application count-down shows and does, apart from its view:
// the application's name and path, the seconds left, the progress and what
// each timer tick does. The dialog service runs it; the install layer
// provides it.
//
// A view calls Start() when it opens, Tick() every Period() (ending with OK
// when it returns true), EndNow() for its End now button; Cancel simply
// stops calling and leaves the application running.
//
// Threads: one object is used by the thread that runs the dialog.
#pragma once

#include <chrono>
#include <string>

namespace kivora {

class CountdownLogic {
  public:
    virtual ~CountdownLogic() = default;

    virtual const std::string& Name() const = 0;
    virtual const std::string& Path() const = 0;
    virtual int TotalSeconds() const = 0;
    virtual int RemainingSeconds() const = 0;
    virtual int Progress() const = 0;  // 0 .. TotalSeconds()
    virtual std::chrono::milliseconds Period() const = 0;

    // Caption and heading, and the explanation with the seconds left.
    virtual std::string Title() const = 0;
    virtual std::string Explanation() const = 0;

    // Asks the application to close normally.
    virtual void Start() = 0;
    // One tick: true when the dialog is to end with OK (the application has
    // ended, or the count-down ran out and it was ended by force).
    virtual bool Tick() = 0;
    virtual void EndNow() = 0;
};

}  // namespace kivora
