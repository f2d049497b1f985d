// The check page: the explanation, the state of the check ("connecting",
// the new version, or no new version) and, with a new version, the size of
// the download the check counted and up to five features as links.
//
// Threads: the GUI thread.
#pragma once

#include <array>

#include "ui/ModeFullPage.h"

namespace kivora {

class CHyperlinkLabel;

class CModeFullPropCheck : public CModeFullPage {
    Q_OBJECT

  public:
    static constexpr int kMaxFeatures = 5;

    explicit CModeFullPropCheck(CModeFullSheet& sheet);

    void Activate() override;
    // The description's version and features.
    void ShowNewVersion();
    void ShowNoNewVersion();
    // The description could not be fetched: the update ends here.
    void ShowServerUnreachable();

  private:
    QLabel* explanation_;
    QLabel* status_;
    QLabel* size_;
    QLabel* caption_;
    std::array<CHyperlinkLabel*, kMaxFeatures> features_{};
};

}  // namespace kivora
