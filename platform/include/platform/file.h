// C stdio streams opened by UTF-8 path, and the standard-output handover that
// lets a scene be written to "-".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Opens the file with fopen semantics; on Windows the path and mode go through
// the wide-character open, so any UTF-8 name works. Null on failure (errno set).
std::FILE* open_file(const std::string& utf8_path, const char* mode);

// As open_file for appending ("a") or writing afresh ("w"), but a path whose
// last component is a symbolic link is not followed: the open fails (errno
// ELOOP on POSIX), so a planted link cannot make us truncate another file.
std::FILE* open_file_no_follow(const std::string& utf8_path, const char* mode);

// Reads the whole of a regular file of at most max_bytes into out. Anything
// else at the path (a folder, a pipe, a device, a socket) is refused before a
// byte is read from it, and opening a pipe does not wait for a writer; the
// size is checked against the file before memory is set aside for it. False
// with why set when the file was not read: "it is a pipe, not a regular
// file", "it holds 3000000000 bytes, more than the 2147483648 allowed", or
// the system's reason ("No such file or directory").
bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes, std::string& out,
                       std::string& why);
bool read_regular_file(const std::string& utf8_path, std::size_t max_bytes,
                       std::vector<unsigned char>& out, std::string& why);

// Why the path cannot be read as a regular file (as read_regular_file words
// it, size aside); empty when it can. Nothing is read and no pipe is opened.
std::string regular_file_problem(const std::string& utf8_path);

// A new file in folder named prefix, random letters nobody can guess, then
// suffix, created exclusively ("wb+"): a file or link already standing at
// the name is never opened or followed. path is set to the name; null on
// failure (errno set).
std::FILE* create_unique_file(const std::string& folder, const std::string& prefix,
                              const std::string& suffix, std::string& path);

// Returns a binary "wb" stream on a duplicate of standard output's descriptor,
// then points the process's standard output at standard error, so nothing
// else the process prints can mix into what goes to the returned stream.
// Null on failure (errno set); standard output is then left as it was.
std::FILE* take_standard_output();

}  // namespace platform
