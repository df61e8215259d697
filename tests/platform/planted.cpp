#include "platform/planted.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/scratch.hpp"

namespace korva::test {
namespace {

// A pipe planted long ago has long left the name; only the latest few keep a reader.
constexpr std::size_t kReadersKept = 8;

void check(bool done, const std::string& what) {
  if (!done) throw std::runtime_error(what + " failed");
}

}  // namespace

const char* plantName(Plant plant) {
  switch (plant) {
    case Plant::symlinkOutside: return "link to a file outside";
    case Plant::hardLinkOutside: return "hard link to a file outside";
    case Plant::pipe: return "named pipe with a reader";
    case Plant::directory: return "directory";
  }
  return "?";
}

Outside::Outside() {
  file_ = root_ / "secret";
  writePlain(file_, kContent, 0600);
  directory_ = root_ / "directory";
  fs::create_directory(directory_);
  fs::permissions(directory_, fs::perms(0755));
}

Outside::~Outside() {
  for (int reader : readers_) ::close(reader);
}

fs::path Outside::directoryWith(const std::string& name) {
  writePlain(directory_ / name, kContent, 0600);
  names_.push_back(name);
  return directory_;
}

void Outside::plant(Plant plant, const fs::path& path, bool toDirectory) {
  switch (plant) {
    case Plant::symlinkOutside:
      fs::create_symlink(toDirectory ? directory_ : file_, path);
      return;
    case Plant::hardLinkOutside:
      fs::create_hard_link(file_, path);
      return;
    case Plant::pipe: {
      makePipe(path);
      const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      check(reader >= 0, "open " + path.string());
      const std::lock_guard lock(mu_);
      readers_.push_back(reader);
      if (readers_.size() > kReadersKept) {
        ::close(readers_.front());
        readers_.erase(readers_.begin());
      }
      return;
    }
    case Plant::directory:
      fs::create_directory(path);
      fs::permissions(path, fs::perms(0700));
      return;
  }
}

std::string Outside::changes() const {
  std::string found;
  const auto same = [&](const fs::path& path) {
    if (testsupport::readText(path) != kContent) found += path.string() + " has new content; ";
    if (modeOf(path) != 0600) found += path.string() + " has a new mode; ";
  };
  same(file_);
  for (const auto& name : names_) same(directory_ / name);
  if (modeOf(directory_) != 0755) found += directory_.string() + " has a new mode; ";
  std::vector<std::string> present;
  for (const auto& entry : fs::directory_iterator(directory_)) present.push_back(entry.path().filename().string());
  std::vector<std::string> expected = names_;
  std::sort(present.begin(), present.end());
  std::sort(expected.begin(), expected.end());
  if (present != expected) found += directory_.string() + " has new entries; ";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_.path())) ++entries;
  if (entries != 2) found += root_.path().string() + " has new entries; ";
  return found;
}

Flipper::Flipper(fs::path name, Make good, Make bad)
    : name_(std::move(name)), good_(std::move(good)), bad_(std::move(bad)), thread_([this] { loop(); }) {}

Flipper::~Flipper() {
  stop_ = true;
  thread_.join();
}

void Flipper::loop() {
  fs::path spare = name_;
  spare += ".flip";
  const auto exchange = [&] {
    // One step: the name holds the one object or the other, never nothing and never a mix.
    return ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, name_.c_str(), RENAME_EXCHANGE) == 0;
  };
  const auto put = [&](const Make& make) {
    std::error_code ignored;
    fs::remove_all(spare, ignored);
    make(spare);
    // The name may be empty, the program having taken it away: then the object just goes there.
    if (!exchange()) (void)::rename(spare.c_str(), name_.c_str());
  };
  while (!stop_) {
    // Both objects fresh each round, since the program may have removed or replaced either: the
    // good one first, the planted one then takes the name and leaves the good one beside it.
    put(good_);
    put(bad_);
    // Then swap the two back and forth quickly, so that each lies at the name about half the time
    // and a swap lands between two system calls of the program often.
    for (int swap = 0; swap < 64 && !stop_; ++swap) {
      if (!exchange()) break;
      ++flips_;
      // A short rest, about as long as one look-and-open of the program: swapping much faster
      // would mostly break up the program's own steps, which it refuses anyway.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  std::error_code ignored;
  fs::remove_all(spare, ignored);
}

}  // namespace korva::test
