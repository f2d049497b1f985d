// UserInfo: facts about the user the process runs as.
// Threads: any.
#pragma once

#include <cstdint>
#include <string>

namespace kivora {

class UserInfo {
  public:
    // The user id that owns the files the process creates.
    static uint32_t Id();
    // $HOME when it is an absolute path, else the home folder of the user
    // database, else "/".
    static std::string HomeFolder();
    // The login name of the user database's entry for the real user id;
    // empty when there is none.
    static std::string LoginName();
};

}  // namespace kivora
