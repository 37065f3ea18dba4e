/*
 * Changes the environment through the C library, overwriting any value the variable already has.
 */
#include "environment.h"

#include <cstdlib>

namespace zv::server_test {

void SetEnvironment(const std::string& name, const std::string& value) {
    if (value.empty()) {
        unsetenv(name.c_str());
    } else {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace zv::server_test
