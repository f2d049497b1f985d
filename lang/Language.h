// CLanguage: the text table. Every user-visible text comes from here; the
// built-in English table is replaced text by text by a loaded language file.
//
// Threads: GetText() may be called from any thread (it takes the table's
// lock); loading runs on the main thread during start-up.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace kivora {

class CLanguage {
  public:
    static CLanguage& Instance();

    std::string GetText(int id) const;

  private:
    CLanguage();

    mutable std::mutex mutex_;
    std::map<int, std::string> texts_;  // GUARDED_BY(mutex_)
};

}  // namespace kivora
