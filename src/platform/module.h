// The running module's own file, installation folders and settings files.
#pragma once

#include <cstdint>
#include <string>

namespace zv::platform {

// Full path of the file (shared library or executable) that contains this code: inside the
// library, the library's file, whatever the process's program is. False when it cannot be found.
[[nodiscard]] bool GetOwnModulePath(std::string& path);
// Folder part of a path, with its trailing separator ("/a/b/c.so" gives "/a/b/").
[[nodiscard]] std::string FolderOf(const std::string& path);
// The separator between folder and file names on this platform.
[[nodiscard]] char PathSeparator();
// What follows an executable's base name on this platform (".EXE" on Win32, nothing on POSIX).
[[nodiscard]] const char* ExecutableSuffix();

// Keeps the library or program file that contains this code loaded for the rest of the process,
// whatever its loader asks later: a thread of the library that is left to finish on its own
// (session/listener.h) must never run on in code that has been unmapped. Does nothing when the
// system does not allow it.
void PinOwnModule();

// The program-files folder (Win32: the shell's folder; POSIX: /opt), or the value of
// ZIVODIZU_PROGRAM_FILES when it is set, so that tests can point it elsewhere.
[[nodiscard]] bool GetProgramFilesFolder(std::string& path);

// True when path names an existing file (not a folder).
[[nodiscard]] bool FileExists(const std::string& path);

// Private-profile (INI) reading with the Windows rules (Win32: the system's functions): sections
// and keys match without regard to case; blanks around names and values are trimmed and one pair
// of matching quotes around a value is removed; lines beginning with ';' are comments; only the
// first section of a name is searched, and in it the first line of the key. A missing file,
// section or key gives the default (null means ""; trailing spaces removed). The text is cut to
// size - 1 characters and terminated. Returns the number of characters copied. section and key
// must not be null.
uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size, const char* file);
// The key's value read as an integer: an optional sign, an optional base prefix "0x", "0o" or
// "0b", then the leading digits (none gives 0; negative values wrap, as the result is unsigned);
// a missing key or an empty value gives the default.
uint32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue,
                        const char* file);

}  // namespace zv::platform
