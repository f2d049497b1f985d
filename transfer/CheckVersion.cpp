/*
 * Runs the update check as a chain of single downloads on a message-driven task. Download starts a
 * transfer and records its phase. The report that comes back through OnMessage resumes in OnStep
 * or OnDownloadError, which choose the next step by that phase. The chain goes from an optional
 * selector plug-in to the update description, through any redirections, then to an optional
 * self-update description and package, and ends in Decide. Files in the updater temporary folder
 * carry the data between steps, and the accepted description is parsed into run_.model. Each end
 * posts one result to the owner and quits, so a step returns at once after handing control on.
 */
#include "transfer/CheckVersion.h"

#include <cstdio>

#include "BuildConfig.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/PathResolver.h"
#include "core/Settings.h"
#include "core/TaskControl.h"
#include "core/XmlDoc.h"
#include "description/AcceptedVersions.h"
#include "description/CheckCache.h"
#include "description/DescriptionSignature.h"
#include "description/DescriptionTerms.h"
#include "description/FileDigest.h"
#include "description/FileState.h"
#include "description/InstalledSections.h"
#include "description/Rollout.h"
#include "description/SelectorPlugin.h"
#include "description/SelfUpdateInfo.h"
#include "description/SignatureCheck.h"
#include "description/UpdateFile.h"
#include "description/VersionCompare.h"
#include "lang/Language.h"
#include "lang/TextId.h"
#include "platform/File.h"
#include "platform/FileTree.h"
#include "transfer/ConnectionCheck.h"
#include "transfer/FetchEstimate.h"
#include "transfer/HttpFileObject.h"
#include "transfer/Internet.h"

