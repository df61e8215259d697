#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/timeout.hpp"
#include "platform/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/job.hpp"
#include "platform/windows/system_error.hpp"
#include "platform/windows/text.hpp"

namespace korva::platform {
namespace {

// Job limit: the processes of the job end when its last handle is closed.
constexpr DWORD kKillOnJobClose = 0x2000;

// UTF-16 "NAME=value" strings, each ended by a NUL, the block ended by one more.
std::wstring environmentBlock(const std::vector<std::string>& environment) {
  std::wstring block;
  for (const std::string& entry : environment) {
    block += wideText(entry);
    block += L'\0';
  }
  // An empty block still needs two NULs.
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// A job whose processes end when its last handle closes; the program itself holds the only one.
Result<Handle> killOnCloseJob() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return fail(kCannotContain);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = kKillOnJobClose;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail(kCannotContain);
  }
  return job;
}

class WindowsProcess final : public Process {
 public:
  WindowsProcess(Handle process, DWORD id, Handle output, Handle input, Handle job)
      : process_(std::move(process)),
        id_(id),
        output_(std::move(output)),
        input_(std::move(input)),
        containable_(job.valid()),
        job_(std::make_shared<Job>(std::move(job))) {}
  WindowsProcess(const WindowsProcess&) = delete;
  WindowsProcess& operator=(const WindowsProcess&) = delete;

  // Nothing launched outlives the object that stands for it.
  ~WindowsProcess() override {
    if (running()) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  std::int64_t id() const override { return id_; }

  Result<std::size_t> readOutput(std::span<char> buffer) override {
    DWORD count = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1 << 20));
    if (::ReadFile(output_.get(), buffer.data(), wanted, &count, nullptr)) return static_cast<std::size_t>(count);
    const DWORD code = ::GetLastError();
    // Every writer has closed its end.
    if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fail(systemError("read", code));
  }

  Status writeInput(std::string_view data) override {
    if (!input_.valid()) return fail(kNoInputPipe);
    while (!data.empty()) {
      DWORD written = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
      if (!::WriteFile(input_.get(), data.data(), wanted, &written, nullptr)) {
        return fail(systemError("write input", ::GetLastError()));
      }
      data.remove_prefix(written);
    }
    return {};
  }

  void closeInput() override { input_.reset(); }

  bool running() override { return ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

  Result<int> wait(const Context& context) override {
    const Handle wake(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!wake.valid()) return fail(systemError("CreateEvent", ::GetLastError()));
    const auto registration = context.onCancel([&] { ::SetEvent(wake.get()); });
    const HANDLE objects[] = {process_.get(), wake.get()};
    for (;;) {
      DWORD limit = INFINITE;
      if (auto left = context.remaining()) limit = static_cast<DWORD>(timeoutMilliseconds(*left));
      const DWORD woke = ::WaitForMultipleObjects(2, objects, FALSE, limit);
      if (woke == WAIT_OBJECT_0) break;
      if (woke == WAIT_FAILED) return fail(systemError("wait", ::GetLastError()));
      if (context.done()) return fail(kWaitStopped);
    }
    DWORD status = 0;
    if (!::GetExitCodeProcess(process_.get(), &status)) return fail(systemError("wait", ::GetLastError()));
    return static_cast<int>(status);
  }

  // The job that holds the process and all it starts.
  const std::shared_ptr<Job>& job() const noexcept { return job_; }
  bool containable() const noexcept { return containable_; }

  Status terminate() override {
    // Exit code 1, as the system's own forced end reports it.
    if (::TerminateProcess(process_.get(), 1)) return {};
    const DWORD code = ::GetLastError();
    if (!running()) return {};
    return fail(systemError("terminate", code));
  }

 private:
  Handle process_;
  DWORD id_;
  Handle output_;
  Handle input_;  // invalid without an input pipe or once closed
  bool containable_;  // launched into a job
  std::shared_ptr<Job> job_;  // closing it (here or through the containment) ends the whole job
};

// The list of handles a child may inherit, so that it gets these and nothing else of ours, not even
// a handle that another thread made inheritable for a launch of its own.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }

