/*
 * Starts a program without arguments and detached from this process. Its standard input, output
 * and error all go to the null device, and no handle to the new process is kept.
 */
#include "platform/process.h"

#include <windows.h>

#include "platform/text.h"

namespace platform {

bool start_process(const std::string& application_path) {
  const std::u16string u = utf8_to_utf16(application_path);
  const std::wstring path(u.begin(), u.end());
  // The standard streams are the null device, never ours: a program that
  // outlives us must not hold our pipes or console handles. Only that one
  // handle is inherited.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE null_device =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inheritable, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return false;
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::string list_storage(list_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  // When the handle list is set, the new process inherits only the null device handle.
  bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size) &&
                   ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                               &null_device, sizeof null_device, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  // cb must match the EXTENDED_STARTUPINFO_PRESENT flag passed below, so both follow have_list.
  startup.StartupInfo.cb = have_list ? sizeof startup : sizeof startup.StartupInfo;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device;
  startup.StartupInfo.hStdOutput = null_device;
  startup.StartupInfo.hStdError = null_device;
  if (have_list) startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // Inheritance must be TRUE for the null device to reach the child. The command line is null, so
  // the program receives no arguments.
  const BOOL created = ::CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, TRUE,
                                        have_list ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
                                        nullptr, &startup.StartupInfo, &info);
  if (have_list) ::DeleteProcThreadAttributeList(attributes);
  ::CloseHandle(null_device);
  if (!created) return false;
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  return true;
}

}  // namespace platform
