/*
 * Turns undo steps into checksummed text lines and back, and keeps those lines in a file that
 * outlives the process. On the way out ForAction() makes a record of an action, Line() escapes and
 * seals it, and Append() reserves space, writes and syncs. On the way back Load() splits the file,
 * ParseLine() checks and unescapes a line, and Apply() adds the record to a JournalState. Both
 * directions must agree on record kinds and field counts, since Load() stops at the first record
 * it cannot apply and Reopen() cuts the file there.
 */
#include "install/InstallJournal.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "install/TestCrashPoint.h"
#include "install/TestPowerCut.h"
#include "platform/ProcessList.h"
#include "platform/TextCodec.h"

namespace kivora {
namespace {

constexpr const char* kHeader = "journal";
constexpr const char* kFormat = "1";
// A journal larger than this is not one we wrote.
constexpr uint64_t kReadLimit = 512ull * 1024 * 1024;
// The longest "undone <index>" line, and room for the rollback's marks.
constexpr int64_t kUndoneBytes = 40;
constexpr int64_t kMarkBytes = 4096;
// The reserve grows by at least this much at a time.
constexpr int64_t kReserveStep = 64 * 1024;

// Decides which records make ReserveFor() set space aside. The list has to match the kinds
// ActionOf() turns into actions, because each of those can later need an "undone" line.
bool IsUndoStep(const JournalRecord& record) {
    static const char* const kinds[] = {"copy",       "delete", "registry",
                                        "unregister", "folder", "own"};
    for (const char* kind : kinds) {
        if (record.kind == kind) {
            return true;
        }
    }
    return false;
}

// Keeps raw tabs and line ends out of a field, so ParseLine() can split at tabs and Load() at line
// ends without looking inside. The backslash is doubled too; otherwise a path with a backslash
// before the letter t would come back with a tab.
std::string Escape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses Escape() strictly: a backslash at the end or before an unknown letter makes the field
// invalid, and with it the whole line.
std::optional<std::string> Unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) {
            return std::nullopt;
        }
        switch (field[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The padding keeps the width at eight digits for small values too: an empty text has CRC 0 and
// gives "00000000". The mask drops bits above 32 where uLong is wider, so the digits fit the
// buffer.
std::string Checksum(const std::string& text) {
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", crc & 0xffffffffUL);
    return hex;
}

const char* RegTypeName(RegType type) {
    switch (type) {
        case RegType::Dword:
            return "dword";
        case RegType::Binary:
            return "binary";
        case RegType::String:
            break;
    }
    return "string";
}

// Needs all five fields, even when the created key is empty. If the value did not exist before,
// only the key and the created key count; otherwise the type and the decoded bytes form the value
// to put back.
RestoreActionPtr RegistryAction(const std::vector<std::string>& f) {
    if (f.size() != 5) {
        return nullptr;
    }
    if (f[1] == "0") {
        return CRestoreActionRegistry::Missing(f[0], f[4]);
    }
    const std::optional<std::string> bytes = TextCodec::FromHex(f[3]);
    if (!bytes) {
        return nullptr;
    }
    const RegType type = f[2] == "dword"    ? RegType::Dword
                         : f[2] == "binary" ? RegType::Binary
                                            : RegType::String;
    return std::make_shared<CRestoreActionRegistry>(f[0], RegValue{type, *bytes});
}

// The undo step of a record; null for records that are not undo steps.
RestoreActionPtr ActionOf(const JournalRecord& r, bool own = false) {
    const std::vector<std::string>& f = r.fields;
    // Strips the prefix and reads the rest again, so "own" with the fields copy, b, p is handled
    // as "copy" with b, p and the flag set. The prefix counts once; a second one falls through to
    // null.
    if (r.kind == "own" && !f.empty() && !own) {
        return ActionOf({f[0], {f.begin() + 1, f.end()}}, true);
    }
    if (r.kind == "copy" && f.size() == 2) {
        return std::make_shared<CRestoreActionCopy>(f[0], f[1], false, own);
    }
    if (r.kind == "delete" && f.size() == 1) {
        return std::make_shared<CRestoreActionDelete>(f[0], own);
    }
    // std::stoul throws on text without digits and accepts signs and spaces, so the mode must
    // first prove to be one to four octal digits. "755" then gives 0755, which is 493 in decimal.
    if (r.kind == "folder" && f.size() == 2 && !f[1].empty() && f[1].size() <= 4 &&
        f[1].find_first_not_of("01234567") == std::string::npos) {
        return std::make_shared<CRestoreActionFolder>(
            f[0], static_cast<uint32_t>(std::stoul(f[1], nullptr, 8)), own);
    }
    if (own) {
        return nullptr;
    }
    if (r.kind == "unregister" && f.size() == 1) {
        return std::make_shared<CRestoreActionUnregister>(f[0]);
    }
    if (r.kind == "registry") {
        return RegistryAction(f);
    }
    return nullptr;
}

// Applies one record to the state; false when the record makes no sense
// (a damaged or foreign file).
bool Apply(const JournalRecord& r, JournalState& state) {
    // The position an action gets here is the index that "undone" records refer to, so no other
    // kind of record may take a place in this list.
    if (RestoreActionPtr action = ActionOf(r)) {
        state.actions.push_back(std::move(action));
        return true;
    }
    if (r.kind == "targets") {
        state.targets.insert(state.targets.end(), r.fields.begin(), r.fields.end());
        return true;
    }
    // Installing and rolling back processes are both kept, as either may have left temporary files
    // named after its process id.
    if ((r.kind == "run" || r.kind == "rollback") && r.fields.size() == 1) {
        state.processes.push_back(std::atoll(r.fields[0].c_str()));
        return true;
    }
    if (r.kind == "undone" && r.fields.size() == 1) {
        state.undone.insert(static_cast<size_t>(std::strtoull(r.fields[0].c_str(), nullptr, 10)));
        return true;
    }
    if (r.kind == "restore") {
        state.restore = true;
    } else if (r.kind == "installed") {
        state.installed = true;
    } else if (r.kind == "committed") {
        state.committed = true;
    } else if (r.kind == "rolledback") {
        state.rolledBack = true;
    } else {
        return false;
    }
    return true;
}

JournalRecord PlainRecord(const CRestoreActionBase& action) {
    switch (action.GetKind()) {
        case CRestoreActionBase::kCopy: {
            const auto& copy = static_cast<const CRestoreActionCopy&>(action);
            return {"copy", {copy.from, copy.to}};
        }
        case CRestoreActionBase::kDelete:
            return {"delete", {static_cast<const CRestoreActionDelete&>(action).path}};
        case CRestoreActionBase::kRegistry: {
            const auto& reg = static_cast<const CRestoreActionRegistry&>(action);
            return {"registry",
                    {reg.key, reg.existed ? "1" : "0", RegTypeName(reg.previous.type),
                     TextCodec::ToHex(reg.previous.data), reg.createdKey}};
        }
        case CRestoreActionBase::kUnregister:
            return {"unregister", {static_cast<const CRestoreActionUnregister&>(action).path}};
        case CRestoreActionBase::kFolder: {
            const auto& folder = static_cast<const CRestoreActionFolder&>(action);
            char octal[8];
            // Masked to twelve bits, the mode has at most four octal digits, the length ActionOf()
            // accepts.
            std::snprintf(octal, sizeof octal, "%o", folder.mode & 07777);
            return {"folder", {folder.path, octal}};
        }
    }
    return {};
}

}  // namespace

std::string CInstallJournal::Line(const JournalRecord& record) {
    std::string text = Escape(record.kind);
    for (const std::string& field : record.fields) {
        text += '\t';
        text += Escape(field);
    }
    return text + '\t' + Checksum(text) + '\n';
}

std::optional<JournalRecord> CInstallJournal::ParseLine(const std::string& line) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != Checksum(line.substr(0, tab))) {
        return std::nullopt;
    }
    JournalRecord record;
    std::vector<std::string> fields;
    size_t start = 0;
    // For "run\t42\t" and a checksum the last tab is at 6: the first pass takes "run" from 0 to 3,
    // the second starts at 4, takes "42" and ends at the last tab. Empty fields are kept, which a
    // registry record without a created key relies on.
    for (;;) {
        const size_t end = line.find('\t', start);
        std::optional<std::string> field = Unescape(line.substr(start, std::min(end, tab) - start));
        if (!field) {
            return std::nullopt;
        }
        fields.push_back(std::move(*field));
        if (end >= tab) {
            break;
        }
        start = end + 1;
    }
    record.kind = std::move(fields.front());
    record.fields.assign(fields.begin() + 1, fields.end());
    return record;
}

