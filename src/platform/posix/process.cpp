// The product's launch: the program under its keeper (launch.hpp), its output and error joined on one
// pipe that a single copier reads until every writer has closed it.
#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/launch.hpp"
#include "platform/posix/system_error.hpp"

namespace korva::platform {
namespace {

class PosixProcess final : public Process {
 public:
  explicit PosixProcess(Started started)
      : output_(std::move(started.output)), program_(std::move(started.program)) {}

  std::int64_t id() const override { return program_->id(); }

  Result<std::size_t> readOutput(std::span<char> buffer) override {
    for (;;) {
      const ssize_t count = ::read(output_.get(), buffer.data(), buffer.size());
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) return fail(systemError("read output of", program_->executable(), errno));
    }
  }

  Status writeInput(std::string_view data) override { return program_->writeInput(data); }
  void closeInput() override { program_->closeInput(); }
  bool running() override { return program_->running(); }
  Result<int> wait(const Context& context) override { return program_->wait(context); }

  Status terminate() override {
    program_->terminate();
    return {};
  }

  const LaunchedProgram& program() const { return *program_; }

 private:
  Descriptor output_;
  // Last, so that it goes first: the program has ended before its pipe closes.
  std::unique_ptr<LaunchedProgram> program_;
};

}  // namespace

Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) {
  auto started = startProgram(spec, {});
  if (!started) return fail(started.error());
  return std::make_unique<PosixProcess>(std::move(*started));
}

Result<Containment> containChild(Process& process) {
  // The leash is tied at launch, since it must be in place between fork and exec; this hands out
  // its closer.
  auto* own = dynamic_cast<PosixProcess*>(&process);
  if (own == nullptr) return fail(kCannotContain);
  return Containment(own->program().closer());
}

}  // namespace korva::platform
