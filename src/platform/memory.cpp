/*
 * Hands out heap blocks against a fixed budget and checks each release against the map of live
 * blocks. used_ is the sum of their sizes, so it changes together with the map.
 */
#include "platform/memory.h"

#include <string>

#include "platform/host.h"
#include "platform/program_exit.h"

namespace tarvo {

namespace {

// The run time's error numbers.
constexpr int kHeapOverflow = 203;
constexpr int kInvalidPointer = 204;

}  // namespace

Memory::Memory(Host& host, std::size_t budget) : host_(host), budget_(budget) {}

// Cannot wrap below zero, since GetMem refuses a request larger than what is left.
std::size_t Memory::MaxAvail() const { return budget_ - used_; }

std::uint8_t* Memory::GetMem(std::size_t bytes) {
  if (bytes > MaxAvail()) {
    host_.ReportFatal("out of memory (" + std::to_string(bytes) + " bytes wanted, " +
                      std::to_string(MaxAvail()) + " free)");
    throw ProgramExit{kHeapOverflow};
  }
  // Every block gets storage of its own, so that even empty blocks differ.
  auto storage = std::make_unique<std::uint8_t[]>(bytes > 0 ? bytes : 1);
  // Taken before the move below, which empties storage.
  std::uint8_t* block = storage.get();
  blocks_[block] = Block{std::move(storage), bytes};
  used_ += bytes;
  return block;
}

void Memory::FreeMem(std::uint8_t* block, std::size_t bytes) {
  const auto found = blocks_.find(block);
  // Tested before anything changes; a block already released is no longer in the map.
  if (found == blocks_.end() || found->second.bytes != bytes) {
    host_.ReportFatal("invalid pointer operation (release of " + std::to_string(bytes) + " bytes)");
    throw ProgramExit{kInvalidPointer};
  }
  used_ -= bytes;
  blocks_.erase(found);
}

}  // namespace tarvo
