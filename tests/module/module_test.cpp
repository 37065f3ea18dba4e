// The library loaded at run time from a private installation folder, as a caller loads it: the
// two exports, the life of the client object, and its operations called by slot index.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "zivodizu/zivodizu.h"

namespace {

namespace fs = std::filesystem;

using GetEntry = uint32_t (*)(vxCPTPClient**);
using FreeEntry = uint32_t (*)(vxCPTPClient*);

// A private installation in a fresh folder; the library is loaded from there and unloaded (its
// client object destroyed) at the end.
class Installation {
  public:
    explicit Installation(const char* modelData = ZV_MODEL_DATA_FILE) {
        // The clock value sets this program's folders apart from those of other runs, and the
        // counter sets installations within one program apart.
        static int counter = 0;
        folder_ = fs::temp_directory_path() /
                  ("zv-module-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                   "-" + std::to_string(++counter));
        fs::create_directories(folder_);
        fs::copy_file(ZV_LIBRARY_FILE, folder_ / fs::path(ZV_LIBRARY_FILE).filename());
        // A null modelData leaves out the library and its tables together. Any other file is
        // copied under the fixed name lmCamDat.so, so a fixture takes the place of the regular
        // build.
        if (modelData != nullptr) {
            fs::copy_file(modelData, folder_ / "lmCamDat.so");
            fs::copy_file(ZV_MODEL_DATA_TABLES, folder_ / "lmCamDat.dat");
        }
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // out before Load can run.
        std::ofstream(folder_ / "DUVAVAZI.INI") << "[Communication]\nAddress=0.0.0.0\n";
    }
    ~Installation() {
        if (library_ != nullptr) {
            dlclose(library_);
        }
        // The library is unloaded before its folder goes. The error_code overload reports a
        // failure instead of throwing it, since an exception leaving this destructor would end the
        // program.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Loads the library and finds its two exports; false (with a test failure) if that fails.
    [[nodiscard]] bool Load() {
        const fs::path path = folder_ / fs::path(ZV_LIBRARY_FILE).filename();
        // The path contains slashes, so exactly this copy is opened and no search path is used.
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            return false;
        }
        get_ = reinterpret_cast<GetEntry>(dlsym(library_, "Get_vxCPTPClient"));
        free_ = reinterpret_cast<FreeEntry>(dlsym(library_, "Free_vxCPTPClient"));
        if (get_ == nullptr || free_ == nullptr) {
            ADD_FAILURE() << "the library lacks its exports";
            return false;
        }
        return true;
    }

    // Get and Free call through pointers that Load sets, so they may be called only after it
    // returned true.
    [[nodiscard]] uint32_t Get(vxCPTPClient** client) const { return get_(client); }
    [[nodiscard]] uint32_t Free(vxCPTPClient* client) const { return free_(client); }

  private:
    fs::path folder_;
    void* library_ = nullptr;
    GetEntry get_ = nullptr;
    FreeEntry free_ = nullptr;
};

// Calls the operation in slot `slot` of the client's table, as a caller that indexes the table
// does (the object's first word is the table; the object is passed as the first argument).
template <typename... Args>
uint32_t CallSlot(vxCPTPClient* client, size_t slot, Args... args) {
    using Entry = uint32_t (*)(vxCPTPClient*, Args...);
    // The function type is built from the argument types as deduced, so they must match the
    // operation's parameters exactly. That is why callers write uintptr_t{0} or uint32_t{0}: a
    // plain 0 would be passed as int.
    Entry const* table = *reinterpret_cast<Entry const* const*>(client);
    return table[slot](client, args...);
}

// CollectModel ignores its context, so the names go into a global, which has to be cleared before
// a test relies on its content.
std::vector<std::string> g_models;

uint32_t ZV_CDECL CollectModel(const char* model, uintptr_t) {
    g_models.push_back(model);
    return 0;
}

TEST(ModuleTest, PrivateInstallationHandsOutTheClient) {
    Installation installation;
    ASSERT_TRUE(installation.Load());
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, installation.Get(nullptr));
    vxCPTPClient* client = nullptr;
    ASSERT_EQ(0u, installation.Get(&client));
    ASSERT_NE(nullptr, client);
    vxCPTPClient* again = nullptr;
    EXPECT_EQ(0u, installation.Get(&again));
    EXPECT_EQ(client, again) << "one client object per process";

