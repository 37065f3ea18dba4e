// The PTP/IP tests run in a network of their own: initiators such as libgphoto2 connect the event
// connection to the protocol's standard port 15740, whatever port the command connection took,
// so the tests' cameras listen there, and a network namespace with only its loopback keeps them
// from meeting any other program's port.
#pragma once

#include <string>

namespace zv::ptpip_test {

// Moves this process (before it starts any thread) into a network namespace of its own with
// its loopback up: as root a network namespace, else one inside a user namespace that maps this
// user. False, with the reason, when neither can be made.
[[nodiscard]] bool EnterOwnNetwork(std::string& why);

// Why the process has no network of its own; empty when it has one.
[[nodiscard]] const std::string& NetworkProblem();
void SetNetworkProblem(const std::string& why);

}  // namespace zv::ptpip_test
