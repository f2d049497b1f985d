/*
 * Supplies the information banner and leaves everything else to the base class.
 */
#include "ui/InformationDlg.h"

#include "ui/Artwork.h"

namespace kivora {

CInformationDlg::CInformationDlg(const MessageText& text, QWidget* parent)
    : CMessageDlg(Artwork::kInformationBanner, text, parent) {}

}  // namespace kivora
