#include "dashboard/companion.hpp"

#include <array>

#include "core/context.hpp"

namespace korva::dashboard {

Result<std::unique_ptr<Companion>> Companion::start(platform::LaunchSpec spec, CompanionEvents events) {
  spec.inputPipe = true;
  auto process = platform::launch(spec);
  if (!process) return fail(process.error());
  return std::unique_ptr<Companion>(new Companion(std::move(*process), std::move(events)));
}

Companion::Companion(std::unique_ptr<platform::Process> process, CompanionEvents events)
    : process_(std::move(process)), events_(std::move(events)) {
  reader_ = std::thread([this] { read(); });
}

Companion::~Companion() {
  process_->closeInput();
  (void)process_->terminate();
  if (reader_.joinable()) reader_.join();
}

Status Companion::send(std::string_view command) {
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
    for (std::size_t i = 0; i < *count; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!cut) events_.line(std::move(pending));
        pending.clear();
        cut = false;
      } else if (!cut) {
        pending.push_back(c);
        if (pending.size() >= kLongestLine) {
          events_.line(std::move(pending));
          pending.clear();
          cut = true;
        }
      }
    }
  }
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
