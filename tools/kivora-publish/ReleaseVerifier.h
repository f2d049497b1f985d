// ReleaseVerifier: the "verify" command. Reads OUT's description as the
// updater would (UTF-16LE), checks that it has UPDATEINFO and
// GENERAL/VERSION, that every payload a download action names (its file and
// its patches) is in OUT with the size and SHA-256 the action gives, and, for every public key
// given, that the signature file holds a signature of the description made
// with that key.
//
// Threads: one object is used by one thread.
#pragma once

#include <string>
#include <vector>

namespace kivora {
class CXmlDoc;
}

namespace kivora::publish {

class ReleaseVerifier {
  public:
    ReleaseVerifier(std::string out, std::vector<std::string> publicKeys)
        : out_(std::move(out)), publicKeys_(std::move(publicKeys)) {}

    // The problems found, one line each; none when all holds.
    std::vector<std::string> Problems() const;

    // GENERAL/VERSION of the description file at `path`; empty when there
    // is none or it cannot be read.
    static std::string DescriptionVersion(const std::string& path);

  private:
    struct Download {
        std::string file, location, sha256, size;
    };
    static void AddDeltas(CXmlDoc& doc, const std::string& file, std::vector<Download>& downloads);
    void CheckPayload(const Download& download, std::vector<std::string>& problems) const;
    void CheckSignature(const std::string& description, std::vector<std::string>& problems) const;

    std::string out_;
    std::vector<std::string> publicKeys_;
};

}  // namespace kivora::publish
