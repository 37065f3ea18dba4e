// The library's client object for the length of one vxcam command.
#pragma once

#include <cstdint>

#include "zivodizu/zivodizu.h"

namespace vxcam {

class Client {
  public:
    Client() = default;
    ~Client() {
        if (client_ != nullptr) {
            (void)Free_vxCPTPClient(client_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Initialises the library and takes its client object: 0, or the library's result.
    [[nodiscard]] uint32_t Open() { return Get_vxCPTPClient(&client_); }

    vxCPTPClient* operator->() const { return client_; }
    [[nodiscard]] vxCPTPClient* get() const { return client_; }

  private:
    vxCPTPClient* client_ = nullptr;
};

}  // namespace vxcam
