// Indexing a large update description with CXmlDoc, side by side with
// pugixml parsing the same text (UTF-8 and UTF-16 input), in one run.
// Usage: bench_xml_index [files=40000] [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/XmlDoc.h"
#include "platform/TextCodec.h"

#if __has_include(<pugixml.hpp>)
#include <pugixml.hpp>
// Defined just when the header is found, so the benchmark also builds without pugixml; main then
// prints how to get the comparison instead of its timings.
#define KIVORA_HAVE_PUGIXML 1
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Builds the text as UTF-8, one FILE element per index, with the index in its names and URLs so
// that the elements differ. The declaration names UTF-16 because main converts the same text for
// CXmlDoc; where pugixml reads the UTF-8 bytes, it is given the encoding explicitly.
std::string Description(int files) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<UPDATEINFO>\r\n"
        "  <GENERAL><VERSION>2.1.0.0</VERSION><ENABLEROLLBACK>true</ENABLEROLLBACK></GENERAL>\r\n"
        "  <FILES>\r\n";
    for (int i = 0; i < files; ++i) {
        const std::string n = std::to_string(i);
        text += "    <FILE name=\"Component " + n + "\" location=\"%app%lib/component" + n +
                ".so\" version=\"2.1.0." + n +
                "\" hash=\"0123456789abcdef0123456789abcdef\" check=\"hash\" section=\"Core\">\r\n"
                "      <ACTION type=\"download\">\r\n"
                "        <LOCATION>https://updates.example.com/app/2.1/component" +
                n +
                ".zip</LOCATION>\r\n"
                "        <LOCATION>ftp://mirror.example.com/app/2.1/component" +
                n +
                ".zip</LOCATION>\r\n"
                "        <DESTINATION>component" +
                n +
                ".zip</DESTINATION>\r\n"
                "      </ACTION>\r\n"
                "      <ACTION type=\"unzip\"><LOCATION>%updatertemp%component" +
                n +
                ".zip</LOCATION><DESTINATION>%app%lib/</DESTINATION></ACTION>\r\n"
                "      <!-- component " +
                n +
                " &amp; friends -->\r\n"
                "    </FILE>\r\n";
    }
    text += "  </FILES>\r\n</UPDATEINFO>\r\n";
    return text;
}

struct Timing {
    double best = 1e30;
    double median = 0;
};

// Times `run` alone: `prepare` is called before the clock is read, so copying the input or freeing
// the previous tree does not count. The rounds share whatever state the two callbacks capture.
Timing Measure(int rounds, const std::function<void()>& prepare, const std::function<void()>& run) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        prepare();
        auto begin = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(ms.begin(), ms.end());
    // After the sort the first value is the best. Five rounds give index 2, the middle value; four
    // rounds also give index 2, the slower of the two middle values.
    return {ms.front(), ms[ms.size() / 2]};
}

#ifdef KIVORA_HAVE_PUGIXML
size_t g_pugiBytes = 0;
size_t g_pugiPeak = 0;

// Puts two size_t in front of the block handed out and keeps the requested size in the first,
// which is how CountingFree learns what to subtract. Two are used rather than one so that, with
// 8-byte size_t, the pointer moves by 16 and keeps malloc's usual alignment. The header itself is
// not counted.
void* CountingAllocate(size_t size) {
    auto* block = static_cast<size_t*>(std::malloc(size + sizeof(size_t) * 2));
    if (!block) {
        return nullptr;
    }
    block[0] = size;
    g_pugiBytes += size;
    g_pugiPeak = std::max(g_pugiPeak, g_pugiBytes);
    return block + 2;
}

// Steps back over the header to the address malloc returned; passing `pointer` itself to free
// would be invalid.
void CountingFree(void* pointer) {
    if (pointer) {
        auto* block = static_cast<size_t*>(pointer) - 2;
        g_pugiBytes -= block[0];
        std::free(block);
    }
}
#endif

