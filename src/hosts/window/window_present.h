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

// Shows the picture at 4:3, letterboxed, in a window. Without the graphics
// card the picture is scaled straight into the window's own pixels, each
// change only where it reaches, and only that part is sent to the screen;
// through a renderer it is scaled into a texture once a change, then copied.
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
  // than drawing in software and tens of megabytes.
  static bool GraphicsCardRenders(SDL_Window* window);
  // Unless accelerated, the window's surface; a renderer where it is, where
  // the player names one, or where the surface's pixels are not 32-bit RGB.
  bool Create(SDL_Window* window, bool accelerated);
  bool Created() const { return renderer_ != nullptr || on_surface_; }

  void SetPicture(RgbImage image);
  // Where the picture goes in the drawable, in pixels.
  Box PictureBox() const;
  // The drawable's pixels per window coordinate.
  double PixelsPerPoint() const;
  void Present();
  // What the window shows is gone or moved (exposed, resized): the next
  // present draws all of it.
  void Invalidate() { whole_ = true; }
  // The renderer lost its textures.
  void Reset();

 private:
  static Box BoxIn(int w, int h);
  void DrawableSize(int* w, int* h) const;
  void PresentOnSurface();
  void PresentThroughRenderer();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool on_surface_ = false;
  SharpScaler::Order order_ = SharpScaler::Order::kXrgb;  // of the surface's pixels
  SDL_Surface* surface_ = nullptr;                        // the surface last drawn into
  int surface_w_ = 0, surface_h_ = 0;
  SDL_Texture* texture_ = nullptr;  // the picture at its size in the window
  int texture_w_ = 0, texture_h_ = 0;
  bool scaled_ = false;  // the texture holds image_
  RgbImage image_;
  PixelRect changed_;  // in image_ since it was last drawn
  bool whole_ = true;  // the next present on the surface draws everything
  SharpScaler scaler_;
};

}  // namespace tarvo
