/*
 * Sets up the shared progress page for the download, as page 6 with the download's own texts.
 */
#include "ui/ModeFullPropDownload.h"

namespace kivora {

CModeFullPropDownload::CModeFullPropDownload(CModeFullSheet& sheet)
    : CModeFullProgressPage(sheet, 6,
                            {IDS_FULL_DOWNLOAD_TITLE, IDS_FULL_DOWNLOAD_SUBTITLE, false,
                             IDS_FULL_DOWNLOAD_EXPLANATION, IDS_STATUS_CONNECTINGTOSERVER},
                            true) {}

}  // namespace kivora
