// Helpers for tests of update descriptions: description files in their
// on-disk forms and the lines the log received.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace kivora::test {

// UTF-16LE bytes of a UTF-8 text, with or without the byte-order mark.
std::string Utf16File(const std::string& utf8, bool byteOrderMark = true);

// Opens the log into a private file on construction; Lines() closes it and
// returns every line written meanwhile.
class DescriptionLogCapture {
  public:
    DescriptionLogCapture();
    ~DescriptionLogCapture();
    std::vector<std::string> Lines();

  private:
    TempDir dir_;
    bool open_ = false;
};

}  // namespace kivora::test
