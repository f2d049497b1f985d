/*
 * Maps the error kinds of the message protocol to the numbers of their texts, which callers can
 * pass on to the language table.
 */
#include "lang/TextId.h"

#include "core/Messages.h"

namespace kivora {

// The switch works on all 64 bits, so a number too large for an int is not cut down to a known
// kind by accident.
TextId ErrorTextId(int64_t kind) {
    switch (kind) {
        case ERROR_NOCONNECTION:
            return IDS_ERROR_NOCONNECTION;
        case ERROR_SERVER:
            return IDS_ERROR_SERVER;
        case ERROR_NODISKSPACE:
            return IDS_ERROR_NODISKSPACE;
        case ERROR_FILENOTFOUND:
            return IDS_ERROR_FILENOTFOUND;
        case ERROR_COPYFILE:
            return IDS_ERROR_COPYFILE;
        case ERROR_DELETEFILE:
            return IDS_ERROR_DELETEFILE;
        case ERROR_RUNFILE:
            return IDS_ERROR_RUNFILE;
        case ERROR_CLOSEAPP:
            return IDS_ERROR_CLOSEAPP;
        case ERROR_FILECORRUPT:
            return IDS_ERROR_FILECORRUPT;
        case ERROR_NONEWVERSION:
            return IDS_ERROR_NONEWVERSION;
        case ERROR_WRITEFILE:
            return IDS_ERROR_WRITEFILE;
        case ERROR_UNZIPFILE:
            return IDS_ERROR_UNZIPFILE;
        default:
            return IDS_ERROR_UNKNOWN;
    }
}

}  // namespace kivora
