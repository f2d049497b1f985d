// The section page: the top-level sections newer than the installed ones, as
// a tree with check boxes (checked when selected, locked when not enabled),
// and the title, description and "More information..." link of the section
// clicked (the first section's at the start). An empty tree passes the page
// on at once. Next writes each listed section's choice into the description
// model before it reports the page done.
//
// Threads: the GUI thread.
#pragma once

#include <vector>

#include "ui/ModeFullPage.h"

class QTreeWidgetItem;

namespace kivora {

class CHyperlinkLabel;
class CTreeUpdater;
struct CSectionData;

class CModeFullPropSelectUpdate : public CModeFullPage {
    Q_OBJECT

  public:
    explicit CModeFullPropSelectUpdate(CModeFullSheet& sheet);

    void Activate() override;
    void OnNext() override;
    CTreeUpdater& Tree() { return *tree_; }

    // The sections listed: for each section without a parent, in description
    // order, the last section of that name, when it is newer than the
    // installed one ("0.0.0.0" without a record).
    static std::vector<const CSectionData*> ListedSections();

  private:
    void Fill();
    void ShowSection(const CSectionData* section);
    void OnItemClicked(QTreeWidgetItem* item);

    QLabel* explanation_;
    CTreeUpdater* tree_;
    QLabel* title_;
    QLabel* description_;
    CHyperlinkLabel* more_;
};

}  // namespace kivora
