#include <utility>

#include "platform/platform.hpp"

// The ownership rules of an open file are the same on every system; only `close` differs.
namespace korva::platform {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFile::~OpenFile() { (void)close(); }

}  // namespace korva::platform
