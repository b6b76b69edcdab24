#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvo {

// One bit plane of the 640x200 picture: 80 bytes a row, the leftmost pixel in bit 7.
inline constexpr std::size_t PlaneSize = 16000;

// Buffer n holds plane n - 1 (PlaneBufferSet[n - 1]); null holds nothing.
using PlaneBufferSet = std::array<std::uint8_t*, 4>;

// The whole picture of page 0 saved and put back, through four heap blocks
// or through a file of the four planes, plane 0 first, with no header. The
// file operations give 0 or the I/O result of the step that failed. The
// emulated display is read and written as a whole, and every drawing reaches
// all four planes: there are no plane registers to select or probe.
bool AllocatePlaneBuffers(PlaneBufferSet& buffers);
void ReleasePlaneBuffers(PlaneBufferSet& buffers);
void SavePlanesToMemory(const PlaneBufferSet& buffers);
void LoadPlanesFromMemory(const PlaneBufferSet& buffers);
int SavePlanesToFile(std::string_view name);
int LoadPlanesFromFile(std::string_view name);
bool PlaneFileExists(std::string_view name);

}  // namespace tarvo
