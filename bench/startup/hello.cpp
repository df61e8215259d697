// The yardstick of the start-up benchmark: a C++ program that writes one line through iostreams, as
// `korvavesk status` does, and does nothing else.
#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
