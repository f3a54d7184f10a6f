/*
 * Controls processes on Windows. Console control events and a per-process named event both set one
 * stop flag, which stop_requested polls. It also answers whether a process is alive, suspends and
 * resumes processes through ntdll, and gives the temporary folder. ChildProcess starts a program
 * in its own process group with a quoted command line, owns the process handle, and kills the
 * child on destruction or reassignment. A process must call install_stop_handler before
 * request_process_stop can reach it through the event; otherwise the request falls back to a
 * Ctrl-Break.
 */
#include "platform/process_control.h"

#include <windows.h>

#include "platform/text.h"

namespace platform {
namespace {

// The flag is written and read through Interlocked calls because the console handler runs on
// another thread. No shown code clears it again.
volatile LONG stop_flag = 0;
// Besides console events, a process that installed the stop handler can be
// asked to stop through a named event, which needs no shared console.
HANDLE stop_event = nullptr;

std::wstring stop_event_name(DWORD process_id) {
  // The name depends only on the process id, so the requester and the target agree on it without
  // sharing anything else.
  return L"Local\\lumivex-stop-request-" + std::to_wstring(process_id);
}

// Returning TRUE for these four events keeps the default handling, which ends the process, from
// running. The program can then stop by polling stop_requested, while other events go to the next
// handler.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedExchange(&stop_flag, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

std::wstring wide(const std::string& utf8) {
  std::u16string u16 = utf8_to_utf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

// One argument of a command line, quoted the way the C runtime splits it again.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An argument without spaces, tabs or quotes goes in bare. An empty argument must be quoted as
  // "", or it would vanish.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote. For example, say "hi"
    // becomes "say \"hi\"". Backslashes elsewhere stay single.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

int64_t current_process_id() { return static_cast<int64_t>(GetCurrentProcessId()); }

bool process_alive(int64_t process_id) {
  // A process id outside 1 to 0xffffffff cannot be a DWORD.
  if (process_id <= 0 || process_id > 0xffffffffLL) return false;
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id));
  // Access denied means the process exists but belongs to someone else, so it counts as alive.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return alive;
}

void install_stop_handler() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
  if (!stop_event) {
    // The event is manual-reset and starts unset. When its creation fails, stop_event stays null
    // and only console events count.
    stop_event = CreateEventW(nullptr, TRUE, FALSE, stop_event_name(GetCurrentProcessId()).c_str());
  }
}

void make_write_failures_errors() {}

bool stop_requested() {
  // A zero timeout only polls. The event stays signaled, and the flag is set as well.
  if (stop_event && WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0) {
    InterlockedExchange(&stop_flag, 1);
  }
  return InterlockedCompareExchange(&stop_flag, 0, 0) != 0;
}

bool request_process_stop(int64_t process_id) {
  // The same id range check as in process_alive applies here.
  if (process_id <= 0 || process_id > 0xffffffffLL) return false;
  const DWORD id = static_cast<DWORD>(process_id);
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, stop_event_name(id).c_str());
  if (event) {
    bool set = SetEvent(event) != 0;
    CloseHandle(event);
    if (set) return true;
  }
  // GenerateConsoleCtrlEvent names a process group, and a child from ChildProcess::start leads its
  // own group under its process id. This path is also taken when SetEvent failed.
  return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id) != 0;
}

namespace {

// NtSuspendProcess and NtResumeProcess, found in ntdll at run time: they hold
// or release every thread of the process at once.
bool call_ntdll_on_process(const char* function, int64_t process_id) {
  if (process_id <= 0 || process_id > 0xffffffffLL) return false;
  using ProcessCall = LONG(WINAPI*)(HANDLE);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto call =
      reinterpret_cast<ProcessCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, function)));
  if (!call) return false;
  HANDLE process = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, static_cast<DWORD>(process_id));
  if (!process) return false;
  // A non-negative status is success.
  const bool done = call(process) >= 0;
  CloseHandle(process);
  return done;
}

}  // namespace

bool suspend_process(int64_t process_id) {
  return call_ntdll_on_process("NtSuspendProcess", process_id);
}

bool resume_process(int64_t process_id) {
  return call_ntdll_on_process("NtResumeProcess", process_id);
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 1];
  // A length above MAX_PATH is the size the path would need, so it did not fit and "." is used
  // instead.
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return ".";
  std::u16string folder(buffer, buffer + length);
  while (folder.size() > 3 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  return utf16_to_utf8(folder);
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program,
                                                const std::vector<std::string>& arguments) {
  std::wstring line;
  append_argument(line, wide(program));
  for (const auto& a : arguments) append_argument(line, wide(a));
  // The program goes both to the application name, so no search path is used, and to the command
  // line as its first argument. CreateProcessW may write into the command line, so a mutable
  // buffer is passed.
  std::wstring application = wide(program);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A process group of its own, so a Ctrl-Break can be sent to it alone.
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
    return std::nullopt;
  }
  // The thread handle is not needed, and the process handle is kept in handle_ for waiting and
  // killing.
  CloseHandle(info.hThread);
  ChildProcess child;
  child.id_ = info.dwProcessId;
  child.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_), handle_(other.handle_), exit_code_(other.exit_code_) {
  // The moved-from object has no handle left, so its destructor does nothing.
  other.id_ = -1;
  other.handle_ = 0;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child this object held is killed and its handle closed before the other child is taken
    // over.
    kill();
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    id_ = other.id_;
    handle_ = other.handle_;
    exit_code_ = other.exit_code_;
    other.id_ = -1;
    other.handle_ = 0;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill();
  if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool ChildProcess::request_stop() {
  // No request is sent once an exit code is recorded or when there is no handle.
  if (!handle_ || exit_code_) return false;
  return request_process_stop(id_);
}

void ChildProcess::kill() {
  if (!handle_ || exit_code_) return;
  // 137 is the exit code given to the killed process. wait then records the code and waits at most
  // 10 seconds.
  TerminateProcess(reinterpret_cast<HANDLE>(handle_), 137);
  wait(10000);
}

std::optional<int> ChildProcess::wait(unsigned timeout_ms) {
  // A recorded code is returned without touching the handle. With neither a code nor a handle the
  // optional is empty. wait(0) only polls, and a timeout also gives an empty optional.
  if (exit_code_ || !handle_) return exit_code_;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  if (WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

}  // namespace platform
