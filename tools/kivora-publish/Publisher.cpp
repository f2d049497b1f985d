/*
 * Publishes a release into OUT, or changes the rollout share of the release served there.
 * Release() checks the version, keys and folders, then passes one ReleaseTree along: HashFiles()
 * fills in the SHA-256s, StorePayloads() the MD5s and StoreDeltas() the patches, and
 * WriteRelease() turns the result into the description and the index. The order is fixed, since
 * patches are made from stored payloads and the description names both. Release() and
 * ChangeRollout() meet in PlaceDescription(), which swaps the description and its signature. Steps
 * return false with the reason in `error`, and the two commands print it and return kFailed.
 */
#include "tools/kivora-publish/Publisher.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "core/VersionOrder.h"
#include "description/SignatureCheck.h"
#include "description/UpdateFile.h"
#include "platform/File.h"
#include "platform/TextCodec.h"
#include "tools/kivora-publish/DeltaMaker.h"
#include "tools/kivora-publish/DescriptionWriter.h"
#include "tools/kivora-publish/FileHasher.h"
#include "tools/kivora-publish/PublishFolder.h"
#include "tools/kivora-publish/ReleaseSigner.h"
#include "tools/kivora-publish/ReleaseVerifier.h"
#include "tools/kivora-publish/RolloutEdit.h"

namespace kivora::publish {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int64_t kSecondsPerDay = 86400;

// True when `path` is `folder` or lies below it, links resolved.
bool Inside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist, as OUT may not before its first
    // release; `folder` itself has to exist.
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) {
        return false;
    }
    // With /srv/app as the folder, /srv/app/out gives "out" and is inside, /srv/app gives "." and
    // counts as inside too, and /srv/out gives "../out" and is outside.
    const std::string relative = real.lexically_relative(root).string();
    return relative == "." || (!relative.empty() && relative.rfind("..", 0) != 0);
}

int Refuse(const std::string& why) {
    std::cerr << "kivora-publish: " << why << "\n";
    return kFailed;
}

// Progress lines on standard error at most about once a second.
class ProgressLine {
  public:
    explicit ProgressLine(bool shown) : shown_(shown) {}
    void Show(const std::string& text, bool last) {
        const auto now = std::chrono::steady_clock::now();
        // `last` skips the wait, so the final count appears even when another line was written a
        // moment ago. Texts that come too soon are dropped, not queued.
        if (shown_ && (last || now - shownAt_ >= std::chrono::seconds(1))) {
            std::cerr << "kivora-publish: " << text << "\n";
            shownAt_ = now;
        }
    }

  private:
    bool shown_;
    std::chrono::steady_clock::time_point shownAt_{};
};

}  // namespace

int64_t Publisher::PublishTime() {
    // An empty SOURCE_DATE_EPOCH counts as unset. A fixed value makes the published time the same
    // from run to run.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        return std::strtoll(epoch, nullptr, 10);
    }
    return static_cast<int64_t>(std::time(nullptr));
}

