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

// Takes the four plane blocks from the heap; false, taking none, when it is short.
bool AllocatePlaneBuffers(PlaneBufferSet& buffers);
// Gives back every block held and leaves the buffers null.
void ReleasePlaneBuffers(PlaneBufferSet& buffers);
// Copies page 0's planes into the buffers.
void SavePlanesToMemory(const PlaneBufferSet& buffers);
// Puts the buffers' planes back on page 0.
void LoadPlanesFromMemory(const PlaneBufferSet& buffers);
// Writes page 0's planes to a new file of this run's own (Files::CreateOwn).
int SavePlanesToFile(std::string_view name);
// Reads the planes from the file onto page 0, each as it is read; a file
// this run wrote only while the name still holds it.
int LoadPlanesFromFile(std::string_view name);
// Tells whether the file can be opened; an empty name counts as there.
bool PlaneFileExists(std::string_view name);

}  // namespace tarvo
