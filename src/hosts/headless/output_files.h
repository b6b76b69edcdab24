#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/display.h"
#include "platform/picture.h"
#include "platform/speaker.h"

namespace tarvo {

// Writes an image as an 8-bit RGB PNG; false (with errno-style reason in
// *reason) when the file cannot be written.
bool WritePng(const RgbImage& image, const std::filesystem::path& path, std::string* reason);

// Writes the visual page's palette indices as a binary PGM (maxval 15).
bool WritePgm(const Display& display, const std::filesystem::path& path, std::string* reason);

// Writes the speaker's sound from machine time 0 to length_us as a 48 kHz
// 16-bit mono WAV, as the player would hear it.
bool WriteWav(const Speaker& speaker, std::int64_t length_us, const std::filesystem::path& path,
              std::string* reason);

}  // namespace tarvo
