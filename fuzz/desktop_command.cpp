// Standard input of desktop mode: bytes split into lines by the reader (fed in pieces of the sizes
// the input's first byte picks) and each line decoded as a command. Lines never hold a line feed or
// pass the length limit, and only the three commands are valid.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "desktop/command_reader.hpp"
#include "desktop/desktop_command.hpp"
#include "require.hpp"

using namespace korva;

namespace {

class PiecewiseInput : public platform::InputStream {
 public:
  PiecewiseInput(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  Result<std::size_t> read(const Context&, std::span<char> buffer) override {
    const std::size_t count = std::min({buffer.size(), bytes_.size(), piece_});
    std::copy_n(bytes_.data(), count, buffer.data());
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + (data[0] % 8 == 0 ? 4096 : data[0] % 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  PiecewiseInput input(bytes, piece);
  desktop::LineReader lines(input);
  const Context context = Context::background();
  std::size_t total = 0;
  while (auto line = lines.next(context)) {
    fuzz::require(line->find('\n') == std::string::npos, "a line holds no line feed");
    fuzz::require(line->size() <= desktop::kMaxCommandLine, "a line stays within the limit");
    total += line->size();
    fuzz::require(total <= bytes.size(), "lines come from the input");
    const desktop::DesktopCommand command = desktop::decodeDesktopCommand(*line);
    if (!command.invalid) {
      fuzz::require(command.command == "start" || command.command == "stop" || command.command == "quit",
                    "only the three commands are valid");
    }
  }
  // The line as a whole, too: the reader never hands over some texts (an overlong one, say).
  (void)desktop::decodeDesktopCommand(bytes);
  return 0;
}