// Formats in UTC whatever the local time zone is: 86400 gives "1970-01-02T00:00:00Z".
std::string Publisher::Timestamp(int64_t secondsSinceEpoch) {
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Counts links and folders as well as files: 300 entries stay quiet, 301 report.
bool Publisher::Reports(const ReleaseTree& tree) const {
    return tree.Entries().size() > kProgressFiles;
}

int Publisher::Release() {
    std::string error;
    std::optional<ReleaseIndex> index = ReleaseIndex::Load(options_.out, error);
    if (!index) {
        return Refuse(error);
    }
    // Comes before the scan and the hashing, so a version that is too low is refused without
    // reading the application folder.
    if (!CheckVersion(*index, error)) {
        return Refuse(error);
    }
    ReleaseSigner signer;
    for (const std::string& key : options_.keys) {
        if (!signer.AddKey(key, error)) {
            return Refuse(error + "; nothing was published");
        }
    }
    if (Inside(options_.out, options_.app)) {
        return Refuse(options_.out + " lies inside " + options_.app +
                      ": the next release would carry this one; nothing was published");
    }
    std::optional<ReleaseTree> tree = ReleaseTree::Scan(options_.app, error);
    if (!tree) {
        return Refuse(error + "; nothing was published");
    }
    ProgressLine progress(Reports(*tree));
    const bool hashed = tree->HashFiles(
        [&](size_t done, size_t total) {
            progress.Show("hashed " + std::to_string(done) + "/" + std::to_string(total) + " files",
                          done == total);
        },
        error);
    // A failed hash skips the size check, so `error` still holds the reason from HashFiles() when
    // the next condition reports it.
    if (hashed && !CheckSize(*tree, *index, error)) {
        return Refuse(error + "; nothing was published");
    }
    // The chain stops at the first step that fails. StoreDeltas() reads the new payloads back from
    // OUT, so it has to follow StorePayloads(); WriteRelease() comes last because it needs what
    // both added to the tree.
    if (!hashed || !StorePayloads(*tree, *index, error) || !StoreDeltas(*tree, *index, error) ||
        !WriteRelease(*tree, signer, *index, error)) {
        return Refuse(error + "; " + options_.out + " still serves the previous release");
    }
    return kDone;
}

// Takes the higher of the index's newest version and the served description's version, and demands
// one strictly above it: with 1.4 in the index and 1.5 served, 1.5 is refused as well as 1.4. When
// neither gives a version, the new one passes unchecked.
bool Publisher::CheckVersion(const ReleaseIndex& index, std::string& error) const {
    std::string newest = index.NewestVersion();
    // A description this tool did not write counts as well.
    const std::string served =
        ReleaseVerifier::DescriptionVersion(options_.out + "/" + kDescription);
    if (!served.empty() && (newest.empty() || CompareVersions(served, newest) == 1)) {
        newest = served;
    }
    if (!newest.empty() && CompareVersions(options_.version, newest) != 1) {
        error = "version " + options_.version + " is not higher than " + newest +
                ", the newest release in " + options_.out + "; nothing was published";
        return false;
    }
    return true;
}

// The updater refuses a description larger than it reads; the MD5s are not
// known yet, but their length is.
bool Publisher::CheckSize(const ReleaseTree& tree, const ReleaseIndex& index,
                          std::string& error) const {
    // The zeros go into a copy, so the MD5s in `tree` stay as they are until StorePayloads() sets
    // them.
    ReleaseTree sized = tree;
    for (ReleaseEntry& entry : sized.Entries()) {
        entry.md5.assign(entry.kind == ReleaseEntry::Kind::kFile ? 32 : 0, '0');
    }
    const size_t bytes = Description(sized, index, Timestamp(PublishTime())).size();
    if (bytes > CUpdateFile::kMaxDescriptionBytes) {
        error = "the description would have " + std::to_string(bytes) +
                " bytes, more than the updater reads (" +
                std::to_string(CUpdateFile::kMaxDescriptionBytes) + ")";
        return false;
    }
    return true;
}

// A file gets its MD5 in one of three ways: from the index when its bytes were published before,
// by hashing the source again when the payload is there without a record, or from StorePayload()
// while it copies.
bool Publisher::StorePayloads(ReleaseTree& tree, const ReleaseIndex& index,
                              std::string& error) const {
    const PublishFolder out(options_.out);
    if (!out.Prepare(error)) {
        return false;
    }
    // The MD5 of bytes published before is on record under their SHA-256.
    std::map<std::string, std::string> md5Of;
    for (const ReleaseIndex::Release& release : index.Releases()) {
        for (const ReleaseEntry& entry : release.entries) {
            // emplace keeps the first record when several releases hold the same bytes.
            md5Of.emplace(entry.sha256, entry.md5);
        }
    }
    ProgressLine progress(Reports(tree));
    uint64_t written = 0;
    for (ReleaseEntry& entry : tree.Entries()) {
        if (entry.kind != ReleaseEntry::Kind::kFile) {
            continue;
        }
        const auto known = md5Of.find(entry.sha256);
        // A record alone is not enough: when the payload is gone from OUT, the file is copied in
        // again.
        if (known != md5Of.end() && out.HasPayload(entry)) {
            entry.md5 = known->second;
        } else if (out.HasPayload(entry)) {
            // A run that stopped before writing its index can leave a payload without a record.
            // Hashing the source again supplies the MD5, and a SHA-256 that differs from the
            // entry's shows that the file changed after HashFiles() read it.
            const std::optional<FileHasher::Digests> digests = FileHasher::Hash(tree.PathOf(entry));
            if (!digests || digests->sha256 != entry.sha256) {
                error = entry.name + " changed while it was being published";
                return false;
            }
            entry.md5 = digests->md5;
        } else if (!out.StorePayload(
                       entry, tree.PathOf(entry),
                       [&](uint64_t bytes) {
                           written += bytes;
                           progress.Show(std::to_string(written) + " bytes written", false);
                       },
                       error)) {
            return false;
        }
        // A later file of this tree with the same bytes finds its MD5 here and need not be copied
        // or hashed again.
        md5Of.emplace(entry.sha256, entry.md5);
    }
    progress.Show(std::to_string(written) + " bytes written", true);
    return out.Sync(error);
}

// Every base is a payload of OUT already (each release stored its files), so
// a patch needs nothing of DIR but the new bytes. A base whose payload went
// missing gives no patch; the file ships whole as always.
bool Publisher::StoreDeltas(ReleaseTree& tree, const ReleaseIndex& index,
                            std::string& error) const {
    const std::vector<ReleaseIndex::Release>& releases = index.Releases();
    // A negative count is taken as 0, which turns patches off; a count above the number of
    // releases uses them all.
    const size_t recent = std::min<size_t>(releases.size(), std::max(options_.deltas, 0));
    if (recent == 0) {
        return true;
    }
    // The earlier contents of each name, newest release first.
    std::map<std::string, std::vector<ReleaseEntry>> earlier;
    // Walks back from the newest release: with 5 releases and `recent` at 3, `i` is 4, 3 and 2.
    // The release being published joins the index later, in WriteRelease(), so it is not among its
    // own bases.
    for (size_t i = releases.size(); i-- > releases.size() - recent;) {
        for (const ReleaseEntry& entry : releases[i].entries) {
            if (entry.kind == ReleaseEntry::Kind::kFile) {
                earlier[entry.name].push_back(entry);
            }
        }
    }
    const PublishFolder out(options_.out);
    ProgressLine progress(Reports(tree));
    size_t made = 0;
    for (ReleaseEntry& entry : tree.Entries()) {
        const auto bases = earlier.find(entry.name);
        // A name that is new, or that was no file in those releases, has no bases and ships whole.
        if (entry.kind != ReleaseEntry::Kind::kFile || bases == earlier.end() ||
            entry.size > DeltaMaker::kMaxFileBytes) {
            continue;
        }
        if (!StoreDeltasOf(entry, bases->second, out, error)) {
            return false;
        }
        made += entry.deltas.size();
        progress.Show(std::to_string(made) + " patches made", false);
    }
    progress.Show(std::to_string(made) + " patches made", true);
    return true;
}

bool Publisher::StoreDeltasOf(ReleaseEntry& entry, const std::vector<ReleaseEntry>& bases,
                              const PublishFolder& out, std::string& error) const {
    std::optional<std::string> target;
    // Starting with the file's own hash keeps unchanged bytes from getting a patch to themselves,
    // and the set drops repeats: earlier contents A, B, A before a new C are tried as A and B.
    std::set<std::string> tried{entry.sha256};
    for (const ReleaseEntry& base : bases) {
        if (!tried.insert(base.sha256).second || base.size > DeltaMaker::kMaxFileBytes ||
            !out.HasPayload(base)) {
            continue;
        }
        // The payload was just stored from these very bytes and checked.
        if (!target) {
            // Read at the first base that qualifies and kept for the others, so a file without a
            // usable base is not read here.
            target = File::ReadWholeFile(out.PathOf(DescriptionWriter::PayloadPath(entry.sha256)),
                                         0, DeltaMaker::kMaxFileBytes);
            if (!target || target->size() != entry.size) {
                error = "the payload of " + entry.name + " cannot be read";
                return false;
            }
        }
        const std::optional<std::string> baseBytes = File::ReadWholeFile(
            out.PathOf(DescriptionWriter::PayloadPath(base.sha256)), 0, DeltaMaker::kMaxFileBytes);
        // An unreadable target fails the run, but an unreadable base costs no more than its own
        // patch.
        if (!baseBytes || baseBytes->size() != base.size) {
            continue;
        }
        const std::optional<std::string> patch = DeltaMaker::Make(*baseBytes, *target);
        if (!patch) {
            continue;
        }
        const std::string sha256 = DeltaMaker::Sha256(*patch);
        const std::string name = DescriptionWriter::PayloadPath(sha256);
        std::string staged;
        if (sha256.empty() || !out.Stage(name, *patch, staged, error) ||
            !out.Place(staged, name, error)) {
            // An empty hash brings no reason of its own, so one is supplied when `error` is still
            // empty.
            if (error.empty()) {
                error = "a patch of " + entry.name + " cannot be hashed";
            }
            return false;
        }
        // Recorded once Place() has succeeded, so the entry lists no patch that failed to reach
        // OUT.
        entry.deltas.push_back({base.sha256, sha256, patch->size()});
    }
    return true;
}

// Writes nothing to OUT, which lets CheckSize() build the text early just to measure it. `index`
// must not hold the new release yet, or its entries would be listed among the earlier ones.
std::string Publisher::Description(const ReleaseTree& tree, const ReleaseIndex& index,
                                   const std::string& published) const {
    DescriptionWriter::Release release;
    release.appName = options_.name;
    release.version = options_.version;
    release.baseUrl = options_.url;
    release.published = published;
    if (options_.expiresDays) {
        // An expiry of 30 days adds 2592000 seconds to the publish time.
        release.expires = Timestamp(PublishTime() + *options_.expiresDays * kSecondsPerDay);
    }
    release.rollout = options_.rollout;
    release.entries = tree.Entries();
    for (const ReleaseIndex::Release& earlier : index.Releases()) {
        release.earlier.insert(release.earlier.end(), earlier.entries.begin(),
                               earlier.entries.end());
    }
    return DescriptionWriter::Write(release);
}

// The description and its signature are two files, so no rename swaps both
// at once. Before the new description goes in, the signature file holds the
// new signatures and the old ones side by side: a client that reads the old
// description, the new one, or one of each around a rename finds a signature
// that holds. The new signatures alone replace it once the description is
// in place.
bool Publisher::PlaceBridge(const PublishFolder& out, const std::string& signature,
                            std::string& error) const {
    // Without old signatures to read, the bridge holds the new ones alone. When an earlier run
    // stopped right after its bridge went in, the file holds two sets; both are carried over if
    // they fit, so the description still served keeps its signature.
    std::optional<std::string> old =
        File::ReadWholeFile(out.PathOf(kSignature), 0, CSignatureCheck::kMaxSignatureFileBytes);
    // Only raw signatures are carried over, and only while the reader's
    // bound holds both sets.
    if (!old || old->size() % CSignatureCheck::kSignatureBytes != 0 ||
        signature.size() + old->size() > CSignatureCheck::kMaxSignatureFileBytes) {
        old = std::string();
    }
    // Staged under a name of its own: the final signature file is already
    // staged under the signature's temporary name.
    std::string staged;
    return out.Stage(std::string(kSignature) + ".bridge", signature + *old, staged, error) &&
           out.Place(staged, kSignature, error);
}

bool Publisher::WriteRelease(const ReleaseTree& tree, const ReleaseSigner& signer,
                             ReleaseIndex& index, std::string& error) const {
    const PublishFolder out(options_.out);
    // One text goes into both the description and the index, so the two agree even if the clock
    // moves on meanwhile.
    const std::string published = Timestamp(PublishTime());
    const std::string description = Description(tree, index, published);
    if (!PlaceDescription(out, description, signer, error)) {
        return false;
    }
    // Follows the description. If a run stops between the two, the index lacks this release, and
    // CheckVersion() learns its version from the served description next time.
    index.Add({options_.version, published, tree.Entries()});
    std::string stagedIndex;
    return out.Stage(ReleaseIndex::kFileName, index.Text(), stagedIndex, error) &&
           out.Place(stagedIndex, ReleaseIndex::kFileName, error) && out.Sync(error);
}

// Edits the served description instead of building one from a tree, so the payloads and the index
// are not touched.
int Publisher::ChangeRollout(int percent) {
    const PublishFolder out(options_.out);
    const std::optional<std::string> bytes =
        File::ReadWholeFile(out.PathOf(kDescription), 0, CUpdateFile::kMaxDescriptionBytes);
    // FF FE is the byte order mark of UTF-16 little-endian. It is cut off before decoding and put
    // back in front of the edited text, so the new signature covers it too.
    if (!bytes || bytes->rfind("\xFF\xFE", 0) != 0) {
        return Refuse(out.PathOf(kDescription) + " is not a description this tool wrote");
    }
    ReleaseSigner signer;
    std::string error;
    for (const std::string& key : options_.keys) {
        if (!signer.AddKey(key, error)) {
            return Refuse(error + "; nothing was changed");
        }
    }
    // Without this refusal PlaceDescription() would take the change for an unsigned release and
    // delete the signature file.
    if (signer.Empty() && File::LinkStat(out.PathOf(kSignature))) {
        return Refuse("the newest release is signed: give its --key; nothing was changed");
    }
    const std::optional<std::string> text = RolloutEdit::Apply(
        TextCodec::Utf16LeBytesToUtf8(bytes->substr(2)), percent, PublishTime(), error);
    if (!text) {
        return Refuse(error + "; nothing was changed");
    }
    if (!PlaceDescription(out, "\xFF\xFE" + TextCodec::Utf8ToUtf16LeBytes(*text), signer, error)) {
        return Refuse(error);
    }
    return kDone;
}

// Both files are staged before a served one changes, so a failure to sign or stage leaves the old
// pair as it was. With keys, three renames follow: the bridge, the description, the final
// signature.
bool Publisher::PlaceDescription(const PublishFolder& out, const std::string& description,
                                 const ReleaseSigner& signer, std::string& error) const {
    std::string stagedDescription, stagedSignature;
    std::optional<std::string> signature;
    if (!signer.Empty()) {
        // Covers the exact bytes staged below; altering `description` after this point would break
        // the signature.
        signature = signer.Sign(description);
        if (!signature) {
            error = "the description could not be signed";
            return false;
        }
        if (!out.Stage(kSignature, *signature, stagedSignature, error)) {
            return false;
        }
    }
    // Without keys `stagedSignature` is empty, and the unlink below finds nothing to remove.
    if (!out.Stage(kDescription, description, stagedDescription, error)) {
        ::unlink(stagedSignature.c_str());
        return false;
    }
    if (signature && !PlaceBridge(out, *signature, error)) {
        ::unlink(stagedSignature.c_str());
        ::unlink(stagedDescription.c_str());
        return false;
    }
    // If this rename fails the bridge stays, and the old signatures it carried over still match
    // the old description.
    if (!out.Place(stagedDescription, kDescription, error)) {
        ::unlink(stagedSignature.c_str());
        return false;
    }
    // The old description is gone by now, so its signatures can be dropped.
    if (!stagedSignature.empty() && !out.Place(stagedSignature, kSignature, error)) {
        return false;
    }
    if (stagedSignature.empty()) {
        // An unsigned release after signed ones: the old signature would
        // only make the updater refuse the new description.
        ::unlink(out.PathOf(kSignature).c_str());
    }
    return true;
}

}  // namespace kivora::publish
