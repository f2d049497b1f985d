// A private temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace kivora::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as text with a trailing "/", as the updater writes folders.
    std::string str() const { return path_.string() + "/"; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `bytes` to `name` below the folder, creating parent folders.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;
    static std::string Read(const std::filesystem::path& file);

  private:
    std::filesystem::path path_;
};

}  // namespace kivora::test
