#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "support/temp_dir.h"

namespace tarvo::toolkit {

// The 56-byte record file as it lies on disk.
struct RecordImage {
  std::string keys = "7854";
  int best[3] = {7, 6, 6};
  unsigned high[3] = {2800, 3150, 4200};
  std::string champion[3] = {"TARVO     ", "TARVO     ", "TARVO     "};
  int games[3] = {0, 0, 0};

  static constexpr const char* kName = "tarvo1.hgh";

  // The 56 bytes, laid out field by field.
  std::vector<std::uint8_t> Image() const {
    std::vector<std::uint8_t> b(56, 0);
    PutText(b, 0, keys);
    for (int k = 0; k < 3; ++k) {
      Put16(b, 5 + 2 * k, static_cast<unsigned>(best[k]));
      Put16(b, 11 + 2 * k, high[k]);
      PutText(b, 17 + 11 * k, champion[k]);
      Put16(b, 50 + 2 * k, static_cast<unsigned>(games[k]));
    }
    return b;
  }

  void Write(const std::filesystem::path& directory) const {
    const std::vector<std::uint8_t> b = Image();
    std::ofstream out(directory / kName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  // Reads the file back; false when it is not 56 bytes long.
  bool Read(const std::filesystem::path& directory) {
    std::ifstream in(directory / kName, std::ios::binary);
    const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    if (b.size() != 56) return false;
    keys = GetText(b, 0);
    for (int k = 0; k < 3; ++k) {
      best[k] = static_cast<std::int16_t>(Get16(b, 5 + 2 * k));
      high[k] = Get16(b, 11 + 2 * k);
      champion[k] = GetText(b, 17 + 11 * k);
      games[k] = static_cast<std::int16_t>(Get16(b, 50 + 2 * k));
    }
    return true;
  }

 private:
  static void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  }
  static unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (unsigned{b[at + 1]} << 8);
  }
  static void PutText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
    b[at] = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      b[at + 1 + i] = static_cast<std::uint8_t>(text[i]);
  }
  static std::string GetText(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       b.begin() + static_cast<std::ptrdiff_t>(at) + 1 + b[at]);
  }
};

// A key of the keys field as the program writes it: a character a key
// types, upper-cased as every pressed key is.
inline bool IsRecordKey(char c) { return TranslateChar(c, {}) && Keyboard::UpCase(c) == c; }

// What is wrong with the record file as the program leaves it, or "" when it
// is 56 bytes the program could have written and nothing lies beside it.
inline std::string RecordProblem(const std::filesystem::path& directory) {
  const std::vector<std::string> names = DirectoryNames(directory);
  if (names != std::vector<std::string>{RecordImage::kName}) {
    std::string listed;
    for (const std::string& name : names) listed += " " + name;
    return "the directory holds" + listed;
  }
  const std::string b = FileBytes(directory / RecordImage::kName);
  if (b.size() != 56) return "the record file has " + std::to_string(b.size()) + " bytes";
  if (b[0] != 4) return "the keys length is " + std::to_string(b[0]);
  for (int i = 1; i <= 4; ++i) {
    if (!IsRecordKey(b[i])) return "key " + std::to_string(i) + " is no key's upper-case character";
  }
  for (const int at : {17, 28, 39}) {
    if (static_cast<unsigned char>(b[at]) > 10) return "a champion length above 10";
  }
  return "";
}

}  // namespace tarvo::toolkit
