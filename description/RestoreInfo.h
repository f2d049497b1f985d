// Restore actions, the run's list of them and CRestoreInfo, the object behind
// "restoreinfo.xml".
//
// A restore action is one undo step recorded by a backup: copy a backup back
// (0), delete what the update created (1), write a registry value back (2),
// unregister a library (3), put a folder that existed back with its mode (4). Actions are immutable
// once made and shared by pointer between the run's list and CRestoreInfo.
//
// The registry action remembers the previous value's type and bytes and
// whether the value existed at all, so a number comes back as a number and a
// value the update created is deleted, with the key the update made for it.
// In the file these travel in the extra attributes "valuetype", "data"
// (hexadecimal bytes), "existed" and "createdkey"; a record without them is a
// string value holding `value`, as older files have it.
//
// Threads: CRestoreActionList may be used from any thread (it locks);
// CRestoreInfo is used by one thread at a time (the engine, or the restore
// dialog and then the restore task).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Mutex.h"
#include "platform/RegistryStore.h"
#include "platform/ThreadAnnotations.h"

namespace kivora {

class CRestoreActionBase {
  public:
    enum Kind { kCopy = 0, kDelete = 1, kRegistry = 2, kUnregister = 3, kFolder = 4 };

    virtual ~CRestoreActionBase() = default;
    virtual Kind GetKind() const = 0;
    // The action's element in the file, without indentation or line end.
    virtual std::string Line() const = 0;
    // Undoes a change of a file of the updater itself (its settings file,
    // the sections file) that the finish makes: a rollback of an unfinished
    // run carries it out, but it is never written into the restore
    // information.
    bool Own() const { return own_; }

  protected:
    explicit CRestoreActionBase(bool own = false) : own_(own) {}

  private:
    const bool own_;
};

using RestoreActionPtr = std::shared_ptr<const CRestoreActionBase>;

// A folder backup is restored as a mirror: what the update added to the
// folder (files and folders its backup lacks) is removed before the backup is
// copied back, so an unzip into an existing folder leaves nothing behind. The
// file marks it with the extra attribute mirror="true"; older records without
// it are plain copies.
class CRestoreActionCopy : public CRestoreActionBase {
  public:
    CRestoreActionCopy(std::string from, std::string to, bool mirror = false, bool own = false)
        : CRestoreActionBase(own), from(std::move(from)), to(std::move(to)), mirror(mirror) {}
    Kind GetKind() const override { return kCopy; }
    std::string Line() const override;

    const std::string from;  // the backup copy
    const std::string to;    // the path that was backed up
    const bool mirror;
};

class CRestoreActionDelete : public CRestoreActionBase {
  public:
    explicit CRestoreActionDelete(std::string path, bool own = false)
        : CRestoreActionBase(own), path(std::move(path)) {}
    Kind GetKind() const override { return kDelete; }
    std::string Line() const override;

    const std::string path;
};

class CRestoreActionRegistry : public CRestoreActionBase {
  public:
    // A value that existed before the update.
    CRestoreActionRegistry(std::string key, RegValue previous);
    // A value that did not exist before the update; `createdKey`
    // ("ROOT\sub\key") names the first key on its way that did not exist
    // either, which the undo removes with everything in it.
    static std::shared_ptr<CRestoreActionRegistry> Missing(std::string key,
                                                           std::string createdKey = {});

    Kind GetKind() const override { return kRegistry; }
    std::string Line() const override;

    const std::string key;    // root\sub-key\value name
    const std::string value;  // the previous value as text
    const bool existed;
    const RegValue previous;  // type and bytes; meaningful when `existed`
    const std::string createdKey;

  private:
    CRestoreActionRegistry(std::string key, std::string text, bool existed, RegValue previous,
                           std::string createdKey);
};

class CRestoreActionUnregister : public CRestoreActionBase {
  public:
    explicit CRestoreActionUnregister(std::string path) : path(std::move(path)) {}
    Kind GetKind() const override { return kUnregister; }
    std::string Line() const override;

    const std::string path;
};

// A folder that existed before the update: the undo makes it again when it
// is gone (an empty folder that the update removed) and gives it back its
// permission bits. In the file: <ACTION type="folder" location="..."
// mode="755" /> (octal).
class CRestoreActionFolder : public CRestoreActionBase {
  public:
    CRestoreActionFolder(std::string path, uint32_t mode, bool own = false)
        : CRestoreActionBase(own), path(std::move(path)), mode(mode) {}
    Kind GetKind() const override { return kFolder; }
    std::string Line() const override;
    const std::string path;
    const uint32_t mode;
};

// The restore actions of the current run, in the order they were added. The
// first backup of a path or registry value is the state before the update,
// so a later action for the same thing is ignored: a copy whose "to" is
// already restored by a copy, a delete of a path already to be deleted, and a
// registry action for a key already recorded (keys compare without case).
class CRestoreActionList {
  public:
    static CRestoreActionList& Run();

    // False when the action was ignored as a duplicate.
    bool Add(RestoreActionPtr action);
    std::vector<RestoreActionPtr> Actions() const;
    int Count() const;
    void Clear();

  private:
    mutable Mutex mutex_;
    std::vector<RestoreActionPtr> actions_ GUARDED_BY(mutex_);
};

class CRestoreInfo {
  public:
    static CRestoreInfo& Instance();
    CRestoreInfo() = default;

    int Count() const { return static_cast<int>(actions_.size()); }
    const CRestoreActionBase& Action(int i) const { return *actions_.at(i); }
    const std::vector<RestoreActionPtr>& Actions() const { return actions_; }
    const std::string& Version() const { return version_; }
    const std::vector<std::pair<std::string, std::string>>& Sections() const { return sections_; }

    void Clear();
    // Fills the object at the finish of an update: the version installed
    // before it, the installed sections and the run's actions (without the
    // updater's own files).
    void BuildRestoreInfo(const CRestoreActionList& run, const std::string& version,
                          const std::vector<std::pair<std::string, std::string>>& sections);
    // The whole file as UTF-8 text (the file holds it as UTF-16LE).
    std::string Compose() const;
    // Writes through a temporary file, so a failure leaves any old file whole.
    bool SaveRestoreInfo(const std::string& path) const;
    // Reads the file through CXmlDoc. False, and the object empty, when the
    // file has no RESTOREINFO element or one of its RESTOREINFO, SECTION or
    // ACTION elements has a value without quotes (the writer quotes all).
    // An ACTION of an unknown type is skipped.
    bool LoadRestoreInfo(const std::string& path);
    bool LoadFromText(const std::string& text);

    static std::string EscapeAttribute(const std::string& text);

  private:
    std::string version_;
    std::vector<std::pair<std::string, std::string>> sections_;
    std::vector<RestoreActionPtr> actions_;
};

}  // namespace kivora