    EXPECT_EQ(0u, installation.Free(client));
    EXPECT_EQ(0u, installation.Free(client));
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, installation.Free(nullptr));
}

TEST(ModuleTest, OperationsAreCalledBySlotIndex) {
    Installation installation;
    ASSERT_TRUE(installation.Load());
    vxCPTPClient* client = nullptr;
    ASSERT_EQ(0u, installation.Get(&client));

    g_models.clear();
    EXPECT_EQ(0u, CallSlot(client, 93, reinterpret_cast<uintptr_t>(&CollectModel),
                           uintptr_t{0}));  // EnumModelNames
    EXPECT_FALSE(g_models.empty());
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, CallSlot(client, 93, uintptr_t{0}, uintptr_t{0}));

    // The address of a local variable is a valid pointer that no operation handed out, so the
    // calls below have to recognise it as unknown rather than use what it points to.
    int stranger = 0;
    void* const unknown = &stranger;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, CallSlot(client, 2, unknown));   // CloseSession
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, CallSlot(client, 26, unknown));  // VendorOp9003
    uint32_t value = 0;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT, CallSlot(client, 4, unknown, &value));  // VendorOp9D01
    uint16_t present = 0;
    EXPECT_EQ(VX_ERR_INVALID_ARGUMENT,
              CallSlot(client, 99, unknown, uint32_t{0}, &present, &value));  // GetDescriptorEntry

    ASSERT_EQ(0u, installation.Free(client));
    // The object outlives Free, so its table can still be called. Enumerating models now reports a
    // missing entry point, and CloseSession answers VX_OK even for the pointer it refused above.
    EXPECT_EQ(VX_ERR_ENTRY_POINT_MISSING,
              CallSlot(client, 93, reinterpret_cast<uintptr_t>(&CollectModel), uintptr_t{0}));
    EXPECT_EQ(VX_OK, CallSlot(client, 2, unknown)) << "CloseSession after termination";

    ASSERT_EQ(0u, installation.Get(&client)) << "a new initialisation after termination";
    EXPECT_EQ(0u, CallSlot(client, 93, reinterpret_cast<uintptr_t>(&CollectModel), uintptr_t{0}));
    EXPECT_EQ(0u, installation.Free(client));
}

TEST(ModuleTest, MissingModelDataLibraryGives10AndLeavesTheOutPointer) {
    Installation installation(nullptr);
    ASSERT_TRUE(installation.Load());
    // An arbitrary value that is compared and never dereferenced; unlike null, it also reveals an
    // out pointer that was reset to null on failure.
    vxCPTPClient* const untouched = reinterpret_cast<vxCPTPClient*>(0x1234);
    vxCPTPClient* client = untouched;
    EXPECT_EQ(VX_ERR_MODEL_DATA, installation.Get(&client));
    EXPECT_EQ(untouched, client);
}

TEST(ModuleTest, ModelDataLibraryLackingAnExportGives10) {
    // Checked first because fs::copy_file in the constructor would otherwise throw, which says
    // less than this message.
    ASSERT_TRUE(fs::exists(ZV_MISSING_EXPORT_FILE))
        << "the fixture " << ZV_MISSING_EXPORT_FILE << " is not built";
    Installation installation(ZV_MISSING_EXPORT_FILE);
    ASSERT_TRUE(installation.Load());
    vxCPTPClient* client = nullptr;
    EXPECT_EQ(VX_ERR_MODEL_DATA, installation.Get(&client));
    EXPECT_EQ(nullptr, client);
}

}  // namespace
