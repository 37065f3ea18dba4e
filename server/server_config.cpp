#include "server_config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace zv::server {
namespace {

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseNumber(std::string_view text, uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    uint32_t parsed = 0;
    const auto [end, status] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (status != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseSwitch(std::string_view text, bool& value) {
    if (text == "yes") {
        value = true;
        return true;
    }
    if (text == "no") {
        value = false;
        return true;
    }
    return false;
}

bool ParseTrigger(std::string_view text, ServerErrorTrigger& value) {
    if (text == "start") {
        value = ServerErrorTrigger::kStart;
        return true;
    }
    if (text == "line-request") {
        value = ServerErrorTrigger::kLineRequest;
        return true;
    }
    return false;
}

using Setter = std::function<bool(std::string_view, ServerConfig&)>;

Setter Number(uint32_t ServerConfig::*field) {
    return [field](std::string_view text, ServerConfig& config) {
        return ParseNumber(text, config.*field);
    };
}

const std::map<std::string_view, Setter>& ServerKeys() {
    static const std::map<std::string_view, Setter> keys = {
        {"publish-delay-ms", Number(&ServerConfig::publishDelayMs)},
        {"publish", [](std::string_view text,
                       ServerConfig& config) { return ParseSwitch(text, config.publish); }},
        {"server-error", Number(&ServerConfig::serverError)},
        {"server-error-at",
         [](std::string_view text, ServerConfig& config) {
             return ParseTrigger(text, config.serverErrorAt);
         }},
        {"handshake-version", Number(&ServerConfig::handshakeVersion)},
        {"handshake-status", Number(&ServerConfig::handshakeStatus)},
        {"exit-after-ms", Number(&ServerConfig::exitAfterMs)},
        {"idle-exit-ms", Number(&ServerConfig::idleExitMs)},
        {"ack-timeout-ms", Number(&ServerConfig::ackTimeoutMs)},
    };
    return keys;
}

}  // namespace

bool ParseServerConfig(std::string_view text, ServerConfig& config, std::string& error) {
    ServerConfig parsed;
    std::set<std::string, std::less<>> seen;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (line != "[server]") {
                return fail("unknown section " + std::string(line));
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return fail("expected key = value");
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        const auto setter = ServerKeys().find(key);
        if (setter == ServerKeys().end()) {
            return fail("unknown key " + std::string(key));
        }
        if (!seen.emplace(key).second) {
            return fail("repeated key " + std::string(key));
        }
        if (!setter->second(value, parsed)) {
            return fail("bad value for " + std::string(key) + ": " + std::string(value));
        }
    }
    config = parsed;
    return true;
}

bool LoadServerConfig(const std::string& path, bool required, ServerConfig& config,
                      std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (required) {
            error = "cannot read " + path;
            return false;
        }
        config = ServerConfig{};
        return true;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ParseServerConfig(text.str(), config, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

}  // namespace zv::server
