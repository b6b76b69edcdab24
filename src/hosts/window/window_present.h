#pragma once

#include <SDL.h>

#include <cstdint>

#include "hosts/window/sharp_scale.h"
#include "platform/picture.h"

namespace tarvo {

// How long presenting takes, as recent presents took: the slowest of them,
// forgotten by half every kHalfLifeUs of real time, so that one slow present
// (the program preempted in it) weighs on the presents soon after it only.
class PresentCost {
 public:
  static constexpr double kHalfLifeUs = 250000;
  void Took(std::int64_t end_us, std::int64_t took_us);
  std::int64_t EstimateUs(std::int64_t now_us) const;

 private:
  double peak_us_ = 0;
  std::int64_t at_us_ = 0;
};

// Shows the picture at 4:3, letterboxed, in a window: scaled once when the
// picture or the window's size changes, then only copied.
class WindowPresenter {
 public:
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };

  WindowPresenter() = default;
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Whether presenting through the graphics card's own OpenGL pays: not
  // where OpenGL would only be a software rasteriser, which costs more CPU
  // than SDL's software renderer and tens of megabytes.
  static bool GraphicsCardRenders(SDL_Window* window);
  // A renderer for the window: SDL's software renderer unless accelerated.
  bool Create(SDL_Window* window, bool accelerated);
  bool Created() const { return renderer_ != nullptr; }

  void SetPicture(RgbImage image);
  // Where the picture goes in the drawable, in pixels.
  Box PictureBox() const;
  // The drawable's pixels per window coordinate.
  double PixelsPerPoint() const;
  void Present();
  // The renderer lost its textures.
  void Reset();

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // the picture at its size in the window
  int texture_w_ = 0, texture_h_ = 0;
  RgbImage image_;
  bool scaled_ = false;
  SharpScaler scaler_;
};

}  // namespace tarvo
