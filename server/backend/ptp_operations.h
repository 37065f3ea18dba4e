// The PTP operations of one session as the server's own protocol carries them: each request is
// asked of the session's camera through the backend interface and answered with the server's own
// records (backend/records.h, backend/property_records.h). What is the same for every camera is
// done here: the chunk kinds of partial reads and uploads and the order of an upload's pieces;
// the operations that the PTP/IP face answers alike come from backend/standard_operations.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "backend/backend.h"
#include "backend/ptp.h"

namespace zv::server {

struct OperationLimits {
    // The most bytes one partial read (0x901B) answers with: the camera's largest incoming
    // transfer (property 0xD02E).
    uint32_t maxPartialRead = 1048576;
    // Uploads are received whole and in order, and then dropped: nothing reaches the camera's
    // storage (for measuring the line without the storage's writes).
    bool discardUploads = false;
};

class PtpOperations {
  public:
    PtpOperations(std::unique_ptr<BackendSession> camera, OperationLimits limits);
    PtpOperations(const PtpOperations&) = delete;
    PtpOperations& operator=(const PtpOperations&) = delete;

    // Any request gets an answer; one the camera does not serve gets 0x2005.
    [[nodiscard]] PtpResponse Execute(const PtpRequest& request);

  private:
    // The upload that SendObjectInfo announced: its size, how much has come, and whether any
    // piece has.
    struct Upload {
        uint64_t declaredSize = 0;
        uint64_t written = 0;
        bool started = false;
    };

    [[nodiscard]] PtpResponse PartialRead(const PtpRequest& request);
    [[nodiscard]] PtpResponse WholeUpload(const PtpRequest& request);
    [[nodiscard]] PtpResponse ChunkUpload(const PtpRequest& request);

    // The next piece of the upload, and its end; a failure ends the upload.
    [[nodiscard]] uint16_t Write(std::span<const uint8_t> bytes);
    [[nodiscard]] uint16_t Finish();
    void Abandon();

    std::unique_ptr<BackendSession> camera_;
    OperationLimits limits_;
    std::optional<Upload> upload_;
};

}  // namespace zv::server
