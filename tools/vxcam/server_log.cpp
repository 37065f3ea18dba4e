/*
 * Helps explain failures that may lie with the camera server. NoteResult raises a process-wide
 * flag for certain library results, and ServerMayExplain reports it. ShowServerSide reads the
 * library's settings file to choose between naming the network address and quoting the local log.
 * LogTime makes the stamp that marks where the quoted lines begin, so it has to be taken before
 * the operation whose log lines are wanted.
 */
#include "server_log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "library_files.h"
#include "zivodizu/codes.h"

namespace vxcam {
namespace {

// The lines of the server's log shown with a failure.
constexpr size_t kShownLines = 10;

// Once set it stays set for the rest of the process; later successes do not clear it.
bool gServerMayExplain = false;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameWord(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // The casts matter because std::tolower is undefined for negative values, which a
               // plain char can hold for non-ASCII bytes.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of key in [Communication] of the settings file, as the library reads it (names in
// any case, blanks trimmed); empty when missing.
std::string CommunicationSetting(const std::string& file, const char* key) {
    // A file that cannot be opened makes the loop end at once, which gives the same empty result
    // as a missing key.
    std::ifstream in(file);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            const size_t close = line.find(']');
            // Each header line decides anew, so any other section, or a header without its "]",
            // ends the search area until [Communication] comes again.
            inSection = close != std::string::npos &&
                        SameWord(Trimmed(line.substr(1, close - 1)), "Communication");
        } else if (const size_t equals = line.find('=');
                   inSection && equals != std::string::npos &&
                   SameWord(Trimmed(line.substr(0, equals)), key)) {
            // The first match wins. The value starts after the first "=", so it may contain
            // further ones.
            return Trimmed(line.substr(equals + 1));
        }
    }
    return {};
}

// The library's settings file, DUVAVAZI.INI beside it; empty when the library's file is unknown.
std::string SettingsFile() {
    const std::string library = LibraryFile();
    const size_t separator = library.find_last_of("/\\");
    if (separator == std::string::npos) {
        return {};
    }
    // The separator is kept, so the name is appended directly to the library's folder.
    return library.substr(0, separator + 1) + "DUVAVAZI.INI";
}

// The log's lines at or after since, the last count of them.
std::deque<std::string> LinesSince(const std::string& path, const std::string& since,
                                   size_t count) {
    std::deque<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // The file is read as binary, so the "\r" of a Windows line ending is still there and is
        // removed.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The stamps have a fixed width with the largest unit first, so comparing text compares
        // times. Only the first since.size() characters count: a line stamped "...02.153Z" passes
        // for a since of the same instant. A line without a stamp is judged by its characters
        // alone, so one starting with a letter passes.
        if (line.compare(0, since.size(), since) >= 0) {
            lines.push_back(line);
            // Dropping the oldest line at once keeps at most count lines in memory, however long
            // the log is.
            if (lines.size() > count) {
                lines.pop_front();
            }
        }
    }
    return lines;
}

void PrintLines(const std::string& path, const std::deque<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    std::fprintf(stderr, "vxcam: the camera server's log (%s) says:\n", path.c_str());
    for (const std::string& line : lines) {
        std::fprintf(stderr, "  %s\n", line.c_str());
    }
}

}  // namespace

std::string LogTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char date[32] = {};
    // gmtime gives UTC, as the "Z" added below promises; local time would sort wrongly against the
    // log.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
    char text[48] = {};
    // Padding to three digits keeps the width fixed, so 7 ms becomes ".007Z" and still sorts
    // correctly.
    std::snprintf(text, sizeof text, "%s.%03dZ", date, static_cast<int>(ms));
    return text;
}

void NoteResult(uint32_t result) {
    if (result == VX_ERR_COMMUNICATION || result == VX_ERR_INCOMPATIBLE_SERVER ||
        result == VX_ERR_ENTRY_POINT_MISSING || result == VX_ERR_SERVER_NOT_STARTED) {
        gServerMayExplain = true;
    }
}

bool ServerMayExplain() {
    return gServerMayExplain;
}

void ShowServerSide(const std::string& since) {
    // An unknown library location leaves all three strings empty, which leads to the local log.
    const std::string settings = SettingsFile();
    const std::string address = settings.empty() ? "" : CommunicationSetting(settings, "Address");
    const std::string port = settings.empty() ? "" : CommunicationSetting(settings, "PortNumber");
    // The library's rule: network mode takes an address other than 0.0.0.0 and a port.
    if (!address.empty() && address != "0.0.0.0" && !port.empty() && port != "0") {
        std::fprintf(stderr, "vxcam: the library talks to the camera server at %s:%s (%s)\n",
                     address.c_str(), port.c_str(), settings.c_str());
        // In network mode the local log is not quoted, since the server at that address is the one
        // that answered.
        return;
    }
    ShowServerLogSince(since);
}

void ShowServerLogSince(const std::string& since) {
    const std::string path = ServerLogPath();
    if (!path.empty()) {
        PrintLines(path, LinesSince(path, since, kShownLines));
    }
}

int PrintServerLog() {
    const std::string path = ServerLogPath();
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) {
        std::fprintf(stderr, "vxcam: the camera server has written no log%s%s\n",
                     path.empty() ? "" : " at ", path.c_str());
        return kExitFailure;
    }
    std::cout << in.rdbuf();
    // Flushing before the test below lets a write error on buffered output show in the exit code.
    std::cout.flush();
    return std::cout ? kExitSuccess : kExitFailure;
}

}  // namespace vxcam
