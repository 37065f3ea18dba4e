#include "environment.h"

#include <cstdlib>

namespace zv::server_test {

void SetEnvironment(const std::string& name, const std::string& value) {
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value.c_str());
}

}  // namespace zv::server_test
