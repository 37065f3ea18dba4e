// Setting this test process's environment, which the servers it starts inherit.
#pragma once

#include <string>

namespace zv::server_test {

// Sets the variable; an empty value removes it.
void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace zv::server_test
