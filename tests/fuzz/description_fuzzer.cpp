// Fuzzes the description loader: any file bytes (plain UTF-16 or "enc") are
// decoded, indexed and parsed into the model.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "description/EventTable.h"
#include "description/UpdateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivora::CUpdateFile& model = kivora::CUpdateFile::Instance();
    model.Clear();
    kivora::CEventTable::Instance().Clear();
    model.ParseUpdateBytes(std::string_view(reinterpret_cast<const char*>(data), size),
                           "updatefile.xml", "bitmaps");
    return 0;
}
