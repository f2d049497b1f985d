// Fuzzes the unzipper: any bytes are opened as an archive and every entry is
// extracted into a fresh folder. Nothing may appear outside that folder, no
// link it leaves may point outside it, and no crash or unbounded memory use
// may happen (libFuzzer's -rss_limit_mb watches the latter).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "install/Unzipper.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A private folder for the whole run: the archive, the output folder and a
// file beside them that must stay untouched.
const fs::path& Sandbox() {
    static const fs::path sandbox = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivora-fuzz-XXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr);
        std::ofstream(fs::path(pattern) / "outside.txt") << "untouched";
        return fs::path(pattern);
    }();
    return sandbox;
}

bool IsInside(const fs::path& path, const fs::path& folder) {
    const std::string p = path.lexically_normal().string();
    const std::string f = folder.lexically_normal().string();
    return p == f || p.rfind(f + "/", 0) == 0;
}

// Folders extracted with modes that lock us out are opened up again so they
// can be checked and removed.
void OpenUp(const fs::path& folder) {
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            OpenUp(it->path());
        }
    }
}

void CheckOutput(const fs::path& out) {
    const fs::path real = fs::canonical(out);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) {
            const fs::path target = fs::weakly_canonical(it->path(), ec);
            Check(ec || IsInside(target, real));
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(Sandbox())) {
        const std::string name = entry.path().filename().string();
        Check(name == "archive.zip" || name == "out" || name == "outside.txt");
    }
    std::ifstream outside(Sandbox() / "outside.txt");
    std::string text;
    std::getline(outside, text);
    Check(text == "untouched");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = Sandbox() / "archive.zip";
    const fs::path out = Sandbox() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directory(out);
    {
        kivora::CUnzipper unzipper;
        if (unzipper.OpenArchive(archive.string())) {
            for (bool more = unzipper.GoToFirstEntry(); more; more = unzipper.GoToNextEntry()) {
                if (!unzipper.ExtractCurrentEntry(out.string())) {
                    break;
                }
            }
        }
    }
    OpenUp(out);
    CheckOutput(out);
    fs::remove_all(out);
    return 0;
}
