// The running module's own file, installation folders and settings files.
#pragma once

#include <cstdint>
#include <string>

namespace zv::platform {

// Full path of the file (shared library or executable) that contains this code.
[[nodiscard]] bool GetOwnModulePath(std::string& path);
// Folder part of a path, with its trailing separator ("/a/b/c.so" gives "/a/b/").
[[nodiscard]] std::string FolderOf(const std::string& path);
// The separator between folder and file names on this platform.
[[nodiscard]] char PathSeparator();

// The program-files folder (Win32: the shell's folder; POSIX: /opt, or the value of
// ZIVODIZU_PROGRAM_FILES when it is set, so that tests can point it elsewhere).
[[nodiscard]] bool GetProgramFilesFolder(std::string& path);

[[nodiscard]] bool FileExists(const std::string& path);

// Private-profile (INI) reading with the Windows rules: sections and keys match without regard
// to case, surrounding blanks are trimmed, a missing file, section or key gives the default, and
// the text is cut to size - 1 characters. Returns the number of characters copied.
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* file);
// The key's value read as a decimal integer (leading digits; a missing key gives the default).
uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* file);

}  // namespace zv::platform
