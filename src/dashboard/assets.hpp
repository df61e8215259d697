#pragma once
// The page and its script and style sheet, built into the program from page/ (no external asset, no
// build step of their own).
#include <string_view>

namespace korva::dashboard {

struct Asset {
  std::string_view contentType;
  std::string_view body;
};

Asset page();
Asset script();
Asset style();

}  // namespace korva::dashboard
