/*
 * Supplies the warning banner; CMessageDlg does the rest with the text.
 */
#include "ui/WarningDlg.h"

#include "ui/Artwork.h"

namespace kivora {

CWarningDlg::CWarningDlg(const MessageText& text, QWidget* parent)
    : CMessageDlg(Artwork::kWarningBanner, text, parent) {}

}  // namespace kivora
