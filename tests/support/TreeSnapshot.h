// A folder tree as data: every entry below a root with its type, permission
// bits and content (a file's bytes, a link's target), so that two states of
// a tree compare byte for byte, modes, links and folders included. Times are
// left out. A missing root is an empty tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace kivora::test {

class TreeSnapshot {
  public:
    struct Entry {
        char type = '?';  // 'f' file, 'd' folder, 'l' link, 'o' anything else
        uint32_t mode = 0;
        std::string content;
        bool operator==(const Entry&) const = default;
    };

    // Entries are named relative to `root`; "." is the root folder itself.
    // Entries whose names end with `skipSuffix` (when given) are left out.
    static TreeSnapshot Of(const std::string& root, const std::string& skipSuffix = {});

    const std::map<std::string, Entry>& Entries() const { return entries_; }
    bool operator==(const TreeSnapshot&) const = default;
    // One line per difference ("+ name", "- name", "~ name: what"); empty
    // when the trees are the same.
    std::string Diff(const TreeSnapshot& other) const;
    // The entries whose names look like temporary files (".name.tmp-...").
    std::string Temporaries() const;

  private:
    std::map<std::string, Entry> entries_;
};

// For EXPECT_TRUE(SameTree(before, TreeSnapshot::Of(folder))).
::testing::AssertionResult SameTree(const TreeSnapshot& expected, const TreeSnapshot& actual);

}  // namespace kivora::test