namespace kivora {
namespace {

// Appended to the build's developer URL when the settings name no self-update location of their
// own.
constexpr const char* kDefaultSelfUpdatePath = "/updater/SelfUpdate.xml";
// The verified copy of the updater package waits in this sub-folder of the
// updater temporary folder, apart from the name the update unpacks from.
constexpr const char* kSignedFolder = "signed/";

void RemoveFile(const std::string& path) {
    FileTree::Remove(path);
}

bool FileExists(const std::string& path) {
    return FileTree::IsRegularFile(path);
}

// Tests the placeholders of both forms, so RemoteDate needs one check whichever of the two queries
// it made.
bool IsUnknownDate(const std::string& date) {
    return date == kUnknownDate || date == kUnknownDateTime;
}

// The date a file's download sources report: the first source of the first
// download action that knows one; "1970-01-01" when none does.
std::string RemoteDate(const CFileData& file, bool withTime) {
    CInternet& internet = CInternet::Instance();
    for (const FileAction& action : file.actions) {
        if (action.type != FileAction::kDownload) {
            continue;
        }
        // Sources are asked in order and the first usable date wins, so later sources cost no
        // request once one has answered.
        for (const std::string& source : action.sources) {
            const std::string date = withTime ? internet.GetRemoteFileDateTime(source)
                                              : internet.GetRemoteFileDate(source);
            if (!IsUnknownDate(date)) {
                return date;
            }
        }
    }
    return kUnknownDate;
}

}  // namespace

bool CCheckVersion::InitInstance() {
    CLog::Instance().Write("CCheckVersion::InitInstance");
    internet_ = &CInternet::Instance();
    // Needs the task to be owned by a shared_ptr already, otherwise the weak pointer is empty.
    // Being weak, it does not keep the task alive after its owner lets go.
    internet_->SetOwner(weak_from_this());
    return true;
}

int CCheckVersion::ExitInstance() {
    CLog::Instance().Write("CCheckVersion::ExitInstance");
    if (internet_) {
        internet_->CancelTransfer();
    }
    // From here on OnMessage ignores transfer reports, including one that the cancel above may
    // still cause.
    finished_ = true;
    return 0;
}

void CCheckVersion::OnMessage(const Message& message) {
    switch (message.id) {
        case COMMAND_ID:
            // Task control sees each command first; only a start command it leaves unhandled
            // begins the check.
            if (!CTaskControl::Handle(*this, message.wParam) && message.wParam == COMMAND_START) {
                Begin();
            }
            break;
        // A transfer reports its end with STEP_ID, and a failure with ERROR_ID
        // followed by STEP_ID, or by nothing when the copy never began. Only
        // the first report of the download in flight counts.
        case STEP_ID:
            if (downloading_ && !finished_) {
                // Cleared before OnStep, not after it: OnStep may start the next download, which
                // sets the flag again, and clearing it afterwards would make that download's
                // report be ignored.
                downloading_ = false;
                OnStep();
            }
            break;
        case ERROR_ID:
            if (downloading_ && !finished_) {
                downloading_ = false;
                OnDownloadError();
            }
            break;
        default:
            break;
    }
}

const std::string& CCheckVersion::ConfiguredKeys() const {
    return run_.settings.DescriptionSigningKey();
}

// When this is false, FetchSignature fetches nothing, and signature verification, the
// description's terms and the record of accepted versions are all skipped.
bool CCheckVersion::SignatureRequired() const {
    return CDescriptionSignature::IsRequired(ConfiguredKeys());
}

std::string CCheckVersion::TempPath(const std::string& name) const {
    return run_.paths.UpdaterTempFolder() + name;
}

// Meaningful only after AfterSelfUpdateDescription has loaded CSelfUpdateInfo, because the file
// name comes from that shared instance.
std::string CCheckVersion::SignedPackagePath() const {
    return TempPath(kSignedFolder) + CSelfUpdateInfo::Instance().PackageName();
}

// Starts one transfer with the limits that suit its phase. On false no report will ever arrive, so
// the caller must continue the chain or end the task itself; otherwise the check would hang.
bool CCheckVersion::Download(Phase phase, const std::string& location, const std::string& path) {
    phase_ = phase;
    TransferLimits limits;
    if (phase == Phase::kDescriptionSignature || phase == Phase::kSelfUpdateSignature) {
        // The extra byte tells a file that is too long from one of exactly the permitted size; cut
        // at the limit itself, the two would look the same.
        limits.keepAtMost = CSignatureCheck::kMaxSignatureFileBytes + 1;
    } else if (phase == Phase::kDescription || phase == Phase::kSelfUpdate) {
        // One byte more than a description may have, so the size check
        // before parsing sees what is too large, without the disk filling.
        limits.keepAtMost = CUpdateFile::kMaxDescriptionBytes + 1;
    } else {
        // The selector, the updater package and the signatures of both come here; their limit is
        // the configured one.
        limits.unannounced = static_cast<uint64_t>(run_.settings.MaxDownloadSize());
    }
    if (phase == Phase::kDescription || phase == Phase::kDescriptionSignature) {
        AskConditionally(phase, limits);
    }
    if (!internet_->DownloadFile(location, path, false, limits)) {
        return false;
    }
    // Set only for a transfer that really started: downloading_ lets OnMessage accept its report,
    // and answered_ tells TakeAnswer that the last HTTP answer belongs to it.
    downloading_ = true;
    answered_ = true;
    return true;
}

// Ends the check with anything other than an available update, which includes "no new version" as
// well as real failures. finished_ makes OnMessage drop later transfer reports, and callers must
// return right after.
void CCheckVersion::Report(int64_t kind, const std::string& text) {
    finished_ = true;
    PostToOwner(ERROR_ID, kind, 0, text);
    Quit();
}

// The counterpart of Report for an update that is on offer; Decide calls it as its last act.
void CCheckVersion::Complete() {
    finished_ = true;
    PostToOwner(TASKCOMPLETE_ID, TASK_CHECKVERSION, 0);
    Quit();
}

void CCheckVersion::Begin() {
    // A second start command must not restart a chain that is already under way.
    if (started_) {
        return;
    }
    started_ = true;
    const CSettings& settings = run_.settings;
    appName_ = settings.AppName();
    signatureThreshold_ = settings.DescriptionKeyThreshold();
    // The connection test runs only when the settings ask for it, and a failed test ends the check
    // before any download.
    if (settings.CheckConnection() &&
        !CConnectionCheck::CheckConnection(settings.Connection(), settings.ServerTimeout())) {
        Report(ERROR_NOCONNECTION);
        return;
    }
    selectorLocation_ = settings.UpdateSelector();
    // With a selector configured, its answer gives the description's location; the configured
    // update URL is used below only when there is none.
    if (!selectorLocation_.empty()) {
        if (!Download(Phase::kSelector, selectorLocation_, TempPath(kSelectorFile))) {
            Report(ERROR_SERVER);
        }
        return;
    }
    DownloadDescription(settings.UpdateUrl());
}

void CCheckVersion::OnStep() {
    switch (phase_) {
        case Phase::kSelector:
            // The plug-in is only loaded with its signature beside it.
            if (!Download(Phase::kSelectorSignature,
                          selectorLocation_ + CSelectorPlugin::kSignatureSuffix,
                          TempPath(kSelectorFile) + CSelectorPlugin::kSignatureSuffix)) {
                // The signature download did not start, so no report will come and the next step
                // is called directly.
                AfterSelector();
            }
            break;
        case Phase::kSelectorSignature:
            AfterSelector();
            break;
        case Phase::kDescription:
            // Must come before FetchSignature, whose download would replace the HTTP answer read
            // here.
            TakeAnswer(Phase::kDescription, TempPath(kDescriptionFile));
            FetchSignature(Phase::kDescriptionSignature, descriptionLocation_,
                           TempPath(kDescriptionFile));
            break;
        case Phase::kDescriptionSignature:
            // Without required signatures FetchSignature gets here directly, with no transfer
            // whose answer could be taken.
            if (SignatureRequired()) {
                TakeAnswer(Phase::kDescriptionSignature,
                           TempPath(kDescriptionFile) + CDescriptionSignature::kSignatureSuffix);
            }
            AfterDescriptionSignature();
            break;
        case Phase::kSelfUpdate:
            FetchSignature(Phase::kSelfUpdateSignature, SelfUpdateLocation(),
                           TempPath(kSelfUpdateFile));
            break;
        case Phase::kSelfUpdateSignature:
            AfterSelfUpdateSignature();
            break;
        case Phase::kPackage:
            AfterPackage();
            break;
        case Phase::kPackageSignature:
            AfterPackageSignature();
            break;
        default:
            break;
    }
}

// The phase decides how much a failure costs. Losing the selector or the description ends the
// check, while losing a self-update file only drops the self-update and goes on to Decide, so the
// application's own update can still be offered.
void CCheckVersion::OnDownloadError() {
    switch (phase_) {
        case Phase::kDescriptionSignature:
            // Goes through RefuseDescription because the description itself may be a kept copy, in
            // which case a full fetch is still worth trying.
            RefuseDescription(CSignatureCheck::Reason(CSignatureCheck::Result::kMissing));
            break;
        case Phase::kSelfUpdateSignature:
            CDescriptionSignature::LogRefusal(
                CSignatureCheck::Reason(CSignatureCheck::Result::kMissing), SelfUpdateLocation());
            [[fallthrough]];
        case Phase::kSelfUpdate:
            RemoveFile(TempPath(kSelfUpdateFile));
            RemoveFile(TempPath(kSelfUpdateFile) + CDescriptionSignature::kSignatureSuffix);
            CLog::Instance().Write("CCheckVersion: no self-update description, no self-update");
            Decide();
            break;
        case Phase::kPackage:
        case Phase::kPackageSignature:
            SkipSelfUpdate("the updater package or its signature could not be downloaded");
            break;
        // Reached by the selector, its signature and the description.
        default:
            RemoveFile(TempPath(kSelectorFile));
            RemoveFile(TempPath(kSelectorFile) + CSelectorPlugin::kSignatureSuffix);
            Report(ERROR_SERVER);
            break;
    }
}

void CCheckVersion::AfterSelector() {
    const std::string plugin = TempPath(kSelectorFile);
    DownloadDescription(
        CSelectorPlugin::SelectLocation(plugin, plugin + CSelectorPlugin::kSignatureSuffix,
                                        CSelectorPlugin::PublicKey(run_.settings.SelectorKey())));
}

// Starts one description afresh: the first, each redirection target and a repeat in full all pass
// here. The location and the kept copy must be set before Download, because AskConditionally reads
// both to build the request.
void CCheckVersion::DownloadDescription(const std::string& location) {
    visited_.insert(location);
    descriptionLocation_ = location;
    kept_.reset();
    taken_ = {};
    usedKept_ = false;
    // inFull_ is never cleared, so after one refused copy every later description of this run,
    // redirection targets included, is also fetched without the cache.
    if (!inFull_ && CInternet::KindOf(location) == CInternet::Kind::kHttp) {
        kept_ = CCheckCache::Load(appName_, location);
    }
    // A signature left by an earlier description must not stand in for this one's.
    RemoveFile(TempPath(kDescriptionFile) + CDescriptionSignature::kSignatureSuffix);
    if (!Download(Phase::kDescription, location, TempPath(kDescriptionFile))) {
        // Nothing will come back to continue with: the task ends like after
        // any other report, so that an owner waiting for its end is not held.
        Report(ERROR_SERVER);
    }
}

void CCheckVersion::FetchSignature(Phase phase, const std::string& location,
                                   const std::string& path) {
    // Set here as well as in Download, because with no signature required OnStep runs just below
    // without a download and must already see the signature phase.
    phase_ = phase;
    if (!SignatureRequired()) {
        OnStep();
        return;
    }
    const std::string signature = path + CDescriptionSignature::kSignatureSuffix;
    RemoveFile(signature);
    if (!Download(phase, location + CDescriptionSignature::kSignatureSuffix, signature)) {
        // Nothing arrives; the check finds no signature file.
        OnStep();
    }
}

void CCheckVersion::AfterDescriptionSignature() {
    const std::string path = TempPath(kDescriptionFile);
    const std::string signature = path + CDescriptionSignature::kSignatureSuffix;
    // Verification comes before anything interprets the description's contents, including its
    // redirection.
    if (SignatureRequired() &&
        !CDescriptionSignature::VerifyFile(path, signature, descriptionLocation_, ConfiguredKeys(),
                                           signatureThreshold_)) {
        RemoveFile(signature);
        RemoveFile(path);
        // A kept copy that no longer verifies, for example after the signing key changed, gets one
        // full fetch; a fresh download that fails ends the check.
        if (!FetchInFull()) {
            Report(ERROR_SERVER);
        }
        return;
    }
    if (SignatureRequired()) {
        // Read before the file is removed just below: KeepAccepted later stores these bytes with
        // the description.
        taken_.signature.bytes = ReadDescriptionFile(signature);
        taken_.signature.present = true;
    }
    RemoveFile(signature);
    if (SignatureRequired()) {
        // Every description of a redirection chain must hold its terms, not
        // only the last: each one decides where the check goes next.
        terms_ = CDescriptionTerms::Read(path, run_.settings.DescriptionKey());
        const std::string refusal = terms_.Refusal(appName_, CDescriptionTerms::UtcNow());
        if (!refusal.empty()) {
            RefuseDescription(refusal);
            return;
        }
    }
    AfterDescription();
}

void CCheckVersion::RefuseDescription(const std::string& reason) {
    CDescriptionSignature::LogRefusal(reason, descriptionLocation_);
    // Removed before FetchInFull, which may start a download to the same paths; removing them
    // afterwards could delete the new file.
    RemoveFile(TempPath(kDescriptionFile));
    RemoveFile(TempPath(kDescriptionFile) + CDescriptionSignature::kSignatureSuffix);
    if (!FetchInFull()) {
        Report(ERROR_SERVER);
    }
}

// Refuses a signed description older than one accepted before, otherwise records it as the latest.
// It runs after parsing because the version comes from the model.
bool CCheckVersion::AcceptVersion() {
    if (!SignatureRequired()) {
        return true;
    }
    const std::string& application = run_.settings.AppName();
    const std::string& version = run_.model.version;
    const CAcceptedVersions::Entry last = CAcceptedVersions::Last(application);
    if (CAcceptedVersions::IsOlder(last, version, terms_.published)) {
        // Published values are logged only when the versions are equal, since only they explain
        // that refusal. With 2.0 accepted, an offered 1.9 logs "version 2.0 (1.9)"; an older 2.0
        // also names both published values.
        const bool sameVersion = CompareVersions(last.version, version) == 0;
        CDescriptionSignature::LogRefusal(
            "older than the last accepted version " + last.version +
                (sameVersion ? " published " + last.published : std::string()) + " (" + version +
                (sameVersion ? " published " + PublishedText() : std::string()) + ")",
            descriptionLocation_);
        return false;
    }
    // A failed record is only logged; the update still goes ahead.
    if (!CAcceptedVersions::Accept(application, version, terms_.published)) {
        CLog::Instance().Write("CCheckVersion: the accepted version could not be recorded in " +
                               CAcceptedVersions::FilePath());
    }
    return true;
}

void CCheckVersion::AfterDescription() {
    const std::string path = TempPath(kDescriptionFile);
    // The bytes are held in memory for KeepAccepted, which runs after the file has been removed.
    taken_.description.bytes = ReadDescriptionFile(path);
    const std::string redirect =
        SequenceLocation(path, run_.settings.AppVersion(), run_.settings.DescriptionKey());
    if (!redirect.empty()) {
        // A chain that comes back to a description it already passed would
        // never end.
        if (visited_.count(redirect) != 0 || redirections_ >= kMaxRedirections) {
            CLog::Instance().Write("CCheckVersion: the update sequence does not end at " +
                                   redirect);
            Report(ERROR_SERVER);
            return;
        }
        ++redirections_;
        // Must precede DownloadDescription, which resets the location, the kept copy and the taken
        // answer that this call stores. AcceptVersion is not run here; it applies only to the
        // description that ends the chain.
        KeepAccepted();
        DownloadDescription(redirect);
        return;
    }
    // Set before parsing so that ParseUpdateFile works with the decryption key and the signature
    // rule of this run.
    run_.model.readingRules = {run_.settings.DescriptionKey(), SignatureRequired()};
    if (!run_.model.ParseUpdateFile(path, CLanguage::Instance().GetText(IDS_POPUP_BITMAPS))) {
        if (CUpdateFile::IsTooLarge(path)) {
            RemoveFile(path);
        }
        if (!FetchInFull()) {
            Report(ERROR_FILECORRUPT, kDescriptionFile);
        }
        return;
    }
    RemoveFile(path);
    if (!AcceptVersion()) {
        if (!FetchInFull()) {
            Report(ERROR_SERVER);
        }
        return;
    }
    // Reached only after parsing and the version check have passed, so a description refused by
    // either is not cached.
    KeepAccepted();
    if (!run_.model.selfUpdate) {
        Decide();
        return;
    }
    if (CSelectorPlugin::PublicKey(run_.settings.SelectorKey()).empty()) {
        // No package could ever verify: nothing is fetched for it.
        CLog::Instance().Write("CCheckVersion: self-update skipped, no signing key is set");
        Decide();
        return;
    }
    // A description left by an earlier run must not stand in for this one.
    const std::string selfUpdate = TempPath(kSelfUpdateFile);
    RemoveFile(selfUpdate);
    RemoveFile(selfUpdate + CDescriptionSignature::kSignatureSuffix);
    // Self-update is optional: if its description cannot be requested, the application's update is
    // decided without it.
    if (!Download(Phase::kSelfUpdate, SelfUpdateLocation(), selfUpdate)) {
        Decide();
    }
}

void CCheckVersion::AfterSelfUpdateSignature() {
    const std::string path = TempPath(kSelfUpdateFile);
    const std::string signature = path + CDescriptionSignature::kSignatureSuffix;
    if (FileExists(path) && SignatureRequired() &&
        !CDescriptionSignature::VerifyFile(path, signature, SelfUpdateLocation(),
                                           ConfiguredKeys())) {
        // The refusal is passed on by the file's absence: AfterSelfUpdateDescription finds nothing
        // there and goes on to Decide.
        RemoveFile(path);
    }
    RemoveFile(signature);
    AfterSelfUpdateDescription();
}

// Passes the self-update through a series of conditions, from the cheapest to the package
// download. Each failed condition leads to Decide exactly once, directly or through
// SkipSelfUpdate.
void CCheckVersion::AfterSelfUpdateDescription() {
    const std::string path = TempPath(kSelfUpdateFile);
    if (!FileExists(path)) {
        Decide();
        return;
    }
    if (CUpdateFile::IsTooLarge(path)) {
        CLog::Instance().Write(CUpdateFile::kTooLargeError);
        RemoveFile(path);
        Decide();
        return;
    }
    CSelfUpdateInfo& info = CSelfUpdateInfo::Instance();
    // Fills the shared instance from which the later package steps take the location, name,
    // version and SHA-256.
    info.Load(path);
    RemoveFile(path);
    if (!info.DiffersFrom(run_.paths.UpdaterExecutable())) {
        Decide();
        return;
    }
    if (SignatureRequired() && !IsNewerUpdater(info.Version())) {
        // No Decide here: IsNewerUpdater has already gone there through SkipSelfUpdate, and a
        // second call would post a second result.
        return;
    }
    if (info.PackageName().empty()) {
        SkipSelfUpdate("the self-update description names no package");
        return;
    }
    // Without required signatures the hash may be absent; the package must still pass its own
    // signature check.
    if (info.Sha256().empty() && SignatureRequired()) {
        SkipSelfUpdate("the signed self-update description names no sha256");
        return;
    }
    // The folder has to exist before the transfer writes the package into it.
    CPathResolver::CreateFolderTree(TempPath(kSignedFolder));
    if (!Download(Phase::kPackage, info.Location(), SignedPackagePath())) {
        SkipSelfUpdate("the updater package could not be downloaded");
    }
}

void CCheckVersion::AfterPackage() {
    const std::string package = SignedPackagePath();
    if (!Download(Phase::kPackageSignature,
                  CSelfUpdateInfo::Instance().Location() + CSelectorPlugin::kSignatureSuffix,
                  package + CSelectorPlugin::kSignatureSuffix)) {
        SkipSelfUpdate("the updater package has no signature");
    }
}

// Admits the package only if its signature verifies and, where the description names a SHA-256,
// the digest matches as text.
void CCheckVersion::AfterPackageSignature() {
    const std::string package = SignedPackagePath();
    const std::string signature = package + CSelectorPlugin::kSignatureSuffix;
    const bool verified = CSelectorPlugin::VerifySignature(
        package, signature, CSelectorPlugin::PublicKey(run_.settings.SelectorKey()));
    RemoveFile(signature);
    if (!verified) {
        SkipSelfUpdate("the updater package's signature does not verify");
        return;
    }
    const CSelfUpdateInfo& info = CSelfUpdateInfo::Instance();
    // Computed even when the description names no hash, because PrepareSelfUpdate is given the
    // digest of the verified file.
    const std::string sha256 = CFileDigest::Sha256(package);
    if (!info.Sha256().empty() && info.Sha256() != sha256) {
        SkipSelfUpdate("the updater package does not have the SHA-256 its description names");
        return;
    }
    CLog::Instance().Write("CCheckVersion: self-update to version " + info.Version() + " prepared");
    // The copy taken into the update must still be the one verified here.
    info.PrepareSelfUpdate(run_, package, run_.paths.UpdaterExecutable(), sha256);
    // AcceptUpdater does the recording, so its place after && matters: nothing is recorded when
    // signatures are not required.
    if (SignatureRequired() && !CAcceptedVersions::AcceptUpdater(info.Version())) {
        CLog::Instance().Write(
            "CCheckVersion: the accepted updater version could not be recorded in " +
            CAcceptedVersions::FilePath());
    }
    Decide();
}

// The version must be higher than the running updater and not lower than the highest one accepted.
// With 1.2 running and 1.4 accepted, 1.3 is refused but 1.4 passes, so an accepted updater that
// was never installed can be offered again. On false, SkipSelfUpdate has already moved the check
// on.
bool CCheckVersion::IsNewerUpdater(const std::string& version) {
    const std::string running = CSelfUpdateInfo::ExecutableVersion(run_.paths.UpdaterExecutable());
    if (CompareVersions(version, running) != 1) {
        SkipSelfUpdate("version " + version + " is not higher than the running updater's " +
                       (running.empty() ? std::string(kUnknownVersion) : running));
        return false;
    }
    const std::string accepted = CAcceptedVersions::HighestUpdater();
    if (CompareVersions(accepted, version) == 1) {
        SkipSelfUpdate("version " + version + " is older than the last accepted updater version " +
                       accepted);
        return false;
    }
    return true;
}

// Lets the server answer "not modified" instead of sending the file again. The validators are sent
// only when a kept copy is present, as there would otherwise be no bytes to use for such an
// answer.
void CCheckVersion::AskConditionally(Phase phase, TransferLimits& limits) const {
    if (CInternet::KindOf(descriptionLocation_) != CInternet::Kind::kHttp) {
        return;
    }
    limits.compressed = true;
    const CCheckCache::Copy* kept = KeptCopy(phase);
    if (kept && kept->present) {
        limits.ifNoneMatch = kept->etag;
        limits.ifModifiedSince = kept->lastModified;
    }
}

// Any phase other than kDescription gets the signature's copy. The pointer refers into kept_ and
// must not be held across DownloadDescription, which resets it.
const CCheckCache::Copy* CCheckVersion::KeptCopy(Phase phase) const {
    if (!kept_) {
        return nullptr;
    }
    return phase == Phase::kDescription ? &kept_->description : &kept_->signature;
}

void CCheckVersion::TakeAnswer(Phase phase, const std::string& path) {
    // Only a download that ran has an answer: the last one may be another's.
    const bool answered = answered_;
    // Cleared on reading, so a following phase whose download never started cannot take this
    // answer as its own.
    answered_ = false;
    if (!answered || CInternet::KindOf(descriptionLocation_) != CInternet::Kind::kHttp) {
        return;
    }
    CCheckCache::Copy& taken = phase == Phase::kDescription ? taken_.description : taken_.signature;
    const CHttpFileObject::Answer answer = internet_->Http().LastAnswer();
    const CCheckCache::Copy* kept = KeptCopy(phase);
    if (answer.notModified && kept && kept->present) {
        // The kept bytes go where the download would have put them, and
        // from there through every check a download goes through.
        taken = *kept;
        // Set when either the description or its signature came from the cache; this is what
        // allows FetchInFull to retry after a refusal.
        usedKept_ = true;
        // A working copy in the private temporary folder, read at once:
        // nothing to make durable.
        File file = File::Open(path, File::kWrite | File::kCreate | File::kTruncate, 0600);
        if (!file.IsOpen() || !file.WriteAll(kept->bytes) || !file.Close()) {
            // A partly written file must not stay; with it gone, the steps that follow find no
            // file instead of a shortened one.
            RemoveFile(path);
        }
        return;
    }
    // The bytes stay empty for now; AfterDescriptionSignature and AfterDescription fill them from
    // the downloaded files.
    taken = {{}, answer.etag, answer.lastModified, true};
}

// Retries a refused description without the cache, at most once per run. False means no kept copy
// was involved or the retry is already used, and the caller must report. True means the check has
// been carried on, or already ended by DownloadDescription, so the caller only returns.
bool CCheckVersion::FetchInFull() {
    if (!usedKept_ || inFull_) {
        return false;
    }
    CLog::Instance().Write("CCheckVersion: the kept copy of " + descriptionLocation_ +
                           " is refused, fetching it in full");
    CCheckCache::Drop(appName_, descriptionLocation_);
    // Set before DownloadDescription, which would otherwise load a kept copy again.
    inFull_ = true;
    // A copy, so that DownloadDescription is not given a reference to the very member it assigns.
    const std::string location = descriptionLocation_;
    visited_.erase(location);
    DownloadDescription(location);
    return true;
}

void CCheckVersion::KeepAccepted() {
    // Without an ETag or a modification date a later check could not ask conditionally, so keeping
    // the copy would gain nothing.
    const bool validators =
        !taken_.description.etag.empty() || !taken_.description.lastModified.empty();
    if (CInternet::KindOf(descriptionLocation_) != CInternet::Kind::kHttp || !validators) {
        return;
    }
    // Spares a write when the answer only confirmed what the cache already holds.
    const bool unchanged = kept_ && usedKept_ &&
                           taken_.description.etag == kept_->description.etag &&
                           taken_.signature.etag == kept_->signature.etag &&
                           taken_.description.bytes == kept_->description.bytes &&
                           taken_.signature.bytes == kept_->signature.bytes;
    if (!unchanged && !CCheckCache::Store(appName_, descriptionLocation_, taken_)) {
        CLog::Instance().Write("CCheckVersion: the check cache could not be written for " +
                               descriptionLocation_);
    }
}

std::string CCheckVersion::ReadDescriptionFile(const std::string& path) {
    // An unreadable file and an empty one give the same empty string.
    return File::ReadWholeFile(path, 0, CUpdateFile::kMaxDescriptionBytes).value_or(std::string());
}

std::string CCheckVersion::PublishedText() const {
    return terms_.published.empty() ? std::string("unknown") : terms_.published;
}

// Drops only the self-update: the package and its signature are removed, then Decide judges the
// application's update. Callers must return without calling Decide themselves.
void CCheckVersion::SkipSelfUpdate(const std::string& why) {
    const std::string package = SignedPackagePath();
    RemoveFile(package);
    RemoveFile(package + CSelectorPlugin::kSignatureSuffix);
    CLog::Instance().Write("CCheckVersion: self-update skipped, " + why);
    Decide();
}

// The last step, reached with or without a self-update. Either the files are judged one by one, or
// one newer section or a higher overall version is enough.
void CCheckVersion::Decide() {
    phase_ = Phase::kDone;
    const CUpdateFile& model = run_.model;
    if (model.checkSeparately) {
        if (!CheckFilesSeparately(run_.model)) {
            Report(ERROR_NONEWVERSION);
            return;
        }
    } else if (!AnySectionNewer(run_.model) &&
               CompareVersions(model.version, run_.settings.AppVersion()) != 1) {
        Report(ERROR_NONEWVERSION);
        return;
    }
    // An update whose rollout does not yet include this installation is reported like no update at
    // all; only the log tells the two apart.
    if (!CRollout::IsOffered(model.rollout, run_.settings.AppName(), model.version)) {
        CLog::Instance().Write(CRollout::NotYetLine(model.version, model.rollout));
        Report(ERROR_NONEWVERSION);
        return;
    }
    run_.model.fetch = FetchEstimate::Of(run_.model);
    CLog::Instance().Write("CCheckVersion: " + FetchEstimate::Summary(run_.model.fetch));
    Complete();
}

std::string CCheckVersion::SelfUpdateLocation(const CSettings& settings) {
    const std::string& configured = settings.SelfUpdate();
    return configured.empty() ? std::string(build::kDeveloperUrl) + kDefaultSelfUpdatePath
                              : configured;
}

// Finds where an installation too old for this description must go first. An empty result means no
// redirection, also when the document cannot be read or lacks one of the elements.
std::string CCheckVersion::SequenceLocation(const std::string& path,
                                            const std::string& installedVersion,
                                            const std::string& decryptionKey) {
    CXmlDoc doc;
    CUpdateFile::LoadDescriptionText(path, doc, decryptionKey);
    if (!doc.FindElement("UPDATEINFO") || !doc.EnterElement() || !doc.FindElement("SEQUENCE") ||
        !doc.EnterElement() || !doc.FindElement("MINIMUMVERSION")) {
        return {};
    }
    const std::string minimum = doc.GetRawContent();
    // The search starts over so that LOCATION is found even when it stands before MINIMUMVERSION.
    doc.RestartSearch();
    if (!doc.FindElement("LOCATION")) {
        return {};
    }
    const std::string location = doc.GetRawContent();
    // A result of 2 means the first version is the lower one: installed 1.0 with minimum 2.0
    // follows the location, while installed 2.0 stays with this description.
    return CompareVersions(installedVersion, minimum) == 2 ? location : std::string();
}

bool CCheckVersion::AnySectionNewer(const CUpdateFile& model) {
    const CInstalledSections& installed = CInstalledSections::Instance();
    for (int i = 0; i < model.SectionCount(); ++i) {
        const CSectionData& section = *model.Section(i);
        if (CompareVersions(section.version, installed.GetInstalledVersion(section.name)) == 1) {
            return true;
        }
    }
    return false;
}

// Besides answering whether anything is due, it stores the answer in each file's needsUpdate,
// changing the model's files although the model is passed as const.
bool CCheckVersion::CheckFilesSeparately(const CUpdateFile& model) {
    bool any = false;
    for (int i = 0; i < model.FileCount(); ++i) {
        CFileData& file = *model.File(i);
        file.needsUpdate = false;
        // Called before the "any" test, so every file gets its own flag even after one is known to
        // need updating.
        file.needsUpdate = FileNeedsUpdate(file);
        any = any || file.needsUpdate;
    }
    return any;
}

bool CCheckVersion::FileNeedsUpdate(const CFileData& file) {
    if (file.check == "version") {
        return CompareVersions(file.version, GetLocalFileVersion(file.location)) == 1;
    }
    if (file.check == "date" || file.check == "datetime") {
        const bool withTime = file.check == "datetime";
        // A date in the description spares the remote query; the sources are asked only when it is
        // empty.
        const std::string expected = file.date.empty() ? RemoteDate(file, withTime) : file.date;
        const std::string local =
            withTime ? GetLocalFileDateTime(file.location) : GetLocalFileDate(file.location);
        // Text comparison orders these dates correctly because the year comes first. When no
        // source knows a date, "1970-01-01" is not greater than a later local date, so the file is
        // left alone.
        return expected > local;
    }
    if (file.check == "hash") {
        // Any difference counts, with no notion of newer or older, so a hash check can also
        // replace a newer local file.
        return GetLocalFileHash(file.location) != file.hash;
    }
    if (file.check == "state") {
        return !CFileState::Matches(file);
    }
    // A missing or unrecognised kind of check means the file is updated without comparison.
    return true;
}

}  // namespace kivora
