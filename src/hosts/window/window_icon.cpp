/*
 * Decodes the built-in PNG to RGBA in memory and hands it to SDL; a failure at either decoding
 * step or at the surface returns early, leaving the window's icon as it was.
 */
#include "hosts/window/window_icon.h"

#include <SDL.h>
#include <png.h>

#include <cstddef>
#include <vector>

namespace tarvo {

// dist/icons/64x64/tarvo-kels.png, built in by CMake.
extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

void SetWindowIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, kWindowIconPng, kWindowIconPngSize)) return;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  // The surface borrows the pixels without copying, so the vector must outlive it.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32,
                                                         width * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace tarvo
