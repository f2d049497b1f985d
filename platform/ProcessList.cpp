/*
 * Walks /proc to list the calling user's processes, picks out those running a given program, and
 * sends signals by pid. FindByProgram resolves the program to its real path, works out its
 * interpreter if it is a script, and then tests every entry of a fresh Snapshot against both.
 * Helpers report a failed lookup as nullopt or an empty string, so a process that vanishes in the
 * middle of a scan is passed over instead of ending it. Nothing is kept between calls: a list
 * shows one moment, and a listed process may already have ended when the caller acts on it.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace kivora {
namespace {

// With a null buffer realpath allocates the result itself, hence the free. It fails for a path
// that does not exist, so a value here also means the file was there.
std::optional<std::string> RealPath(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return std::nullopt;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// readlink adds no terminating zero, so the string is built from the returned length. A failed or
// empty read gives "".
std::string LinkText(const std::string& path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// For "/opt/app (deleted)", 18 characters, the 10-character mark is cut and "/opt/app" remains, so
// a process still matches its program after the file was replaced.
std::string ExecutablePath(const std::string& procDir) {
    std::string path = LinkText(procDir + "/exe");
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

// The line looks like "12 (name) Z ...". The name may itself contain ")", so the last one is
// searched for, and the state letter stands two characters after it.
bool IsZombie(const std::string& procDir) {
    std::ifstream stat(procDir + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool OwnedByCaller(const std::string& procDir) {
    struct stat st {};
    return ::stat(procDir.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Looks through PATH in order and stops at the first regular file that may be executed. An empty
// entry means the current folder. The loop condition allows start to equal the length, so the
// empty entry after a trailing colon is tried too.
std::optional<std::string> FindOnPath(const std::string& name) {
    const char* list = std::getenv("PATH");
    const std::string path = list && *list ? list : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t colon = path.find(':', start);
        std::string folder = path.substr(start, colon == std::string::npos ? colon : colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return RealPath(candidate);
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

// The real path of the program a script runs in, from its "#!" line; none
// for a file that is not a script.
std::optional<std::string> ScriptInterpreter(const std::string& script) {
    std::ifstream in(script, std::ios::binary);
    char mark[2] = {};
    if (!in.read(mark, 2) || mark[0] != '#' || mark[1] != '!') {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // Words also splits at a carriage return, so "#!/bin/sh" with a Windows line ending still
    // gives "/bin/sh".
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        return std::nullopt;
    }
    if (BaseName(words[0]) != "env") {
        return RealPath(words[0]);
    }
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word[0] == '-' || word.find('=') != std::string::npos) {
            continue;  // env's options and variable settings
        }
        // For "#!/usr/bin/env -S NAME" the option is skipped and NAME is looked up on PATH; a word
        // containing a slash is taken as a path.
        return word.find('/') == std::string::npos ? FindOnPath(word) : RealPath(word);
    }
    return std::nullopt;
}

// The real path of the first argument of a process that is not an option:
// the script an interpreter runs.
std::optional<std::string> ScriptArgument(const std::string& procDir) {
    std::ifstream in(procDir + "/cmdline", std::ios::binary);
    std::string argument;
    bool first = true;
    while (std::getline(in, argument, '\0')) {
        // The first string in cmdline is the name the process was started under, not an argument.
        if (first) {
            first = false;
            continue;
        }
        if (argument.empty() || argument[0] == '-') {
            continue;
        }
        if (argument[0] != '/') {
            argument = LinkText(procDir + "/cwd") + "/" + argument;
        }
        return RealPath(argument);
    }
    return std::nullopt;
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
        if (!OwnedByCaller(dir)) {
            continue;
        }
        std::string exe = ExecutablePath(dir);
        if (exe.empty() || IsZombie(dir)) {
            continue;
        }
        list.push_back({static_cast<pid_t>(std::stol(name)), std::move(exe)});
    }
    ::closedir(proc);
    return list;
}

std::vector<ProcessEntry> ProcessList::FindByProgram(const std::string& program) {
    std::vector<ProcessEntry> found;
    const std::optional<std::string> target = RealPath(program);
    if (!target) {
        return found;
    }
    const std::optional<std::string> interpreter = ScriptInterpreter(*target);
    for (ProcessEntry& entry : Snapshot()) {
        // The command line is read only when the executable is the interpreter. A ScriptArgument
        // without a value never equals target, which has one by now.
        const bool runs = entry.exePath == *target ||
                          (interpreter && entry.exePath == *interpreter &&
                           ScriptArgument("/proc/" + std::to_string(entry.pid)) == target);
        if (runs) {
            found.push_back(std::move(entry));
        }
    }
    return found;
}

bool ProcessList::AskToClose(pid_t pid) {
    // kill gives pid 0 and negative numbers a group meaning, and pid 1 is init, so these are
    // refused. True means the signal was sent, not that the process has ended.
    return pid > 1 && ::kill(pid, SIGTERM) == 0;
}

pid_t ProcessList::CurrentPid() {
    return ::getpid();
}

bool ProcessList::ForceEnd(pid_t pid) {
    return pid > 1 && ::kill(pid, SIGKILL) == 0;
}

}  // namespace kivora
