/*
 * Changes environment variables of the whole process and puts the earlier values back on
 * destruction.
 */
#include "support/environment.hpp"

#include <stdlib.h>

#include <algorithm>

namespace korva::testsupport {

void ScopedEnvironment::remember(const std::string& name) {
  // Only the first change of a name is saved: after setting A to 1 and then to 2, the destructor
  // must bring back what A was before both. An empty optional records that it was unset.
  if (std::ranges::any_of(saved_, [&](const auto& entry) { return entry.first == name; })) return;
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

}  // namespace korva::testsupport
