// One open session: the camera it is on, its name and lines, and what its command line answers.
// The session's two lines share it (the command line's thread calls Execute, the event line's
// thread asks Closing); it lives as long as either line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/camera.h"
#include "core/line.h"
#include "wire/request_message.h"
#include "wire/response_message.h"

namespace zv::server {

class Session {
  public:
    Session(Camera& camera, std::string name, const LinePair& ids)
        : camera_(camera), name_(std::move(name)), ids_(ids) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] Camera& GetCamera() const { return camera_; }
    [[nodiscard]] const std::string& Name() const { return name_; }
    [[nodiscard]] const LinePair& Ids() const { return ids_; }

    // The answer to a well-formed request on the session's command line.
    [[nodiscard]] ResponseMessage Execute(const RequestMessage& request);

    // True once CloseSession has arrived on the command line: no further events start.
    [[nodiscard]] bool Closing() const { return closing_; }

  private:
    [[nodiscard]] ResponseMessage PropertyValueOf(const RequestMessage& request) const;
    [[nodiscard]] ResponseMessage DescriptorBlockOf(const RequestMessage& request) const;

    Camera& camera_;
    const std::string name_;
    const LinePair ids_;
    bool opened_ = false;  // the repeated OpenSession has been answered (command line only)
    std::atomic<bool> closing_{false};
};

// The session name that an OpenSession request carries: its data up to the first NUL, which must
// lie within the data. False for a request without one.
[[nodiscard]] bool SessionNameOfRequest(const RequestMessage& request, std::string& name);

}  // namespace zv::server