// Speed comes from the best round, with `megabytes` being the size of the input in the form that
// was parsed: 30 MB in 60 ms is 30 / 0.06 = 500 MB/s. `memory` is in bytes.
void Report(const char* what, const Timing& t, double megabytes, size_t memory) {
    std::printf("%-34s best %8.1f ms  median %8.1f ms  %7.1f MB/s  memory %7.1f MB\n", what, t.best,
                t.median, megabytes / (t.best / 1000.0), memory / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 40000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string utf8 = Description(files);
    const std::u16string utf16 = kivora::TextCodec::Utf8ToUtf16(utf8);
    const std::string utf16Bytes = kivora::TextCodec::Utf8ToUtf16LeBytes(utf8);
    const double megabytes = utf16Bytes.size() / 1048576.0;
    std::printf(
        "description: %d FILE elements, %zu UTF-16 code units (%.1f MB as UTF-16, %.1f MB "
        "as UTF-8)\n",
        files, utf16.size(), megabytes, utf8.size() / 1048576.0);

    kivora::CXmlDoc doc;
    std::u16string copy;
    // SetDocumentUtf16 is given `copy` by move, so each round needs a fresh one; making it in the
    // prepare step keeps the copying out of the timing.
    Timing ours = Measure(
        rounds, [&] { copy = utf16; }, [&] { doc.SetDocumentUtf16(std::move(copy)); });
    Report("CXmlDoc::SetDocumentUtf16 (index)", ours, megabytes, doc.MemoryUsage());
    std::printf("  records %d, index %.1f MB beside the text's %.1f MB\n", doc.RecordCount(),
                (doc.MemoryUsage() - utf16.size() * 2) / 1048576.0, utf16.size() * 2 / 1048576.0);

    int found = 0;
    Timing walk = Measure(
        1, [] {},
        [&] {
            // One round only, because `found` is not reset between rounds. The && chain goes down
            // from UPDATEINFO to FILES, each step depending on the one before, and the loop then
            // visits the FILE elements there.
            doc.RestartSearch();
            doc.FindElement("UPDATEINFO") && doc.EnterElement() && doc.FindElement("FILES") &&
                doc.EnterElement();
            while (doc.FindElement("FILE")) {
                found += !doc.GetAttribute("location").empty();
            }
        });
    std::printf("  walk of %d FILE elements with attributes: %.1f ms\n", found, walk.best);

#ifdef KIVORA_HAVE_PUGIXML
    // Has to come before the first pugi document allocates: a block from the default allocator has
    // no header, and CountingFree would read a wrong size and free a wrong address.
    pugi::set_memory_management_functions(CountingAllocate, CountingFree);
    {
        pugi::xml_document peer;
        Timing t = Measure(
            rounds,
            [&] {
                peer.reset();
                // The old tree is freed first, so the peak restarts from what is still allocated
                // and the reported figure belongs to the last round alone.
                g_pugiPeak = g_pugiBytes;
            },
            [&] {
                peer.load_buffer(utf8.data(), utf8.size(), pugi::parse_default,
                                 pugi::encoding_utf8);
            });
        Report("pugixml load_buffer (UTF-8)", t, utf8.size() / 1048576.0, g_pugiPeak);
    }
    {
        pugi::xml_document peer;
        Timing t = Measure(
            rounds,
            [&] {
                peer.reset();
                g_pugiPeak = g_pugiBytes;
            },
            [&] {
                peer.load_buffer(utf16Bytes.data(), utf16Bytes.size(), pugi::parse_default,
                                 pugi::encoding_utf16_le);
            });
        // Uses the UTF-16 size, as the CXmlDoc line does, so these two speeds compare directly;
        // the UTF-8 run above is measured against its own smaller byte count.
        Report("pugixml load_buffer (UTF-16)", t, megabytes, g_pugiPeak);
    }
#else
    std::printf("pugixml not found: install libpugixml-dev for the side-by-side numbers\n");
#endif
    return 0;
}
