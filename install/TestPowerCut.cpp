/*
 * Writes the journal's durable length to a fixed-size record and delays before a sync, both only
 * when the environment names a record file.
 */
#include "install/TestPowerCut.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/File.h"

namespace kivora {

namespace {

const char* Record() {
    static const char* const record = std::getenv(CTestPowerCut::kVariable);
    return record && *record ? record : nullptr;
}

}  // namespace

void CTestPowerCut::BeforeSync() {
    if (Record()) {
        std::this_thread::sleep_for(kSyncDelay);
    }
}

void CTestPowerCut::Synced(const std::string& path, int64_t length) {
    const char* const record = Record();
    if (!record) {
        return;
    }
    // Twenty digits, the tab and the terminating zero take 22 of the 32 bytes.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%020lld\t", static_cast<long long>(length));
    std::string text = digits + path + "\n";
    if (text.size() > kRecordBytes) {
        return;
    }
    // The padding lets a record with a short path overwrite all of an earlier, longer one.
    text.resize(kRecordBytes, ' ');
    File file = File::Open(record, File::kWrite | File::kCreate, 0600);
    file.WriteAll(text);
}

}  // namespace kivora
