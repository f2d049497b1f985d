// The web-page step: the description's page in a CWebBrowser, and Next held
// back by a count-down of the description's TIME: the counter starts at
// TIME + 1 and is stepped once at once and then every 10 ms; while it is 1
// or more Next reads "Next (counter)", then plain Next, enabled. TIME 0 or
// less enables Next at once.
//
// Threads: the GUI thread.
#pragma once

#include <QTimer>

#include "ui/ModeFullPage.h"

namespace kivora {

class CWebBrowser;

class CModeFullPropHtmlMessage : public CModeFullPage {
    Q_OBJECT

  public:
    static constexpr int kStepMs = 10;

    explicit CModeFullPropHtmlMessage(CModeFullSheet& sheet);

    void Activate() override;
    CWebBrowser& Browser() { return *browser_; }
    int Counter() const { return counter_; }

  private:
    void Step();

    CWebBrowser* browser_;
    QTimer timer_;
    int counter_ = 0;
};

}  // namespace kivora
