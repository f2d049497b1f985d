// RolloutEdit: the change the "rollout" command makes to a published
// description's text (UTF-8): GENERAL/ROLLOUT set to the new share (added
// when missing), PUBLISHED set to the new publishing time and EXPIRES, when
// there is one, moved by as much, so the release keeps its period of
// validity. Nothing else in the text changes.
//
// Threads: any (no shared state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivora::publish {

class RolloutEdit {
  public:
    // The changed text; nothing, with `error` set, when the text has no
    // GENERAL with a PUBLISHED time of the form "YYYY-MM-DDTHH:MM:SSZ".
    static std::optional<std::string> Apply(const std::string& text, int percent,
                                            int64_t publishTime, std::string& error);

  private:
    // The content of the first <name>...</name> inside GENERAL.
    static std::optional<std::string> Element(const std::string& general, const std::string& name);
    static std::string Replace(const std::string& general, const std::string& name,
                               const std::string& value);
    static std::optional<int64_t> ParseTime(const std::string& text);
};

}  // namespace kivora::publish
