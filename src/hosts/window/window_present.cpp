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
  // A cheaper present can't pull the estimate down at once: if 16000 has decayed to 8000, a new
  // 5000 leaves 8000, which decays afresh from end_us.
  peak_us_ = std::max(static_cast<double>(took_us), static_cast<double>(EstimateUs(end_us)));
  at_us_ = end_us;
}

std::int64_t PresentCost::EstimateUs(std::int64_t now_us) const {
  // A time before the last present counts as age zero, so the estimate never exceeds the peak.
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
  // The texture goes first, because destroying the renderer frees its textures and would leave
  // texture_ dangling.
  Reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

bool WindowPresenter::Create(SDL_Window* window, bool accelerated) {
  window_ = window;
  // A renderer the player names in SDL_RENDER_DRIVER is the one used.
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool software = !accelerated && !(named && *named);
  if (software) {
    // Else SDL tries OpenGL to find out whether to draw the window's surface
    // through it, loading the rasteriser software drawing is chosen to avoid.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
      const Uint32 format = surface->format->format;
      on_surface_ = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_BGR888;
      order_ =
          format == SDL_PIXELFORMAT_BGR888 ? SharpScaler::Order::kXbgr : SharpScaler::Order::kXrgb;
      if (on_surface_) return true;
    }
  }
  renderer_ = SDL_CreateRenderer(window, -1, software ? SDL_RENDERER_SOFTWARE : 0);
  return renderer_ != nullptr;
}

void WindowPresenter::Reset() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  scaled_ = false;
  whole_ = true;
}

void WindowPresenter::SetPicture(RgbImage image) {
  changed_ = Union(changed_, ChangedRect(image_, image));
  if (!changed_.Empty()) scaled_ = false;
  image_ = std::move(image);
}

WindowPresenter::Box WindowPresenter::BoxIn(int w, int h) {
  Box box;
  if (w * 3 >= h * 4) {
    box.h = h;
    box.w = h * 4 / 3;
  } else {
    box.w = w;
    box.h = w * 3 / 4;
  }
  box.x = (w - box.w) / 2;
  box.y = (h - box.h) / 2;
  return box;
}

void WindowPresenter::DrawableSize(int* w, int* h) const {
  *w = 0;
  *h = 0;
  if (renderer_) {
    SDL_GetRendererOutputSize(renderer_, w, h);
  } else if (on_surface_) {
    SDL_GetWindowSizeInPixels(window_, w, h);
  }
}

WindowPresenter::Box WindowPresenter::PictureBox() const {
  int w = 0;
  int h = 0;
  DrawableSize(&w, &h);
  return BoxIn(w, h);
}

double WindowPresenter::PixelsPerPoint() const {
  int ww = 0;
  int wh = 0;
  int ow = 0;
  int oh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  DrawableSize(&ow, &oh);
  return ww > 0 ? static_cast<double>(ow) / ww : 1.0;
}

void WindowPresenter::Present() {
  if (on_surface_) {
    PresentOnSurface();
  } else {
    PresentThroughRenderer();
  }
}

void WindowPresenter::PresentOnSurface() {
  // A resize makes the window a new surface, blank.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) whole_ = true;
  surface_ = surface;
  surface_w_ = surface->w;
  surface_h_ = surface->h;
  const Box box = BoxIn(surface->w, surface->h);
  const PixelRect target =
      whole_ ? PixelRect{0, 0, box.w, box.h} : scaler_.Reach(image_, box.w, box.h, changed_);
  changed_ = {};
  if (!whole_ && target.Empty()) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
    whole_ = true;
    return;
  }
  if (whole_) {
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const SDL_Rect bars[] = {{0, 0, surface->w, box.y},
                             {0, box.y + box.h, surface->w, surface->h - box.y - box.h},
                             {0, box.y, box.x, box.h},
                             {box.x + box.w, box.y, surface->w - box.x - box.w, box.h}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_FillRect(surface, &bar, black);
    }
    // Black until there is a picture.
    if (image_.width <= 0) {
      const SDL_Rect all{box.x, box.y, box.w, box.h};
      SDL_FillRect(surface, &all, black);
    }
  }
  auto* origin = static_cast<std::uint8_t*>(surface->pixels) +
                 static_cast<std::ptrdiff_t>(box.y) * surface->pitch + box.x * 4;
  scaler_.Scale(image_, box.w, box.h, reinterpret_cast<std::uint32_t*>(origin), surface->pitch,
                target, order_);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  const SDL_Rect sent{box.x + target.x, box.y + target.y, target.w, target.h};
  const int failed =
      whole_ ? SDL_UpdateWindowSurface(window_) : SDL_UpdateWindowSurfaceRects(window_, &sent, 1);
  whole_ = failed != 0;
}

void WindowPresenter::PresentThroughRenderer() {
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
      changed_ = {};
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
