// What starting any program built like tarvo costs: the C++ runtime, one
// line printed, the end.
#include <iostream>

int main() {
  std::cout << "floor 1.0.0\n";
  return 0;
}
