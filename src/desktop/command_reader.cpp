#include "desktop/command_reader.hpp"

#include <array>

namespace korva::desktop {

std::optional<std::string> LineReader::next(const Context& context) {
  std::array<char, 4096> chunk{};
  auto take = [this](std::size_t length, std::size_t consumed) {
    std::string line = pending_.substr(0, length);
    pending_.erase(0, consumed);
    if (line.ends_with('\r')) line.pop_back();
    return line;
  };
  for (;;) {
    if (state_ == State::over) return std::nullopt;
    if (auto end = pending_.find('\n'); end != std::string::npos && end <= kMaxCommandLine) return take(end, end + 1);
    if (pending_.size() > kMaxCommandLine) {
      state_ = State::over;
      continue;
    }
    if (state_ == State::inputEnded) {
      state_ = State::over;
      // The last line may end with the input itself.
      if (!pending_.empty()) return take(pending_.size(), pending_.size());
      continue;
    }
    auto got = input_.read(context, chunk);
    if (!got) {
      state_ = State::over;  // a broken or abandoned read leaves no trustworthy last line
    } else if (*got == 0) {
      state_ = State::inputEnded;
    } else {
      pending_.append(chunk.data(), *got);
    }
  }
}

void readDesktopCommands(const Context& context, platform::InputStream& input, CommandQueue& queue,
                         InterruptibleRequest& request, const std::function<void()>& cancel) {
  LineReader lines(input);
  while (auto line = lines.next(context)) {
    DesktopCommand command = decodeDesktopCommand(*line);
    const bool quit = !command.invalid && command.command == "quit";
    if (!command.invalid && (quit || command.command == "stop")) request.interrupt();
    if (!queue.push(context, std::move(command))) return;
    if (quit) {
      cancel();
      return;
    }
  }
  // The end of input is the front end going away: end the loop as "quit" does. Ending its context is
  // all it takes; a "quit" queued after that would never be taken.
  cancel();
  request.interrupt();
}

}  // namespace korva::desktop
