// The floor a window game with sound stands on, for bench/window/figures.py
// to measure beside the game: SDL2 alone opens a 1280x960 window, fills its
// surface with one colour and shows it once, opens an audio device as the
// game asks for one and plays silence into it, and waits until the window is
// closed. Like the game it draws without OpenGL.
#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// The colour figures.py looks for: (32, 96, 160).
constexpr Uint8 kRed = 32, kGreen = 96, kBlue = 160;

void Silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); }

}  // namespace

int main(int, char**) {
  SDL_SetMainReady();
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "floor: no display (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 960, SDL_WINDOW_RESIZABLE);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    std::fprintf(stderr, "floor: no window (%s)\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, kRed, kGreen, kBlue));
  SDL_UpdateWindowSurface(window);
  // As window_audio.cpp asks: 48 kHz, 16-bit mono, 480-frame buffers.
  SDL_AudioDeviceID device = 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 480;
    want.callback = Silence;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  }
  if (device == 0) {
    std::fprintf(stderr, "floor: no audio device (%s)\n", SDL_GetError());
  } else {
    SDL_PauseAudioDevice(device, 0);
  }
  // SDL turns a termination or interrupt signal into SDL_QUIT.
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) break;
  }
  if (device != 0) SDL_CloseAudioDevice(device);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