// An own action's kind moves into the first field. ActionOf() reads only copy, delete and folder
// steps back in that form.
JournalRecord CInstallJournal::ForAction(const CRestoreActionBase& action) {
    JournalRecord record = PlainRecord(action);
    if (action.Own()) {
        record.fields.insert(record.fields.begin(), record.kind);
        record.kind = "own";
    }
    return record;
}

std::unique_ptr<CInstallJournal> CInstallJournal::Create(const std::string& path,
                                                         const std::string& application,
                                                         const std::string& versionBefore) {
    File file = File::CreateExclusive(path, 0600);
    if (!file.IsOpen()) {
        return nullptr;
    }
    CTestPowerCut::Synced(path, 0);
    std::unique_ptr<CInstallJournal> journal(new CInstallJournal(std::move(file), path));
    // The header has to be the first record, or Load() rejects the file. The process id goes out
    // in the same write.
    const std::vector<JournalRecord> header = {
        {kHeader, {kFormat, application, versionBefore}},
        {"run", {std::to_string(ProcessList::CurrentPid())}}};
    // The folder entry must last as long as the records in the file.
    if (!journal->Append(header) || !File::SyncFolder(File::FolderOf(path))) {
        return nullptr;
    }
    return journal;
}

std::unique_ptr<CInstallJournal> CInstallJournal::Reopen(const std::string& path) {
    const std::optional<JournalState> state = Load(path);
    File file = File::Open(path, File::kWrite | File::kAppend);
    if (!state || !file.IsOpen()) {
        return nullptr;
    }
    // Anything past state->length is a part Load() did not accept. The cut is synced before the
    // object is handed out, so new records do not land behind such a tail.
    int64_t size = file.SeekToEnd();
    if (size > state->length) {
        if (!file.Truncate(state->length) || !file.Sync()) {
            return nullptr;
        }
        size = state->length;
    }
    return std::unique_ptr<CInstallJournal>(
        new CInstallJournal(std::move(file), path, std::max<int64_t>(size, 0)));
}

