// Reading a generated 10 MB XML document: our reader against libxml2's
// xmlReadMemory, in the same run; prints ours / libxml2.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/text/xml.h"
#include "bench/bench_ratio.h"

namespace {

// A recordings-log-like document: nested records with attributes, text,
// entities and comments, about 10 MB.
const std::string& Document() {
  // Built on the first call and kept for the whole run, so both readers parse the very same text.
  // The benchmarks call Document() ahead of their loops, which keeps the building out of the
  // timing.
  static std::string text = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<recordings>\n";
    char record[512];
    // The size is tested before a record is added, so the text ends up slightly over 10,000,000
    // bytes. Record 30 gets day 30 % 28 + 1 = 3 and duration 210; the durations wrap below 3600.
    for (int i = 0; s.size() < 10 * 1000 * 1000; i++) {
      snprintf(record, sizeof record,
               "\t<recording id=\"%d\" path=\"/home/user/Videos/Movra/clip %d.mp4\" created=\"2024-07-%02d\">\n"
               "\t\t<duration>%d</duration>\n"
               "\t\t<title>Clip &amp; take %d &lt;draft&gt;</title>\n"
               "\t\t<!-- imported -->\n"
               "\t\t<tags><tag>screen</tag><tag>audio</tag></tags>\n"
               "\t</recording>\n",
               i, i, i % 28 + 1, i * 7 % 3600, i);
      s += record;
    }
    s += "</recordings>\n";
    return s;
  }();
  return text;
}

void BM_Read_Ours(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    // Declared inside the loop so that tearing the tree down is timed as well, like xmlFreeDoc on
    // the other side.
    LXMLDocument doc;
    char error[260];
    doc.LoadFromBuffer(text.c_str(), error);
    benchmark::DoNotOptimize(doc.children.head);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Read_Libxml2(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "bench.xml", nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_Read_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Libxml2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Sets up libxml2's global state beforehand, so the first timed parse does not pay for it.
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  movra_bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double ratio = reporter.GetRatio("BM_Read_Ours", "BM_Read_Libxml2");
  // The line is left out when there is no positive ratio to show.
  if (ratio > 0) printf("XML read of %.1f MB: ours / libxml2 = %.2f\n", Document().size() / 1e6, ratio);
  xmlCleanupParser();
  return 0;
}
