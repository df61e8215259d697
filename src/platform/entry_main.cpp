// The entry where the system hands over the command line as bytes: they are passed on as they are.
#include "platform/entry.hpp"

int main(int argc, char** argv) {
  return korva::programMain(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