// The records are joined first, so one reservation and one sync serve them together. After false a
// caller cannot rely on the records being on the disk and must not make the change they would
// undo.
bool CInstallJournal::Append(const std::vector<JournalRecord>& records, bool durable) {
    std::string text;
    for (const JournalRecord& record : records) {
        text += Line(record);
    }
    if (!ReserveFor(records, text.size()) || !file_.WriteAll(text)) {
        return false;
    }
    if (durable) {
        CTestPowerCut::BeforeSync();
        if (!file_.Sync()) {
            return false;
        }
    }
    size_ += static_cast<int64_t>(text.size());
    if (durable) {
        CTestPowerCut::Synced(path_, size_);
    }
    CTestCrashPoint::AfterJournalStep();
    return true;
}

// Before undo steps are recorded, the blocks for their records and for the
// rollback's are allocated, so that writing them later needs no new space.
// A file system that cannot allocate ahead is written as it is.
bool CInstallJournal::ReserveFor(const std::vector<JournalRecord>& records, size_t bytes) {
    size_t steps = 0;
    for (const JournalRecord& record : records) {
        steps += IsUndoStep(record) ? 1 : 0;
    }
    // The rollback's own records pass without asking for space: the reserve was made for them, and
    // a new request on a full volume would stop them.
    if (steps == 0) {
        return true;
    }
    undoSteps_ += steps;
    // An "undone" line takes at most 7 bytes for the word and its tab, 20 digits, a tab, 8
    // checksum digits and the line end: 37, which fits kUndoneBytes. With 100 bytes written, 200
    // to come and one step, 100 + 200 + 40 + 4096 = 4436 bytes are needed.
    const int64_t needed = size_ + static_cast<int64_t>(bytes) +
                           static_cast<int64_t>(undoSteps_) * kUndoneBytes + kMarkBytes;
    if (needed <= reserved_) {
        return true;
    }
    // In the case above the first reservation reaches 65536 bytes, so small appends after it need
    // no call; a later need of 66000 raises it to 131072.
    const int64_t end = std::max(needed, reserved_ + kReserveStep);
    if (file_.Reserve(0, end)) {
        reserved_ = end;
        return true;
    }
    // Only a full volume refuses the append. After another error reserved_ stays as it was, so the
    // next undo step tries again.
    return File::LastError().kind != FileError::kNoSpace;
}

// A shrink is what makes every file system free the blocks past the end, so
// the file grows by a byte first (a reader stops at the unfinished line).
void CInstallJournal::ReleaseReserve() {
    const int64_t end = file_.SeekToEnd();
    if (end >= 0 && file_.Truncate(end + 1)) {
        file_.Truncate(end);
    }
    reserved_ = 0;
}

std::optional<JournalState> CInstallJournal::Load(const std::string& path) {
    const std::optional<std::string> bytes = File::ReadWholeFile(path, 0, kReadLimit);
    if (!bytes) {
        return std::nullopt;
    }
    JournalState state;
    bool header = false;
    size_t start = 0;
    for (size_t end; (end = bytes->find('\n', start)) != std::string::npos; start = end + 1) {
        const std::optional<JournalRecord> record = ParseLine(bytes->substr(start, end - start));
        if (!record) {
            break;
        }
        if (!header) {
            // A wrong kind, field count or format in the first record gives no state at all, while
            // damage further on keeps what was read before it.
            if (record->kind != kHeader || record->fields.size() != 3 ||
                record->fields[0] != kFormat) {
                return std::nullopt;
            }
            state.application = record->fields[1];
            state.versionBefore = record->fields[2];
            header = true;
        } else if (!Apply(*record, state)) {
            break;
        }
        // Moves only after a record was accepted, and past its line end: a first line that ends at
        // offset 29 gives 30, the size Reopen() cuts to.
        state.length = static_cast<int64_t>(end + 1);
    }
    if (!header) {
        return std::nullopt;
    }
    return state;
}

}  // namespace kivora
