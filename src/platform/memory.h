#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace tarvo {

class Host;

// The heap budget of the emulated PC.
class Memory {
 public:
  Memory(Host& host, std::size_t budget);

  std::size_t MaxAvail() const;  // largest free block
  // Ends the program ("out of memory") when the budget cannot meet it.
  std::uint8_t* GetMem(std::size_t bytes);
  // A block must be released whole, with the size it was obtained with; any
  // other release ends the program ("invalid pointer operation").
  void FreeMem(std::uint8_t* block, std::size_t bytes);
  std::size_t Used() const { return used_; }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t bytes = 0;
  };
  Host& host_;
  std::size_t budget_;
  std::size_t used_ = 0;
  std::map<std::uint8_t*, Block> blocks_;
};

}  // namespace tarvo
