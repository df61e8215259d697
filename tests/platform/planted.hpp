#pragma once
// What an attacker puts under a name the program is about to use, and a thread that keeps swapping
// such a thing with the real file, so that a test reaches the moment between the program's look at
// a name and its open of it.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temporary_directory.hpp"

namespace korva::test {

namespace fs = std::filesystem;

enum class Plant {
  symlinkOutside,   // a link to the file (or, for a directory name, the directory) outside
  hardLinkOutside,  // a second name of the file outside
  pipe,             // a named pipe with a reader already waiting, so a writer's open would succeed
  directory,        // an empty directory
};
const char* plantName(Plant plant);
inline constexpr Plant kEveryPlant[] = {Plant::symlinkOutside, Plant::hardLinkOutside, Plant::pipe, Plant::directory};

// The objects outside the directory under attack, and the means to plant things that lead to them.
class Outside {
 public:
  Outside();
  ~Outside();
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;

  // A private file outside, with known content.
  const fs::path& file() const { return file_; }
  // A directory outside (mode 0755), holding one file `name` with the outside content.
  fs::path directoryWith(const std::string& name);
  static constexpr const char* kContent = "outside content";

  // Puts `plant` at `path`; a link leads to directory() when `toDirectory`.
  void plant(Plant plant, const fs::path& path, bool toDirectory = false);

  // What has changed outside (written, emptied, re-moded, added to); empty when nothing has.
  std::string changes() const;

 private:
  testsupport::TemporaryDirectory root_;
  fs::path file_;
  fs::path directory_;
  std::vector<std::string> names_;  // the files made in directory_
  std::mutex mu_;
  std::vector<int> readers_;  // the waiting readers of the latest pipes
};

// Swaps what lies at `name` between a `good` object and a `bad` one, in one step each time (an
// exchange of two names), over and over until destroyed; a fresh `bad` one is planted every 64 swaps.
class Flipper {
 public:
  using Make = std::function<void(const fs::path&)>;
  Flipper(fs::path name, Make good, Make bad);
  ~Flipper();
  Flipper(const Flipper&) = delete;
  Flipper& operator=(const Flipper&) = delete;

  std::size_t flips() const { return flips_.load(); }

 private:
  void loop();

  fs::path name_;
  Make good_;
  Make bad_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> flips_{0};
  std::thread thread_;
};

}  // namespace korva::test
