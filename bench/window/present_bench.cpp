// What presenting a changed 640x200 picture costs the program, in CPU time
// per frame, at 1280x960 and 2560x1920, as the window host presents: in
// software scaled into the window's surface where the change reaches and
// only that part sent (software_changed), or all of it as after an expose
// (software_whole), and through OpenGL scaled once into a texture and copied;
// and for comparison scaled twice by a renderer (to whole multiples into a
// target texture, then smoothly to the window). Needs a display large
// enough, e.g. Xvfb -screen 0 2560x1920x24.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "hosts/window/window_present.h"

namespace tarvo {
namespace {

// Counts the CPU time of all threads of the process, so a renderer's worker threads are included
// and time spent waiting for the display is not.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A picture like the game's: coloured blocks, one of them changing colour.
RgbImage Picture(int frame) {
  RgbImage image{640, 200, std::vector<std::uint8_t>(640 * 200 * 3)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Three bytes a pixel with no padding between rows: x = 1, y = 1 starts at byte (640 + 1) *
      // 3 = 1923.
      std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * 640 + x) * 3];
      // Lit in odd frames only, over x 191..409 and y 0..97. Picture(0) and Picture(1) differ in
      // this 219x98 block and nowhere else.
      const bool lit = x > 190 && x < 410 && y < 98 && frame % 2;
      p[0] = lit ? 255 : static_cast<std::uint8_t>(x < 186 ? 0 : 170);
      p[1] = lit ? 255 : static_cast<std::uint8_t>((y / 8) % 2 ? 170 : 85);
      p[2] = lit ? 255 : static_cast<std::uint8_t>(x % 7 ? 170 : 0);
    }
  }
  return image;
}

struct Window {
  SDL_Window* window = nullptr;
  Window(int w, int h) {
    window = SDL_CreateWindow("present bench", 0, 0, w, h, 0);
    SDL_Event e;
    // Drains the events queued by creating the window, so that they are not left pending while
    // frames are measured.
    while (SDL_PollEvent(&e)) {
    }
  }
  ~Window() { SDL_DestroyWindow(window); }
};

void Report(benchmark::State& state, double cpu, double frames) {
  state.counters["cpu_ms_per_frame"] = benchmark::Counter(cpu * 1000 / frames);
}

void BM_ScaledOnce(benchmark::State& state, bool opengl, bool whole) {
  if (opengl) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  const Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  WindowPresenter presenter;
  if (!presenter.Create(window.window, opengl)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const RgbImage pictures[2] = {Picture(0), Picture(1)};
  int frame = 0;
  const double cpu = CpuSeconds();
  for (auto _ : state) {
    presenter.SetPicture(pictures[frame++ % 2]);
    if (whole) presenter.Invalidate();
    presenter.Present();
  }
  Report(state, CpuSeconds() - cpu, frame);
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
}

void BM_ScaledTwiceByTheRenderer(benchmark::State& state, bool opengl) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Window window(w, h);
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window.window, -1, opengl ? 0 : SDL_RENDERER_SOFTWARE);
  SDL_Texture* source =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 640, 200);
  // Rounds the window size up to whole multiples of the picture. At 1280x960 this gives 640 * 2 =
  // 1280 and 200 * (1159 / 200) = 1000, so the second pass shrinks 1000 rows to 960; at 2560x1920
  // it gives 2560x2000.
  const int pw = 640 * ((w + 639) / 640);
  const int ph = 200 * ((h + 199) / 200);
  SDL_Texture* prescaled =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, pw, ph);
  if (!renderer || !source || !prescaled) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  // Nearest keeps pixel edges sharp in the whole-multiple step; linear then blends in the
  // remaining fractional step.
  SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(prescaled, SDL_ScaleModeLinear);
  const RgbImage pictures[2] = {Picture(0), Picture(1)};
  int frame = 0;
  const double cpu = CpuSeconds();
  for (auto _ : state) {
    SDL_UpdateTexture(source, nullptr, pictures[frame++ % 2].rgb.data(), 640 * 3);
    // The first copy must land in prescaled and the second in the window, so the target is
    // switched before each of them. Leaving prescaled as the target would make the second copy
    // draw the texture onto itself.
    SDL_SetRenderTarget(renderer, prescaled);
    SDL_RenderCopy(renderer, source, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_RenderClear(renderer);
    const SDL_Rect dst{0, 0, w, h};
    SDL_RenderCopy(renderer, prescaled, nullptr, &dst);
    SDL_RenderPresent(renderer);
  }
  Report(state, CpuSeconds() - cpu, frame);
  // Textures go before their renderer, since destroying the renderer frees them too and their
  // pointers would then dangle. The window is destroyed last, by its destructor.
  SDL_DestroyTexture(prescaled);
  SDL_DestroyTexture(source);
  SDL_DestroyRenderer(renderer);
}

void Sizes(benchmark::internal::Benchmark* b) {
  // The two values of each Args reach the benchmark as range(0) and range(1), the window's width
  // and height.
  b->Args({1280, 960})->Args({2560, 1920})->Unit(benchmark::kMillisecond)->MinTime(2);
}

BENCHMARK_CAPTURE(BM_ScaledOnce, software_changed, false, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ScaledOnce, software_whole, false, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ScaledOnce, opengl, true, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ScaledTwiceByTheRenderer, software, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ScaledTwiceByTheRenderer, opengl, true)->Apply(Sizes);

}  // namespace
}  // namespace tarvo

// A main of its own instead of BENCHMARK_MAIN, because SDL's video must be running before a
// benchmark creates its window. Without a display it ends with 1 before anything is measured.
int main(int argc, char** argv) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_bench: no display (%s)\n", SDL_GetError());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Quit();
  return 0;
}
