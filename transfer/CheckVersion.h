// CCheckVersion: the check-version task (TASK_CHECKVERSION). Answers whether a new
// version of the application exists: downloads the update description into
// the updater temporary folder (from the settings' location, or from the one
// a signed update-selector plug-in returns), follows sequence redirections
// while the installed version is too old, parses the description into the
// update model, fetches the updater's own self-update description and, when
// it names another updater, adds the updater's replacement to the update, and
// then decides by version, by section versions or file by file.
//
// Reports to its owner (set with SetOwner() before Start(); posted only while
// the owner runs):
//   TASKCOMPLETE_ID (TASK_CHECKVERSION, 0)     a new version exists
//   ERROR_ID ERROR_NOCONNECTION                the connection test failed
//   ERROR_ID ERROR_SERVER                      a download could not be started or
//                                              failed, or sequence redirections
//                                              went round in a circle
//   ERROR_ID ERROR_FILECORRUPT, text           the description was rejected by
//     "updatefile.xml"                         the parser
//   ERROR_ID ERROR_NONEWVERSION                no new version
// After each report the task ends (a download that could not even be
// started included: nothing could continue the task, and owners wait for its
// end).
//
// Handles COMMAND_ID COMMAND_START, COMMAND_PAUSE, COMMAND_RESUME, and
// COMMAND_FINISH / COMMAND_CANCEL (end); STEP_ID and ERROR_ID
// of the transfer objects (it makes itself CInternet's owner at its start).
// A failed download of the self-update description or of the updater
// package only leaves the self-update out.
//
// With a description signing key in force (CDescriptionSignature), each
// description fetched - the update description, every sequence redirection
// and SelfUpdate.xml - is followed by "<location>.sig", and its exact bytes
// must verify (by as many distinct keys as UPDATEINFO/DESCRIPTIONKEYTHRESHOLD
// asks) before anything reads them; every update and redirection description
// must name this application and an expiry not yet passed
// (CDescriptionTerms); the update description must not be older than the
// last one accepted (CAcceptedVersions: version, then PUBLISHED). A refused
// update or redirection description is the server error (ERROR_SERVER); a
// refused SelfUpdate.xml leaves the self-update out, and so does one whose
// updater is not newer than the running one or older than the last updater
// accepted.
//
// Downloaded code is never run unchecked: the plug-in and the updater package
// must carry a detached Ed25519 signature ("<location>.sig", see
// CSelectorPlugin). A plug-in without one is not loaded; a package without one
// is left out of the update (logged). Without any signing key the self-update
// description is not even fetched.
//
// Threads: everything runs on the task's own thread; the update model is
// written here while no other task runs.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "description/CheckCache.h"
#include "description/DescriptionTerms.h"
#include "description/RunState.h"
#include "description/UpdateRecords.h"
#include "platform/WorkerThread.h"
#include "transfer/TransferLimits.h"

namespace kivora {

class CInternet;
class CSettings;
class CUpdateFile;

class CCheckVersion : public WorkerThread {
  public:
    static constexpr const char* kDescriptionFile = "updatefile.xml";
    static constexpr const char* kSelectorFile = "updateselector.dll";
    static constexpr const char* kSelfUpdateFile = "SelfUpdate.xml";
    // Redirections followed at most before the chain counts as broken.
    static constexpr int kMaxRedirections = 8;

    // Checks for the run's application, filling the run's model.
    explicit CCheckVersion(RunState run) : run_(run) {}

    // The sequence check: the LOCATION of the description's SEQUENCE when the
    // installed version is older than its MINIMUMVERSION; empty otherwise.
    static std::string SequenceLocation(const std::string& path,
                                        const std::string& installedVersion,
                                        const std::string& decryptionKey);
    // True when a section of the model is newer than its installed version.
    static bool AnySectionNewer(const CUpdateFile& model);
    // Marks every file of the model by its own check; true when any needs
    // an update.
    static bool CheckFilesSeparately(const CUpdateFile& model);
    static bool FileNeedsUpdate(const CFileData& file);
    // Where the self-update description comes from: UPDATER/SELFUPDATE, or
    // the build's default on the vendor's server.
    static std::string SelfUpdateLocation(const CSettings& settings);

