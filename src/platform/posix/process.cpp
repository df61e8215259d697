// The product's launch: the program under its keeper (launch.hpp), its output and error joined on one
// pipe that a single copier reads until every writer has closed it.
#include "platform/process.hpp"

#include "platform/posix/launch.hpp"

namespace korva::platform {
namespace {

class PosixProcess final : public KeptProcess<Process, PipeReader> {
 public:
  using KeptProcess::KeptProcess;
};

}  // namespace

Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) {
  auto started = startProgram(spec, {});
  if (!started) return fail(started.error());
  const Path executable = started->program->executable();
  return std::make_unique<PosixProcess>(std::move(started->program), std::move(started->output), "read output of",
                                        executable);
}

Result<Containment> containChild(Process& process) {
  // The leash is tied at launch, since it must be in place between fork and exec; this hands out
  // its closer.
  auto* own = dynamic_cast<PosixProcess*>(&process);
  if (own == nullptr) return fail(kCannotContain);
  return Containment(own->program().closer());
}

}  // namespace korva::platform
