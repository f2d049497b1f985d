// PrivateFallbackFolder: a folder of this user for the lock and the
// temporary files where neither the runtime folder nor the state folder can
// be had (no XDG_RUNTIME_DIR, a home that cannot be written). It lives in
// the system's temporary folder (TMPDIR, TMP, TEMP, TEMPDIR, else /tmp)
// under a random name, "kivora-<uid>-XXXXXX", made as mkdtemp makes it
// (0700, created exclusively, so no link is followed): a name no other user
// can take first.
//
// Later runs find it again: the first name of that form, in name order, that
// is a folder (not a link) of this user with mode 0700. Folders of that form
// that are not ours, or not private, are passed over, so a planted one stops
// nothing. Two first runs at the same moment may each make one; each looks
// again after making its own and takes the first, so they nearly always
// meet in one folder, and every run after them does.
//
// Threads: any.
#pragma once

#include <string>

namespace kivora {

class PrivateFallbackFolder {
  public:
    // The folder without a trailing "/"; empty when none can be made
    // (File::LastError() tells why).
    static std::string Path();

    // The same below `base` instead of the system's temporary folder.
    static std::string ChooseIn(const std::string& base);
};

}  // namespace kivora