  protected:
    bool InitInstance() override;
    void OnMessage(const Message& message) override;
    int ExitInstance() override;

  private:
    // What the download in flight is for.
    enum class Phase {
        kIdle,
        kSelector,
        kSelectorSignature,
        kDescription,
        kDescriptionSignature,
        kSelfUpdate,
        kSelfUpdateSignature,
        kPackage,
        kPackageSignature,
        kDone,
    };

    void Begin();
    void OnStep();
    void OnDownloadError();
    // Starts a download for `phase`; false when it could not be started.
    bool Download(Phase phase, const std::string& location, const std::string& path);
    void Report(int64_t kind, const std::string& text = {});
    void Complete();

    void AfterSelector();
    void DownloadDescription(const std::string& location);
    // Fetches "<location>.sig" for the description just downloaded to
    // `path`, or goes straight on when no signature is asked for.
    void FetchSignature(Phase phase, const std::string& location, const std::string& path);
    void AfterDescriptionSignature();
    void RefuseDescription(const std::string& reason);
    void AfterDescription();
    // False (logged) when the parsed description is older than the last one
    // accepted; records it otherwise.
    bool AcceptVersion();
    void AfterSelfUpdateSignature();
    void AfterSelfUpdateDescription();
    void AfterPackage();
    void AfterPackageSignature();
    void SkipSelfUpdate(const std::string& why);
    // False, with the self-update left out, when `version` is not higher
    // than the running updater's or lower than the last updater accepted.
    bool IsNewerUpdater(const std::string& version);
    std::string PublishedText() const;
    void Decide();

    // The check cache (HTTP descriptions only): asks for the description
    // in flight or its signature conditionally when a copy is kept, and
    // compressed.
    void AskConditionally(Phase phase, TransferLimits& limits) const;
    const CCheckCache::Copy* KeptCopy(Phase phase) const;
    // After a download of `phase` to `path`: on a 304 the kept bytes are put
    // at `path`; otherwise the validators that came are taken.
    void TakeAnswer(Phase phase, const std::string& path);
    // A description or signature from the cache that failed a check: the
    // entry goes and the description is fetched again without it. False
    // when nothing came from the cache (the failure stands).
    bool FetchInFull();
    // Keeps the accepted description and signature with their validators.
    void KeepAccepted();
    static std::string ReadDescriptionFile(const std::string& path);

    std::string TempPath(const std::string& name) const;
    std::string SelfUpdateLocation() const { return SelfUpdateLocation(run_.settings); }
    // The description signing key text as configured.
    const std::string& ConfiguredKeys() const;
    bool SignatureRequired() const;
    std::string SignedPackagePath() const;

    RunState run_;
    CInternet* internet_ = nullptr;
    Phase phase_ = Phase::kIdle;
    bool downloading_ = false;  // a transfer of this task may still report
    bool answered_ = false;     // a download ran since the last TakeAnswer()
    bool started_ = false;
    bool finished_ = false;  // a final report went out
    std::string selectorLocation_;
    std::string descriptionLocation_;  // of the description in flight
    std::set<std::string> visited_;    // description locations of this run
    int redirections_ = 0;
    // Read from the settings once, at the start.
    std::string appName_;
    int signatureThreshold_ = 1;
    CDescriptionTerms terms_;                 // of the last description that verified
    std::optional<CCheckCache::Entry> kept_;  // cached for the description in flight
    CCheckCache::Entry taken_;                // what this check took for it
    bool usedKept_ = false;                   // cached bytes stand in for a download
    bool inFull_ = false;                     // the cache failed once: not used again
};

}  // namespace kivora
