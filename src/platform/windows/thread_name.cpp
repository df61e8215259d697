#include "platform/thread_name.hpp"

#include <windows.h>

#include "platform/windows/text.hpp"

namespace korva::platform {
namespace {

// Thread descriptions came with Windows 10 1607; looked up at run time, so that the program still
// starts on a system without them (where threads stay unnamed).
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <class Function>
Function kernelFunction(const char* name) {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(kernel, name)));
}

}  // namespace

void nameThisThread(std::string_view name) {
  static const auto setDescription = kernelFunction<SetDescription>("SetThreadDescription");
  if (setDescription == nullptr) return;
  (void)setDescription(::GetCurrentThread(), wideText(name.substr(0, kLongestThreadName)).c_str());
}

std::string thisThreadName() {
  static const auto getDescription = kernelFunction<GetDescription>("GetThreadDescription");
  if (getDescription == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(getDescription(::GetCurrentThread(), &description)) || description == nullptr) return {};
  std::string name = utf8Text(description);
  ::LocalFree(description);
  return name;
}

}  // namespace korva::platform
