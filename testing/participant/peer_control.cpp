/*
 * Reads the control file into a Control whose fields start at their defaults. readControl loads
 * the text and parseControl lets a Reader copy over the members it finds. A member that is absent
 * or of the wrong type leaves its field alone, so one bad knob does not disturb the others.
 * Nothing is kept between calls: a knob removed from the file is back at its default on the next
 * read.
 */
#include "participant/peer_control.hpp"

#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>

namespace korva::peer {
namespace {

class Reader {
 public:
  // Keeps a reference only, so the parsed document must outlive the reader.
  explicit Reader(const boost::json::object& object) : object_(object) {}

  void text(std::string_view key, std::optional<std::string>& out) const {
    if (const auto* v = object_.if_contains(key); v != nullptr && v->is_string()) out = std::string(v->as_string());
  }
  void flag(std::string_view key, bool& out) const {
    if (const auto* v = object_.if_contains(key); v != nullptr && v->is_bool()) out = v->as_bool();
  }
  template <class T>
  void number(std::string_view key, T& out) const {
    // Only whole numbers count; 5.0 or 1e3 is parsed as a double and ignored.
    const auto* v = object_.if_contains(key);
    if (v == nullptr) return;
    if (v->is_int64()) {
      out = static_cast<T>(v->as_int64());
    } else if (v->is_uint64()) {
      out = static_cast<T>(v->as_uint64());
    }
  }
  // Chosen for optional fields as the more specialised overload. The number goes through a plain T
  // first, and the optional is set only if the member was a whole number: "httpStatus": "500"
  // leaves it empty, while 0 sets it.
  template <class T>
  void number(std::string_view key, std::optional<T>& out) const {
    if (!object_.contains(key)) return;
    T value{};
    number(key, value);
    const auto* v = object_.if_contains(key);
    if (v->is_int64() || v->is_uint64()) out = value;
  }
  void raw(std::string_view key, std::optional<boost::json::value>& out) const {
    // A JSON null is a value too: "monetaryPolicy": null sets the optional, and rpcAnswer then
    // returns null as the result.
    if (const auto* v = object_.if_contains(key)) out = *v;
  }
  void texts(std::string_view key, std::vector<std::string>& out) const {
    const auto* v = object_.if_contains(key);
    if (v == nullptr || !v->is_array()) return;
    for (const auto& item : v->as_array()) {
      // Items that are not texts are skipped, and the rest keep their order.
      if (item.is_string()) out.emplace_back(item.as_string());
    }
  }

 private:
  const boost::json::object& object_;
};

}  // namespace

Control parseControl(std::string_view text) {
  Control control;
  boost::system::error_code ec;
  boost::json::value document = boost::json::parse(text, ec);
  // A file caught half written that does not parse gives the defaults for this one read, not an
  // error.
  if (ec || !document.is_object()) return control;
  Reader r(document.as_object());
  r.text("versionString", control.versionString);
  r.number("chainId", control.chainId);
  r.text("genesisHash", control.genesisHash);
  r.text("headNumber", control.headNumber);
  r.text("headHash", control.headHash);
  r.number("peerCount", control.peerCount);
  r.flag("syncing", control.syncing);
  r.number("blockTimeMs", control.blockTimeMs);
  r.number("headLimit", control.headLimit);
  r.flag("moveHeadOnRead", control.moveHeadOnRead);
  r.text("monetary", control.monetary);
  r.raw("monetaryPolicy", control.monetaryPolicy);
  r.raw("monetaryError", control.monetaryError);
  r.text("contractCode", control.contractCode);
  r.text("storageValue", control.storageValue);
  r.raw("rpcError", control.rpcError);
  r.number("delayMs", control.delayMs);
  r.number("greetingLimitMs", control.greetingLimitMs);
  r.number("answerBytes", control.answerBytes);
  r.number("httpStatus", control.httpStatus);
  r.flag("ignoreSigterm", control.ignoreSigterm);
  r.flag("spawnChild", control.spawnChild);
  r.number("printBytes", control.printBytes);
  r.texts("print", control.print);
  r.number("printPauseMs", control.printPauseMs);
  r.flag("hang", control.hang);
  r.flag("holdApi", control.holdApi);
  r.number("exitCode", control.exitCode);
  r.number("exitAfterMs", control.exitAfterMs);
  return control;
}

Control readControl(const std::filesystem::path& home) {
  std::ifstream in(home / kControlFileName, std::ios::binary);
  if (!in) return Control{};
  std::ostringstream text;
  text << in.rdbuf();
  return parseControl(text.str());
}

}  // namespace korva::peer
