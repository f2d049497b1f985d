// Publisher: the "release" command. Checks everything first (the version
// against the releases already in OUT, the keys, the tree of DIR) and
// refuses before OUT is touched; then stores the payloads that OUT lacks,
// syncs them, writes the signature and the description (each under a
// temporary name, renamed into place, the description last) and finally
// the index. A run that fails or is stopped part way leaves OUT serving the
// previous release: what it wrote before the description are payloads
// nothing names yet.
//
// Threads: one object is used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kivora-publish/ReleaseIndex.h"
#include "tools/kivora-publish/ReleaseSigner.h"
#include "tools/kivora-publish/ReleaseTree.h"

namespace kivora::publish {

class PublishFolder;

class Publisher {
  public:
    struct Options {
        std::string name, version, app, out, url;
        std::vector<std::string> keys;
        std::optional<int> expiresDays;
        std::optional<int> rollout;  // ROLLOUT of the release; none: everyone
        // Patches from each file's contents in this many of the newest releases.
        int deltas = 3;
    };

    static constexpr const char* kDescription = "UpdateInfo.xml";
    static constexpr const char* kSignature = "UpdateInfo.xml.sig";
    // Trees with more files than this report their progress.
    static constexpr size_t kProgressFiles = 300;

    explicit Publisher(Options options) : options_(std::move(options)) {}

    // 0 done, 1 refused or failed (the reason on standard error).
    int Release();
    // The "rollout" command: gives the newest release in OUT the share
    // `percent` and a new PUBLISHED time (the expiry moves by as much, so
    // the release keeps its period of validity), signed again with the
    // keys; nothing else changes. A signed release is refused without keys.
    int ChangeRollout(int percent);

    // The time a release is published at: SOURCE_DATE_EPOCH when set, else
    // now, as "YYYY-MM-DDTHH:MM:SSZ"; `days` later for the expiry.
    static std::string Timestamp(int64_t secondsSinceEpoch);
    static int64_t PublishTime();

  private:
    bool CheckVersion(const ReleaseIndex& index, std::string& error) const;
    bool CheckSize(const ReleaseTree& tree, const ReleaseIndex& index, std::string& error) const;
    bool StorePayloads(ReleaseTree& tree, const ReleaseIndex& index, std::string& error) const;
    // Stores a patch for every changed file from each of its earlier
    // contents in the last `deltas` releases, where one is worth it.
    bool StoreDeltas(ReleaseTree& tree, const ReleaseIndex& index, std::string& error) const;
    // The patches of one file from `bases`, its earlier contents (newest
    // first); false only when OUT cannot be read or written.
    bool StoreDeltasOf(ReleaseEntry& entry, const std::vector<ReleaseEntry>& bases,
                       const PublishFolder& out, std::string& error) const;
    // Puts the new signatures beside the ones already published into the
    // signature file (see the definition).
    bool PlaceBridge(const PublishFolder& out, const std::string& signature,
                     std::string& error) const;
    bool WriteRelease(const ReleaseTree& tree, const ReleaseSigner& signer, ReleaseIndex& index,
                      std::string& error) const;
    std::string Description(const ReleaseTree& tree, const ReleaseIndex& index,
                            const std::string& published) const;
    // Stages the signature (when there are keys) and `description`, then
    // puts both in place, the description first behind a bridging signature.
    bool PlaceDescription(const PublishFolder& out, const std::string& description,
                          const ReleaseSigner& signer, std::string& error) const;
    bool Reports(const ReleaseTree& tree) const;

    Options options_;
};

}  // namespace kivora::publish
