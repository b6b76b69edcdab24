#include "platform/memory.h"

#include <iostream>

#include "platform/machine.h"

namespace tarvo {

namespace {

// The run time's error numbers.
constexpr int kHeapOverflow = 203;
constexpr int kInvalidPointer = 204;

}  // namespace

Memory::Memory(std::size_t budget) : budget_(budget) {}

std::size_t Memory::MaxAvail() const { return budget_ - used_; }

std::uint8_t* Memory::GetMem(std::size_t bytes) {
  if (bytes > MaxAvail()) {
    std::cerr << "tarvo: out of memory (" << bytes << " bytes wanted, " << MaxAvail() << " free)\n";
    throw ProgramExit{kHeapOverflow};
  }
  // Every block gets storage of its own, so that even empty blocks differ.
  auto storage = std::make_unique<std::uint8_t[]>(bytes > 0 ? bytes : 1);
  std::uint8_t* block = storage.get();
  blocks_[block] = Block{std::move(storage), bytes};
  used_ += bytes;
  return block;
}

void Memory::FreeMem(std::uint8_t* block, std::size_t bytes) {
  const auto found = blocks_.find(block);
  if (found == blocks_.end() || found->second.bytes != bytes) {
    std::cerr << "tarvo: invalid pointer operation (release of " << bytes << " bytes)\n";
    throw ProgramExit{kInvalidPointer};
  }
  used_ -= bytes;
  blocks_.erase(found);
}

}  // namespace tarvo
