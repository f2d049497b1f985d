// CFtpFileObject: transfers from ftp URLs.
//
// Open() logs in, changes to the file's folder and asks for the file's size
// (SIZE) and modification time (MDTM) without fetching it; it fails when the
// server refuses the login, the folder or the file. The MDTM time is the
// resume stamp; a resumed copy continues with REST and starts over when the
// server refuses it. Passive mode, which works through firewalls and NAT.
//
// Threads: Open() and the getters on the caller's thread, the copy on the
// object's thread (see CTransferObject).
#pragma once

#include "transfer/CurlHandle.h"
#include "transfer/TransferObject.h"

namespace kivora {

class CFtpFileObject : public CTransferObject {
  public:
    struct FtpSource : Source {
        CurlSetup setup;
    };

    bool Open(const std::string& location, const std::string& userName,
              const std::string& password) override;

  protected:
    void Copy(CopyJob& job) override;

  private:
    using CopyContext = BodyContext;
    CURLcode Fetch(CopyJob& job, CopyContext& context);

    CCurlHandle copyHandle_;  // object's thread only
};

}  // namespace kivora
