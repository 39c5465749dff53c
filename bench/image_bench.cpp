// The image viewer's decode and fit: a 4000x3000 JPEG (a phone photo's
// size) to the 760x380 box, and the same picture as PNG for comparison.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sound/image_fit.h"

namespace {

// A photo-like picture (a gradient with noise, so the encoders cannot make
// it trivially small), made once by ImageMagick.
std::string photo(const std::string& extension) {
  const auto file = std::filesystem::temp_directory_path() / ("quelto-bench-photo." + extension);
  if (!std::filesystem::exists(file)) {
    const std::string command =
        "convert -size 4000x3000 gradient:'rgb(200,80,30)-rgb(20,90,220)' "
        "-attenuate 0.3 +noise Gaussian -quality 90 '" +
        file.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void decode_and_fit(benchmark::State& state, const std::string& extension) {
  const std::string bytes = photo(extension);
  if (bytes.empty()) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  for (auto _ : state) {
    auto fitted = quelto::sound::decode_and_fit(bytes, quelto::sound::fitting_box(780, 400));
    if (!fitted.image || fitted.image->width != 506) state.SkipWithError("not fitted");
    benchmark::DoNotOptimize(fitted);
  }
  state.SetLabel(std::to_string(bytes.size() / 1024) + " KiB");
}

void BM_Jpeg4000x3000DecodeAndFit(benchmark::State& state) {
  decode_and_fit(state, "jpg");
}
BENCHMARK(BM_Jpeg4000x3000DecodeAndFit)->Unit(benchmark::kMillisecond);

void BM_Png4000x3000DecodeAndFit(benchmark::State& state) {
  decode_and_fit(state, "png");
}
BENCHMARK(BM_Png4000x3000DecodeAndFit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
