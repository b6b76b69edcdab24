#include "media/picture_save.h"

#include <algorithm>
#include <memory>

#include "platform/machine.h"

namespace tarvo {

namespace {

constexpr std::size_t kPlaneCount = 4;

std::uint8_t* PlaneOf(Planes& picture, std::size_t n) {
  return picture.data() + (n - 1) * PlaneSize;
}

// The program reads no I/O result of a close: a failure ends it with the run
// time's report and number.
void CloseOrEnd(Files::Handle file) {
  Files& files = PC().files;
  files.SetChecking(true);
  files.Close(file);
  files.SetChecking(false);
}

}  // namespace

bool AllocatePlaneBuffers(PlaneBufferSet& buffers) {
  Memory& memory = PC().memory;
  if (memory.MaxAvail() < kPlaneCount * PlaneSize) return false;
  for (std::uint8_t*& buffer : buffers) buffer = memory.GetMem(PlaneSize);
  return true;
}

void ReleasePlaneBuffers(PlaneBufferSet& buffers) {
  for (std::uint8_t*& buffer : buffers) {
    if (buffer == nullptr) continue;
    PC().memory.FreeMem(buffer, PlaneSize);
    buffer = nullptr;
  }
}

void SavePlanesToMemory(const PlaneBufferSet& buffers) {
  const auto picture = std::make_unique<Planes>();
  PC().display.ReadPlanes(*picture);
  for (std::size_t n = 1; n <= kPlaneCount; ++n) {
    std::copy_n(PlaneOf(*picture, n), PlaneSize, buffers[n - 1]);
  }
}

void LoadPlanesFromMemory(const PlaneBufferSet& buffers) {
  const auto picture = std::make_unique<Planes>();
  for (std::size_t n = 1; n <= kPlaneCount; ++n) {
    std::copy_n(buffers[n - 1], PlaneSize, PlaneOf(*picture, n));
  }
  PC().display.WritePlanes(*picture);
}

int SavePlanesToFile(std::string_view name) {
  Files& files = PC().files;
  // The picture's file is the run's own: never written through a link, never another copy's.
  const Files::Handle file = files.CreateOwn(name, 1);
  if (const int code = files.IoResult(); code != 0) return code;
  const auto picture = std::make_unique<Planes>();
  PC().display.ReadPlanes(*picture);
  for (std::size_t n = 1; n <= kPlaneCount; ++n) {
    files.BlockWrite(file, PlaneOf(*picture, n), PlaneSize);
    if (const int code = files.IoResult(); code != 0) {
      CloseOrEnd(file);
      return code;
    }
  }
  CloseOrEnd(file);
  return 0;
}

int LoadPlanesFromFile(std::string_view name) {
  if (!PlaneFileExists(name)) return kDosFileNotFound;
  Files& files = PC().files;
  const Files::Handle file = files.Reset(name, 1);
  if (const int code = files.IoResult(); code != 0) return code;
  Display& display = PC().display;
  const auto picture = std::make_unique<Planes>();
  display.ReadPlanes(*picture);
  for (std::size_t n = 1; n <= kPlaneCount; ++n) {
    // Each plane reaches the screen as it is read, the bytes of a short read too.
    files.BlockRead(file, PlaneOf(*picture, n), PlaneSize);
    display.WritePlanes(*picture);
    if (const int code = files.IoResult(); code != 0) {
      CloseOrEnd(file);
      return code;
    }
  }
  CloseOrEnd(file);
  return 0;
}

bool PlaneFileExists(std::string_view name) {
  if (name.empty()) return true;
  Files& files = PC().files;
  const Files::Handle file = files.Reset(name, 128);
  if (files.IoResult() != 0) return false;
  CloseOrEnd(file);
  return true;
}

}  // namespace tarvo
