// CNetworkFileObject: copies from a file in the file system (a local path, a
// mounted share or a file:// URL on this machine).
//
// The source's modification time is its resume stamp; a completed copy gets
// the source's access and modification times.
// Threads: Open() and the getters on the caller's thread, the copy on the
// object's thread (see CTransferObject).
#pragma once

#include "platform/File.h"
#include "transfer/TransferObject.h"

namespace kivora {

class CNetworkFileObject : public CTransferObject {
  public:
    struct FileSource : Source {
        std::string path;
        File file;  // read with ReadAt() only: jobs share it
        FileTime accessed;
        FileTime modifiedExact;
    };

    // The file-system path a location names: the text itself, or the path of
    // a file:// URL (empty for a file:// URL that names another host).
    static std::string PathOf(const std::string& location);

    bool Open(const std::string& location, const std::string& userName,
              const std::string& password) override;

  protected:
    void Copy(CopyJob& job) override;
    void OnStartWithoutSource() override;
};

}  // namespace kivora