  bool prepare() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return false;
    ready_ = true;
    return ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

// A pipe between this program and the one it launches: our end is never inherited, theirs is.
struct ChildPipe {
  Handle ours;
  Handle theirs;
};

enum class OurEnd { reading, writing };

Result<ChildPipe> childPipe(OurEnd ourEnd) {
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!::CreatePipe(&reading, &writing, &inheritable, 0)) return fail(systemError("pipe", ::GetLastError()));
  Handle readEnd(reading);
  Handle writeEnd(writing);
  ChildPipe pipe = ourEnd == OurEnd::reading ? ChildPipe{std::move(readEnd), std::move(writeEnd)}
                                             : ChildPipe{std::move(writeEnd), std::move(readEnd)};
  if (!::SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0)) {
    return fail(systemError("pipe", ::GetLastError()));
  }
  return pipe;
}

}  // namespace

Result<std::unique_ptr<Process>> launch(const LaunchSpec& spec) {
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr,
                                  .bInheritHandle = TRUE};
  // Standard output and error: one pipe whose reading end stays here.
  auto output = childPipe(OurEnd::reading);
  if (!output) return fail(output.error());
  // Standard input: the null device, or the reading end of a pipe whose writing end stays here.
  Handle input;
  Handle inputWrite;
  if (spec.inputPipe) {
    auto pipe = childPipe(OurEnd::writing);
    if (!pipe) return fail(pipe.error());
    inputWrite = std::move(pipe->ours);
    input = std::move(pipe->theirs);
  } else {
    input = Handle(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr));
    if (!input.valid()) return fail(systemError("open NUL", ::GetLastError()));
  }

  InheritList inherit({input.get(), output->theirs.get()});
  if (!inherit.prepare()) return fail(systemError("launch", ::GetLastError()));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output->theirs.get();
  startup.StartupInfo.hStdError = output->theirs.get();
  startup.lpAttributeList = inherit.list();

  std::wstring line = wideText(commandLine(utf8Text(spec.executable.native()), spec.arguments));
  std::wstring environment = environmentBlock(spec.environment);
  auto job = killOnCloseJob();
  if (!job) return fail(job.error());
  PROCESS_INFORMATION started{};
  // The executable is named outright, so the system never searches for it or runs anything else.
  // It starts suspended and runs only once it is in the job: a process it started before that
  // would escape the job's end and could keep the output pipe open for good.
  if (!::CreateProcessW(spec.executable.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                        environment.data(), spec.workingDirectory.empty() ? nullptr : spec.workingDirectory.c_str(),
                        &startup.StartupInfo, &started)) {
    return fail(systemError("launch", spec.executable, ::GetLastError()));
  }
  Handle process(started.hProcess);
  const Handle thread(started.hThread);
  if (!::AssignProcessToJobObject(job->get(), process.get())) {
    ::TerminateProcess(process.get(), 1);
    return fail(kCannotContain);
  }
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD code = ::GetLastError();
    ::TerminateProcess(process.get(), 1);
    return fail(systemError("launch", spec.executable, code));
  }
  // The program's ends close when this returns, so each pipe ends when the last of the child's
  // copies does.
  return std::make_unique<WindowsProcess>(std::move(process), started.dwProcessId, std::move(output->ours),
                                          std::move(inputWrite), std::move(*job));
}

Result<Containment> containChild(Process& process) {
  // The process was put in its job before it ran a single instruction; this hands out the closer.
  auto* own = dynamic_cast<WindowsProcess*>(&process);
  if (own == nullptr) return fail(kCannotContain);
  // The job handle is kept by no one else: closing it, or this program's end, ends the job.
  return Containment([job = own->job()] { job->close(); });
}

std::shared_ptr<Job> jobOf(const Process& process) {
  const auto* own = dynamic_cast<const WindowsProcess*>(&process);
  if (own == nullptr || !own->containable()) return nullptr;
  return own->job();
}

}  // namespace korva::platform
