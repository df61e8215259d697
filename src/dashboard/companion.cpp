/*
 * Launches a program and turns its raw output into line events and one final exit event. A reading
 * thread starts last in start() and stays in read() until the output ends or fails, while send(),
 * closeInput() and terminate() act on the same process from the owner's thread. Destruction joins
 * that thread, so it must not happen inside a callback.
 */
#include "dashboard/companion.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/context.hpp"

namespace korva::dashboard {

Result<std::unique_ptr<Companion>> Companion::start(platform::LaunchSpec spec, CompanionEvents events) {
  spec.inputPipe = true;
  auto process = platform::launch(spec);
  if (!process) return fail(process.error());
  auto companion = std::unique_ptr<Companion>(new Companion(std::move(*process), std::move(events)));
  // Made here, where a failure can be answered; the companion, unread, is ended with the object.
  try {
    companion->reader_ = std::thread([raw = companion.get()] { raw->read(); });
  } catch (const std::system_error&) {
    return fail(kNoOutputReader);
  }
  return companion;
}

Companion::Companion(std::unique_ptr<platform::Process> process, CompanionEvents events)
    : process_(std::move(process)), events_(std::move(events)) {}

Companion::~Companion() {
  // Ending the program ends its output, which lets read() leave its loop. The join comes last
  // because read() still uses process_ and events_, and the ended callback may run during it.
  process_->closeInput();
  (void)process_->terminate();
  if (reader_.joinable()) reader_.join();
}

Status Companion::send(std::string_view command) {
  // The word goes between the quotes unescaped, so it must need no JSON escaping.
  std::string line = "{\"command\":\"";
  line.append(command).append("\"}\n");
  return process_->writeInput(line);
}

void Companion::closeInput() { process_->closeInput(); }

void Companion::terminate() { (void)process_->terminate(); }

void Companion::read() {
  std::array<char, 8192> buffer{};
  std::string pending;
  bool cut = false;  // the rest of an over-long line is skipped
  for (;;) {
    auto count = process_->readOutput(buffer);
    if (!count || *count == 0) break;
    // Piece by piece between line feeds, not byte by byte: a companion may print a lot.
    std::string_view chunk(buffer.data(), *count);
    while (!chunk.empty()) {
      const std::size_t feed = chunk.find('\n');
      if (!cut) {
        // Without a line feed, feed is npos and the room left decides. With 65,000 bytes pending,
        // at most 536 more are taken; the line is then handed on and its rest skipped up to the
        // next line feed.
        pending.append(chunk.substr(0, std::min(feed, kLongestLine - pending.size())));
        if (pending.size() >= kLongestLine) {
          events_.line(std::move(pending));
          pending.clear();
          cut = true;
        }
      }
      if (feed == std::string_view::npos) break;
      if (!cut) events_.line(std::move(pending));
      pending.clear();
      cut = false;
      chunk.remove_prefix(feed + 1);
    }
  }
  // A last line without a line feed still counts.
  if (!pending.empty() && !cut) events_.line(std::move(pending));
  auto status = process_->wait(Context::background());
  events_.ended(status.value_or(-1));
}

std::vector<std::string> runArguments(const std::string& dataDirectory, const std::string& nodeBinary) {
  std::vector<std::string> arguments{"run", "--data-dir", dataDirectory, "--desktop"};
  if (!nodeBinary.empty()) {
    arguments.push_back("--node-binary");
    arguments.push_back(nodeBinary);
  }
  return arguments;
}

}  // namespace korva::dashboard
