// What the download, install and rollback pages share: an explanation, a
// total progress row (label, bar 0-100, percent) and, except on the rollback
// page, an item row above it. Activation resets both rows to the page's
// starting status and 0%. A line under the total bar tells sizes, speed and
// time left while bytes are counted (the download's).
//
// Threads: the GUI thread.
#pragma once

#include "ui/ModeFullPage.h"
#include "ui/TransferRate.h"

class QProgressBar;

namespace kivora {

class CModeFullProgressPage : public CModeFullPage {
    Q_OBJECT

  public:
    struct Texts {
        TextId title;
        TextId subTitle;
        bool subTitleNamesApp;
        TextId explanation;
        TextId status;  // both labels at the start
    };

    CModeFullProgressPage(CModeFullSheet& sheet, int id, const Texts& texts, bool withItemRow);

    void Activate() override;
    void OnFileProgress(int percent, const std::string& item) override;
    void OnTotalProgress(int percent) override;
    // Sizes, speed and time left under the total bar, from the first report.
    void OnByteProgress(int64_t done, int64_t total) override;

  protected:
    void SetExplanation(const QString& text);

  private:
    struct Row {
        QLabel* label = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* percent = nullptr;
    };
    Row AddRow(const QString& name);
    static void Show(Row& row, int percent);

    Texts texts_;
    QLabel* explanation_;
    Row item_;
    Row total_;
    QLabel* bytes_;
    CTransferRate rate_;
};

}  // namespace kivora
