/*
 * Lets a thread set and read its own name through pthreads.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

namespace korva::platform {

void nameThisThread(std::string_view name) {
  // pthread_setname_np refuses an overlong name instead of cutting it.
  const std::string kept(name.substr(0, kLongestThreadName));
  (void)::pthread_setname_np(::pthread_self(), kept.c_str());
}

std::string thisThreadName() {
  char name[kLongestThreadName + 1] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace korva::platform
