#include "platform/ProcessList.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <fstream>

#include "platform/TextCodec.h"

namespace kivora {
namespace {

bool IsZombie(const std::string& procDir) {
    std::ifstream stat(procDir + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string ExecutableName(const std::string& procDir) {
    char buffer[4096];
    ssize_t n = ::readlink((procDir + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<ProcessEntry> ProcessList::Snapshot() {
    std::vector<ProcessEntry> list;
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        return list;
    }
    while (dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        const std::string dir = "/proc/" + name;
        std::string exe = ExecutableName(dir);
        if (exe.empty() || IsZombie(dir)) {
            continue;
        }
        list.push_back({static_cast<pid_t>(std::stol(name)), std::move(exe)});
    }
    ::closedir(proc);
    return list;
}

std::vector<ProcessEntry> ProcessList::FindByName(const std::string& exeName) {
    std::vector<ProcessEntry> found;
    if (exeName.empty()) {
        return found;
    }
    for (ProcessEntry& entry : Snapshot()) {
        if (TextCodec::EqualsIgnoreCase(entry.exeName, exeName)) {
            found.push_back(std::move(entry));
        }
    }
    return found;
}

bool ProcessList::AskToClose(pid_t pid) {
    return pid > 1 && ::kill(pid, SIGTERM) == 0;
}

pid_t ProcessList::CurrentPid() {
    return ::getpid();
}

bool ProcessList::ForceEnd(pid_t pid) {
    return pid > 1 && ::kill(pid, SIGKILL) == 0;
}

}  // namespace kivora
