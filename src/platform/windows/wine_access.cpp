// korvavesk-local and the test flavours only, never the product: under Wine, private objects judged
// and protected by the Unix file behind Wine's drive mapping, and loopback sockets judged by their
// Unix owner.
//
// Wine keeps no access lists. The list it reports is made up from the Unix mode with the group bits
// left out, and setting one changes the mode only as peer as Wine maps it (the private list turns a
// 0755 directory into 0770). So under Wine the access-list check passes a directory its Unix group
// may enter. What Wine does enforce is the Unix owner and mode, so that is what this judges, by the
// POSIX build's rule: the owner is this process's effective user and the mode has no group or other
// bit; protection sets 0700 or 0600.
//
// A Windows program cannot reach the Unix side's C library, but under Wine on Linux x86-64 it runs in
// a Linux process, and the kernel's calls are open to it through the syscall instruction: lstat,
// geteuid, open, fchmod and close, by their x86-64 numbers. The stand-in is installed only when
// ntdll names Wine's version; on Windows itself these programs judge access lists as the product does.
//
// Wine's TCP table names no owning process (every row says process 0), so the product's check, which
// refuses what it cannot attribute to the participant's job, would refuse the participant itself.
// Under Wine the participant is a Linux process of this program's user, so its sockets are judged as
// the Linux build judges them: by the user of their rows in /proc/net/tcp and /proc/net/tcp6, read
// through the same system calls.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loopback_owner.hpp"
#include "platform/platform.hpp"
#include "platform/windows/access_stand_in.hpp"
#include "platform/windows/socket_stand_in.hpp"

namespace korva::platform {
namespace {

// Linux x86-64 system call numbers and flags.
constexpr std::int64_t kRead = 0;
constexpr std::int64_t kOpen = 2;
constexpr std::int64_t kClose = 3;
constexpr std::int64_t kLstat = 6;
constexpr std::int64_t kFchmod = 91;
constexpr std::int64_t kGeteuid = 107;
constexpr std::int64_t kReadOnly = 0;
constexpr std::int64_t kNonBlock = 04000;
constexpr std::int64_t kDirectoryOnly = 0200000;
constexpr std::int64_t kNoFollow = 0400000;
constexpr std::int64_t kCloseOnExec = 02000000;
constexpr std::uint32_t kGroupOrOther = 077;
constexpr std::int64_t kInterrupted = -4;

// struct stat of Linux x86-64.
struct LinuxStat {
  std::uint64_t device;
  std::uint64_t inode;
  std::uint64_t links;
  std::uint32_t mode;
  std::uint32_t user;
  std::uint32_t group;
  std::uint32_t padding;
  std::uint64_t specialDevice;
  std::int64_t size;
  std::int64_t blockSize;
  std::int64_t blocks;
  std::int64_t times[6];
  std::int64_t reserved[3];
};
static_assert(sizeof(LinuxStat) == 144);

// The kernel's answer: a result, or minus the error number.
std::int64_t linuxCall(std::int64_t number, std::int64_t first = 0, std::int64_t second = 0, std::int64_t third = 0) {
  std::int64_t result = 0;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(first), "S"(second), "d"(third)
               : "rcx", "r11", "memory");
  return result;
}

std::int64_t address(const void* pointer) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer)); }

// Wine's own exports, absent from Windows.
using UnixFileName = char*(__cdecl*)(const wchar_t*);
using WineVersion = const char*(__cdecl*)();

// The Unix name Wine's drive mapping gives `path` (Z: is the Unix root).
std::optional<std::string> unixName(const Path& path) {
  const auto convert = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::nullopt;
  char* name = convert(path.c_str());
  if (name == nullptr) return std::nullopt;
  std::string owned(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return owned;
}

Status judge(const Path& path, const FileInfo& info) {
  const auto name = unixName(path);
  LinuxStat status{};
  if (!name || linuxCall(kLstat, address(name->c_str()), address(&status)) != 0) return fail(kCannotVerifyPermissions);
  // The object the caller examined: Wine gives the inode number as a file's index.
  if (status.inode != info.identity.object) return fail(kCannotVerifyPermissions);
  if (status.user != static_cast<std::uint64_t>(linuxCall(kGeteuid))) return fail(kDifferentOwner);
  if ((status.mode & kGroupOrOther) != 0) return fail(kNotPrivate);
  return {};
}

Status protect(const Path& path, bool directory) {
  const auto name = unixName(path);
  if (!name) return fail(kCannotProtect);
  // One object opened without following a link, as the POSIX build protects it.
  const std::int64_t flags = kReadOnly | kNoFollow | kNonBlock | kCloseOnExec | (directory ? kDirectoryOnly : 0);
  const std::int64_t descriptor = linuxCall(kOpen, address(name->c_str()), flags);
  if (descriptor < 0) return fail(kCannotProtect);
  const std::int64_t changed = linuxCall(kFchmod, descriptor, directory ? 0700 : 0600);
  linuxCall(kClose, descriptor);
  if (changed != 0) return fail(kCannotProtect);
  return {};
}

constexpr AccessStandIn kWineStandIn{.judge = judge, .protect = protect};

// The whole of a /proc table, read to its end; none when it cannot be read.
std::optional<std::string> linuxTable(const char* path) {
  const std::int64_t descriptor = linuxCall(kOpen, address(path), kReadOnly | kCloseOnExec);
  if (descriptor < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    const std::int64_t got = linuxCall(kRead, descriptor, address(buffer), sizeof buffer);
    if (got == kInterrupted) continue;
    if (got <= 0) {
      linuxCall(kClose, descriptor);
      if (got < 0) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::vector<SocketRow>> linuxSockets() {
  return linuxSocketRows(linuxTable("/proc/net/tcp"), linuxTable("/proc/net/tcp6"));
}

OwnerTest ownUnixUser() {
  return [user = static_cast<std::uint64_t>(linuxCall(kGeteuid))](std::uint64_t owner) { return owner == user; };
}

bool ownsConnection(const SocketEnd& ours, const SocketEnd& peer) {
  const auto rows = linuxSockets();
  return rows && connectionOwned(*rows, ours, peer, ownUnixUser());
}

Listener listener(std::uint16_t port) {
  const auto rows = linuxSockets();
  return rows ? listenerOwner(*rows, port, ownUnixUser()) : Listener::other;
}

constexpr SocketStandIn kWineSockets{.ownsConnection = ownsConnection, .listener = listener};

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         reinterpret_cast<WineVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version"))) != nullptr;
}

// Before main, while the program has one thread.
struct Installer {
  Installer() {
    if (!underWine()) return;
    installAccessStandIn(kWineStandIn);
    installSocketStandIn(kWineSockets);
  }
} const installer;

}  // namespace
}  // namespace korva::platform
