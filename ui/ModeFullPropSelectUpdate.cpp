/*
 * Lets the user choose which sections to update. Activate fills the tree from ListedSections,
 * which compares the description with the installed versions, and shows the first section's
 * details; moving through the tree then changes the details. OnNext carries the check marks back
 * into the shared description. Rows hold just a title, so titles are what links a row to its
 * sections.
 */
#include "ui/ModeFullPropSelectUpdate.h"

#include <QLabel>
#include <QVBoxLayout>

#include "description/InstalledSections.h"
#include "description/UpdateFile.h"
#include "description/VersionCompare.h"
#include "ui/HyperlinkLabel.h"
#include "ui/ModeFullSheet.h"
#include "ui/TreeUpdater.h"

namespace kivora {
namespace {

// The last section whose `field` equals `value`; null when none.
const CSectionData* LastSection(std::string CSectionData::*field, const std::string& value) {
    // Searching from the end lets a later section win over an earlier one with the same value.
    const CUpdateFile& update = CUpdateFile::Instance();
    for (int i = update.SectionCount() - 1; i >= 0; --i) {
        if (update.Section(i)->*field == value) {
            return update.Section(i);
        }
    }
    return nullptr;
}

}  // namespace

CModeFullPropSelectUpdate::CModeFullPropSelectUpdate(CModeFullSheet& sheet)
    : CModeFullPage(sheet, 5) {
    setTitle(Text(IDS_FULL_SELECTUPDATE_TITLE));
    setSubTitle(Text(IDS_FULL_SELECTUPDATE_SUBTITLE));
    explanation_ = AddLabel("explanation");
    tree_ = new CTreeUpdater(this);
    tree_->setObjectName("tree");
    tree_->SetAutoExpand(true);
    Layout()->addWidget(tree_, 1);
    title_ = AddLabel("sectionTitle");
    QFont bold = title_->font();
    bold.setPixelSize(15);
    bold.setBold(true);
    title_->setFont(bold);
    description_ = AddLabel("sectionDescription");
    more_ = new CHyperlinkLabel(1052, true, this);
    more_->setObjectName("moreInformation");
    Layout()->addWidget(more_);
    // Both signals are needed: a click on the current row does not change the current item, and
    // the arrow keys change it without a click.
    connect(tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnItemClicked(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { OnItemClicked(item); });
}

std::vector<const CSectionData*> CModeFullPropSelectUpdate::ListedSections() {
    const CUpdateFile& update = CUpdateFile::Instance();
    std::vector<const CSectionData*> listed;
    for (int i = 0; i < update.SectionCount(); ++i) {
        if (!update.Section(i)->parent.empty()) {
            continue;
        }
        // Of two sections named "Core" the later one gives the version and title, whichever of
        // them the loop has reached.
        const CSectionData* section = LastSection(&CSectionData::name, update.Section(i)->name);
        std::string installed = CInstalledSections::Instance().GetInstalledVersion(section->name);
        if (installed.empty()) {
            installed = "0.0.0.0";
        }
        // Sections as old as the installed one, or older, are left out.
        if (CompareVersions(section->version, installed) == 1) {
            listed.push_back(section);
        }
    }
    return listed;
}

void CModeFullPropSelectUpdate::Activate() {
    explanation_->setText(Text(IDS_FULL_SELECTUPDATE_EXPLANATION, {App()}));
    title_->clear();
    description_->clear();
    Fill();
    more_->SetText(Text(IDS_FULL_SELECTUPDATE_MOREINFO));
    more_->SetAutoSize(true);
    const CUpdateFile& update = CUpdateFile::Instance();
    // Comes after Fill, whose changes to the tree can send currentItemChanged and set the details.
    // The first section of the description is shown even when it is not in the tree.
    ShowSection(update.SectionCount() > 0 ? update.Section(0) : nullptr);
    // With nothing to choose the step ends without OnNext, so the description's selected flags
    // stay as they were.
    if (tree_->topLevelItemCount() == 0) {
        Sheet().PageDone(CModeFullSheet::kPageNext);
    }
}

void CModeFullPropSelectUpdate::Fill() {
    // Repainting is off while the rows are replaced, so the tree is drawn once when it is
    // complete.
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    for (const CSectionData* section : ListedSections()) {
        tree_->InsertItem(QString::fromStdString(section->title), section->selected,
                          section->enabled);
    }
    tree_->setUpdatesEnabled(true);
}

void CModeFullPropSelectUpdate::ShowSection(const CSectionData* section) {
    // Without a section the title stays as it is, while the description and the link are emptied;
    // Activate clears the title itself for that reason.
    if (section) {
        title_->setText(QString::fromStdString(section->title));
    }
    description_->setText(section ? QString::fromStdString(section->description) : QString());
    more_->SetTarget(section ? section->url : std::string());
    more_->setVisible(section && !section->url.empty());
}

void CModeFullPropSelectUpdate::OnItemClicked(QTreeWidgetItem* item) {
    // Clearing the tree reports a null current item. The tree is asked once more, and with no
    // current item the details stay unchanged.
    if (!item) {
        item = tree_->currentItem();
    }
    if (!item) {
        return;
    }
    ShowSection(LastSection(&CSectionData::title, item->text(0).toStdString()));
    // Set from the row too, so the title is right even when no section with that title is found.
    title_->setText(item->text(0));
}

void CModeFullPropSelectUpdate::OnNext() {
    CUpdateFile& update = CUpdateFile::Instance();
    for (QTreeWidgetItem* item : tree_->AllItems()) {
        const std::string title = item->text(0).toStdString();
        // The loop does not stop at the first match: sections that share a title all take the
        // row's choice. Sections without a row keep their flag.
        for (int i = 0; i < update.SectionCount(); ++i) {
            if (update.Section(i)->title == title) {
                update.Section(i)->selected = CTreeUpdater::IsChecked(item);
            }
        }
    }
    CModeFullPage::OnNext();
}

}  // namespace kivora
