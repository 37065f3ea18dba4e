// The network of the network-fault tests: two network namespaces of their own, one for the camera
// server and one for the caller, each with a tap device that a VDE switch of its own serves; a
// wirefilter joins the two switches and delays every frame, and nftables rules on each tap's
// ingress drop a share of the frames (loss) or all of them (a partition).
//
//   server namespace                                            caller namespace
//   REZORUZO --listen 10.77.0.1:0                               netfault_caller, vxcam
//   tap 10.77.0.1 = vde_switch = wirefilter (delay) = vde_switch = tap 10.77.0.2
//
// Everything the lab starts is its child (the switches and the wirefilter end when their
// standard input does, so they go with the test process); the lab removes its namespaces and its
// folder when it ends, and what a killed run left (its server, namespaces, folder) when the next
// one starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"

namespace zv::test {

inline constexpr const char* kServerAddress = "10.77.0.1";
inline constexpr const char* kCallerAddress = "10.77.0.2";

struct LinkShape {
    uint32_t delayMs = 0;      // added in each direction
    uint32_t lossPercent = 0;  // of the frames in each direction
};

class Lab {
  public:
    // Why this machine cannot build the lab (not root, no network namespaces, a tool missing),
    // or an empty text when it can.
    [[nodiscard]] static std::string Unavailable();

    // Makes the lab's folder with an empty storage folder, for the files the server shall serve.
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Builds the namespaces and the link, starts the server with this configuration (which may
    // name StorageFolder()) and lays out the caller's installation. False with the reason in
    // error.
    [[nodiscard]] bool Start(const LinkShape& shape, const std::string& serverConfig,
                             std::string& error);

    // The lab's own folder, and the storage folder that the server's configuration may name.
    [[nodiscard]] const std::string& Folder() const { return folder_; }
    [[nodiscard]] std::string StorageFolder() const { return folder_ + "/storage"; }

    // The frames that the loss rules saw and dropped on both taps since Start (or the last Heal).
    [[nodiscard]] bool CountFrames(uint64_t& seen, uint64_t& dropped, std::string& error) const;
    // Drops every frame in both directions, until Heal.
    [[nodiscard]] bool Partition(std::string& error);
    // The link as Start shaped it again.
    [[nodiscard]] bool Heal(std::string& error);
    // From the moment the server's namespace sees an enumeration request (operation 0x9D10) on
    // its way in, drops it and everything else that comes from the caller, until Heal.
    [[nodiscard]] bool PartitionAtEnumeration(std::string& error);
    // The server's host gone for good: the wire, the server's switch with its tap and the server
    // end, and its namespace is removed.
    void RemoveServerHost();

    // Starts a program of the caller's installation (netfault_caller, vxcam) in the caller's
    // namespace, with these environment entries added.
    [[nodiscard]] bool StartCallerProgram(ChildProcess& child, const std::string& program,
                                          const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment,
                                          std::string& error) const;

  private:
    [[nodiscard]] static std::string Probe();
    [[nodiscard]] bool StartSwitch(const std::string& space, const std::string& tap,
                                   std::unique_ptr<ChildProcess>& child, std::string& error);
    [[nodiscard]] bool Address(const std::string& space, const std::string& tap,
                               const std::string& address, std::string& error);
    [[nodiscard]] bool StartServer(const std::string& serverConfig, std::string& error);
    [[nodiscard]] bool LayOutCaller(uint16_t port, std::string& error);
    // Replaces the ingress rules of one side's tap: the shape's loss, or a partition.
    [[nodiscard]] bool Filter(const std::string& space, const std::string& tap, bool partitioned,
                              std::string& error);

    LinkShape shape_;
    std::string folder_;
    std::string serverSpace_;
    std::string callerSpace_;
    std::vector<std::string> spaces_;  // the namespaces made, removed at the end
    std::unique_ptr<ChildProcess> serverSwitch_;
    std::unique_ptr<ChildProcess> callerSwitch_;
    std::unique_ptr<ChildProcess> wire_;
    std::unique_ptr<ChildProcess> server_;
};

}  // namespace zv::test
