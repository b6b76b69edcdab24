#include "hosts/headless/output_files.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace tarvo {

namespace {

constexpr int kAudioRate = 48000;

void PutLe(std::ostream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

bool WritePng(const RgbImage& image, const std::filesystem::path& path, std::string* reason) {
  // Opened here rather than by libpng, which takes only narrow names.
#ifdef _WIN32
  std::FILE* file = _wfopen(path.c_str(), L"wb");
#else
  std::FILE* file = std::fopen(path.c_str(), "wb");
#endif
  if (file == nullptr) {
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  bool written =
      png_image_write_to_stdio(&png, file, 0, image.rgb.data(), image.width * 3, nullptr) != 0;
  if (!written && reason) *reason = png.message;
  png_image_free(&png);
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (written && reason) *reason = std::strerror(errno);
    written = false;
  }
  if (std::fclose(file) != 0 && written) {
    if (reason) *reason = std::strerror(errno);
    written = false;
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return written;
}

bool WritePgm(const Display& display, const std::filesystem::path& path, std::string* reason) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << display.Width() << ' ' << display.Height() << "\n15\n";
  out.write(reinterpret_cast<const char*>(display.PagePixels(display.GetVisualPage())),
            static_cast<std::streamsize>(display.Width()) * display.Height());
  out.close();
  if (!out) *reason = std::strerror(errno);
  return static_cast<bool>(out);
}

bool WriteWav(const Speaker& speaker, std::int64_t length_us, const std::filesystem::path& path,
              std::string* reason) {
  // Seconds and the remainder are scaled apart so that a long run does not overflow 64 bits. For
  // 2,500,000 us this gives 96,000 + 24,000 = 120,000 samples.
  const std::int64_t samples =
      length_us / 1'000'000 * kAudioRate + length_us % 1'000'000 * kAudioRate / 1'000'000;
  // The RIFF size, 36 bytes plus two for each sample, has to fit in 32 bits.
  if (samples > (std::numeric_limits<std::uint32_t>::max() - 36) / 2) {
    *reason = "the run is too long for a WAV file";
    return false;
  }
  const auto data_bytes = static_cast<std::uint32_t>(samples * 2);
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  PutLe(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, kAudioRate, 4);
  PutLe(out, kAudioRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out.write("data", 4);
  PutLe(out, data_bytes, 4);
  SpeakerRenderer renderer(kAudioRate);
  for (const SpeakerChange& change : speaker.ChangesSince(0)) renderer.Apply(change);
  std::vector<std::int16_t> chunk(kAudioRate);
  // Rendering a second at a time keeps memory use the same however long the run is, and a failed
  // write stops the loop early.
  for (std::int64_t left = samples; left > 0 && out;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kAudioRate));
    renderer.Render(chunk.data(), n);
    for (std::size_t i = 0; i < n; ++i) PutLe(out, static_cast<std::uint16_t>(chunk[i]), 2);
    left -= static_cast<std::int64_t>(n);
  }
  out.close();
  if (!out) *reason = std::strerror(errno);
  return static_cast<bool>(out);
}

}  // namespace tarvo
