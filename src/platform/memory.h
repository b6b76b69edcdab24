#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace tarvo {

// The heap budget of the emulated PC.
class Memory {
 public:
  explicit Memory(std::size_t budget);

  std::size_t MaxAvail() const;  // largest free block
  // Ends the program ("out of memory") when the budget cannot meet it.
  std::uint8_t* GetMem(std::size_t bytes);
  void FreeMem(std::uint8_t* block, std::size_t bytes);
  std::size_t Used() const { return used_; }

 private:
  std::size_t budget_;
  std::size_t used_ = 0;
  std::map<std::uint8_t*, std::unique_ptr<std::uint8_t[]>> blocks_;
};

}  // namespace tarvo
