// scan_photos of a tree of 100,000 photo files, beside `find DIR -type f | wc -l`
// on the same tree in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "queue/scan.h"

namespace quorilo {
namespace {

// The tree has 100 folders, day0 to day99, each with a DCIM folder of 1,000 one-byte files, which
// makes the 100,000 files both benchmarks check for.
struct Tree {
  std::filesystem::path root = std::filesystem::temp_directory_path() / "quorilo-bench-scan";
  Tree() {
    // Files left by an earlier run are cleared so that the count comes out at exactly 100,000.
    std::filesystem::remove_all(root);
    for (int d = 0; d < 100; ++d) {
      auto folder = root / ("day" + std::to_string(d)) / "DCIM";
      std::filesystem::create_directories(folder);
      for (int f = 0; f < 1000; ++f) std::ofstream(folder / ("IMG_" + std::to_string(f) + ".JPG")) << "x";
    }
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

Tree& tree() {
  // The tree is built once, on the first call, before any timed loop starts, and both benchmarks
  // share it; its destructor deletes it at process exit.
  static Tree t;
  return t;
}

void BM_ScanPhotos(benchmark::State& state) {
  const std::string root = tree().root.string();
  for (auto _ : state) {
    auto result = scan_photos({root});
    // A failed scan, or any count other than 100,000, marks the run as an error rather than timing
    // a wrong result.
    if (!result || result->files.size() != 100000) state.SkipWithError("wrong answer");
  }
}
BENCHMARK(BM_ScanPhotos)->Unit(benchmark::kMillisecond);

void BM_FindTypeF(benchmark::State& state) {
  const std::string command = "find '" + tree().root.string() + "' -type f | wc -l";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    // The timing includes starting the shell, find and wc, and wc's single line of output is read
    // as the file count.
    if (!pipe || !std::fgets(line, sizeof line, pipe) || std::atoi(line) != 100000)
      state.SkipWithError("find failed");
    if (pipe) ::pclose(pipe);
  }
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorilo
