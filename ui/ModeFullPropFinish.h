// The finish page: the watermark, the explanation's first line as a bold
// heading (as the welcome page's title), the rest of it and, when the description
// has shortcuts and does not say askuser="false", a check box (checked) to
// create them. Finish stores the box's state as the model's create-shortcuts
// flag when the box is shown (a hidden box asks nothing and changes nothing)
// and reports the page done.
//
// Threads: the GUI thread.
#pragma once

#include <QString>

#include "ui/ModeFullPage.h"

class QCheckBox;

namespace kivora {

class CModeFullPropFinish : public CModeFullPage {
    Q_OBJECT

  public:
    CModeFullPropFinish(CModeFullSheet& sheet, const QPixmap& watermark);

    void Activate() override;
    void OnFinish() override;

    struct Split {
        QString heading;  // empty for a text of one line
        QString rest;
    };
    static Split SplitHeading(const QString& text);

  private:
    QLabel* title_;
    QLabel* explanation_;
    QCheckBox* shortcuts_;
    bool asking_ = false;
};

}  // namespace kivora
