#include "hosts/window/window_present.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "hosts/window/window_x11.h"

namespace tarvo {

namespace {

bool HasRenderNode() {
#ifdef _WIN32
  // Windows draws through Direct3D, on the card or, where there is none, in software.
  return true;
#else
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
#endif
}

}  // namespace

void PresentCost::Took(std::int64_t end_us, std::int64_t took_us) {
  peak_us_ = std::max(static_cast<double>(took_us), static_cast<double>(EstimateUs(end_us)));
  at_us_ = end_us;
}

std::int64_t PresentCost::EstimateUs(std::int64_t now_us) const {
  const double age_us = static_cast<double>(std::max<std::int64_t>(0, now_us - at_us_));
  return std::llround(peak_us_ * std::exp2(-age_us / kHalfLifeUs));
}

bool WindowPresenter::GraphicsCardRenders(SDL_Window* window) {
  const char* software = SDL_getenv("LIBGL_ALWAYS_SOFTWARE");
  if ((software && *software && std::string_view(software) != "0") || !HasRenderNode()) {
    return false;
  }
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  return driver != "x11" || XServerRendersDirectly(window);
}

WindowPresenter::~WindowPresenter() {
  Reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

bool WindowPresenter::Create(SDL_Window* window, bool accelerated) {
  window_ = window;
  // A renderer the player names in SDL_RENDER_DRIVER is the one used.
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const Uint32 flags = accelerated || (named && *named) ? 0 : SDL_RENDERER_SOFTWARE;
  // Else SDL tries OpenGL to find out whether to draw the window's surface
  // through it, loading the rasteriser this renderer is chosen to avoid.
  if (flags == SDL_RENDERER_SOFTWARE) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_ = SDL_CreateRenderer(window, -1, flags);
  return renderer_ != nullptr;
}

void WindowPresenter::Reset() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  scaled_ = false;
}

void WindowPresenter::SetPicture(RgbImage image) {
  image_ = std::move(image);
  scaled_ = false;
}

WindowPresenter::Box WindowPresenter::PictureBox() const {
  int ow = 0;
  int oh = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  Box box;
  if (ow * 3 >= oh * 4) {
    box.h = oh;
    box.w = oh * 4 / 3;
  } else {
    box.w = ow;
    box.h = ow * 3 / 4;
  }
  box.x = (ow - box.w) / 2;
  box.y = (oh - box.h) / 2;
  return box;
}

double WindowPresenter::PixelsPerPoint() const {
  int ww = 0;
  int wh = 0;
  int ow = 0;
  int oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  return ww > 0 ? static_cast<double>(ow) / ww : 1.0;
}

void WindowPresenter::Present() {
  const Box box = PictureBox();
  if (box.w > 0 && box.h > 0 && image_.width > 0) {
    if (!texture_ || box.w != texture_w_ || box.h != texture_h_) {
      Reset();
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   box.w, box.h);
      texture_w_ = box.w;
      texture_h_ = box.h;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (texture_ && !scaled_ && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      scaler_.Scale(image_, box.w, box.h, static_cast<std::uint32_t*>(pixels), pitch);
      SDL_UnlockTexture(texture_);
      scaled_ = true;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_ && scaled_) {
    const SDL_Rect dst{box.x, box.y, box.w, box.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace tarvo
