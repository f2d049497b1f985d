// UpdaterCopy: the self-update copier. Started by the updater as it ends with
// two arguments - the new updater executable and the one to replace - it
// waits for the updater to exit, copies the new file over the old one and
// ends. It shows one text only, on a failed copy.
//
// The arguments normally arrive split (argv[1], argv[2]); a single argument
// holding the whole quoted parameter text is split by the copier's own rule.
// KIVORA_COPIER_WAIT_MS overrides the 3000 ms wait (tests use it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kErrorText = "An error occurred when updating Updater!";

// Each argument runs to the next double quote when it starts with one,
// otherwise to the next space; quotes are removed and leading white space
// dropped before the next argument.
std::vector<std::string> SplitCommandLine(std::string rest) {
    std::vector<std::string> args;
    auto trim = [&rest] {
        size_t first = rest.find_first_not_of(" \t");
        rest.erase(0, first == std::string::npos ? rest.size() : first);
    };
    trim();
    while (!rest.empty()) {
        size_t end;
        if (rest[0] == '"') {
            end = rest.find('"', 1);
        } else {
            end = rest.find(' ');
        }
        std::string arg = rest.substr(0, end == std::string::npos ? rest.size() : end);
        std::string clean;
        for (char c : arg) {
            if (c != '"')
                clean += c;
        }
        args.push_back(clean);
        rest.erase(0, end == std::string::npos ? rest.size() : end + 1);
        trim();
    }
    return args;
}

std::string Unquote(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '"')
            out += c;
    }
    return out;
}

// Copies through a temporary file in the target's folder and renames it over
// the target: the old updater stays whole when anything fails, and a running
// old executable does not block the replacement.
bool CopyOver(const std::string& source, const std::string& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    size_t slash = target.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string temp = folder + "/.UpdaterCopy-XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fchmod(out, (st.st_mode & 0777) | S_IWUSR) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

int WaitMilliseconds() {
    const char* text = std::getenv("KIVORA_COPIER_WAIT_MS");
    return text && *text ? std::atoi(text) : 3000;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    if (argc == 2) {
        args = SplitCommandLine(argv[1]);
    } else {
        for (int i = 1; i < argc; ++i)
            args.push_back(Unquote(argv[i]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(WaitMilliseconds()));
    if (args.size() != 2 || args[0].empty() || args[1].empty() || !CopyOver(args[0], args[1])) {
        // No window toolkit here: the text goes to standard error.
        std::fprintf(stderr, "%s\n", kErrorText);
        return 1;
    }
    return 0;
}
