// DeltaElements: the DELTA children of a download action, read into the
// model's DeltaSource records. A delta is an offer, never a requirement: one
// that is incomplete or malformed (a digest that is not 64 hexadecimal
// digits, a size that is no number, no LOCATION) is left out, and the
// download keeps its whole-file sources, so a description with deltas reads
// the same as one without them to anything but the download.
//
// Threads: the reader's (the document belongs to one thread at a time).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "description/UpdateRecords.h"

namespace kivora {

class CXmlDoc;

class DeltaElements {
  public:
    static constexpr size_t kMaxDeltas = 16;
    static constexpr size_t kMaxLocations = 100;

    // Expands a LOCATION's raw text as the download's own sources are.
    using ExpandLocation = std::function<std::string(const std::string& raw)>;

    // REQUIRES: `doc`'s parent is the download's ACTION element. Reads its
    // DELTA children in document order; the search is restarted afterwards.
    static std::vector<DeltaSource> Read(CXmlDoc& doc, const ExpandLocation& expand);

  private:
    static bool ReadOne(CXmlDoc& doc, const ExpandLocation& expand, DeltaSource& delta);
    static bool IsDigest(const std::string& text);
    static int64_t Size(const std::string& text);
};

}  // namespace kivora
