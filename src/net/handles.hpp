#pragma once
// The libcurl handles behind a Client. The multi handle owns the connection cache when the easy
// handle is driven through it, so both live as long as the client to keep connections for reuse.
#include <curl/curl.h>

#include "net/client.hpp"

namespace korva::net {

struct Client::Handles {
  Handles();
  ~Handles();
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

}  // namespace korva::net
