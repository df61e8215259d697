#include "desktop/desktop_command.hpp"

#include "json/decode.hpp"
#include "json/parse.hpp"

namespace korva::desktop {

DesktopCommand decodeDesktopCommand(std::string_view line) {
  DesktopCommand invalid{.command = "", .invalid = true};
  auto node = json::parse(line);
  if (!node || node->kind != json::Node::Kind::object || node->members.empty()) return invalid;
  // Unlike other JSON this program reads, a command line takes no other key: a front end that sends
  // more than it thinks it does should hear about it.
  const json::Node* value = nullptr;
  for (const auto& [key, member] : node->members) {
    if (!json::keysFold(key, "command")) return invalid;
    value = &member;
  }
  if (value->kind != json::Node::Kind::string) return invalid;
  const std::string& text = value->text;
  if (text != "start" && text != "stop" && text != "quit") return {.command = text, .invalid = true};
  return {.command = text, .invalid = false};
}

}  // namespace korva::desktop
