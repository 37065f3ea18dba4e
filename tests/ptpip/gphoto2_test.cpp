// A real PTP/IP client against the server's PTP/IP face: Debian's gphoto2 command-line client
// (libgphoto2's PTP driver over PTP/IP) on a virtual camera served on the standard port. What the
// client prints is asserted, and what it downloads and uploads is compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/temp_folder.h"
#include "network.h"
#include "platform/time.h"
#include "programs.h"

namespace zv::ptpip_test {
namespace {

namespace fs = std::filesystem;

// The limit for one whole client run. RunProgram kills a client that overruns it and reports
// status -1, so a hung client fails the expectation in Gphoto2 instead of stalling the tests.
constexpr uint32_t kClientTimeoutMs = 60000;
constexpr uint32_t kStartTimeoutMs = 10000;
// This is 3145851 bytes: 3072 KB and 123 bytes more, which the client lists as 3073 KB. The
// listing test expects that figure, so the two change together.
constexpr size_t kPictureSize = 3 * 1024 * 1024 + 123;

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected contents fails without a separate check for existence.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture's bytes: not a real JPEG (the client does not look inside), but no two alike.
std::string Picture() {
    std::string bytes(kPictureSize, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        // The unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same bytes in
        // every run. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Each test gets a fixture object of its own, and so a fresh store, client home and server. The
// port is fixed, though, so one test's server must have ended before the next test starts another.
class Gphoto2Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp and keeps the test body from running, but TearDown still
        // runs.
        if (!NetworkProblem().empty()) {
            GTEST_SKIP() << NetworkProblem();
        }
        client_ = FindInPath("gphoto2");
        ASSERT_FALSE(client_.empty()) << "gphoto2 is not installed (scripts/setup.sh installs it)";
        for (const char* folder : {"home", "store/DCIM", "downloads", "run"}) {
            fs::create_directories(root_.path() / folder);
        }
        // Replacing the permissions leaves only the owner's, whatever the umask allowed when the
        // folder was created.
        fs::permissions(root_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        picture_ = Picture();
        // The files are in place before the server starts. The tests address them by the client's
        // numbers: 1 is PIC0001.JPG, 2 is notes.txt and 3 is DCIM/x.txt.
        WriteStore("PIC0001.JPG", picture_);
        WriteStore("notes.txt", "hello camera\n");
        WriteStore("DCIM/x.txt", "inner\n");
        // The temporary stream is closed at the end of this statement, so the whole configuration
        // is on disk before the server is started. The property lines are the source of the values
        // that the tests expect from the client: 0x5007 starts at 280, for example, and is shown
        // as f/2.8.
        std::ofstream(root_.path() / "camera_server.cfg") << "idle-exit-ms = 0\n"
                                                             "[camera]\n"
                                                             "model = VX-100\n"
                                                             "port = usb\\VX100-0001\n"
                                                             "storage = "
                                                          << (root_.path() / "store").string()
                                                          << "\n"
                                                             "poll-ms = 50\n"
                                                             "property = 0x5001 u8 80\n"
                                                             "property = 0x5005 u16 2\n"
                                                             "property-enum = 0x5005 1 2 4\n"
                                                             "property-settable = 0x5005 yes\n"
                                                             "property = 0x5007 u16 280\n"
                                                             "property-range = 0x5007 140 2200 10\n"
                                                             "property-settable = 0x5007 yes\n";
        ASSERT_TRUE(server_.Start(
            {ZV_REZORUZO_PATH, "--ptpip", "127.0.0.1:15740"},
            {{"ZIVODIZU_SERVER_CONFIG", (root_.path() / "camera_server.cfg").string()},
             {"ZIVODIZU_RUNTIME_DIR", (root_.path() / "run").string()}}));
        std::string line;
        // This line doubles as the sign that the server is ready, so no client runs before it has
        // arrived. It must be the first thing the server prints, since the next check compares the
        // whole line.
        ASSERT_TRUE(server_.ReadLine(line, kStartTimeoutMs)) << "the server did not start";
        ASSERT_EQ(line, "camera server: PTP/IP on 127.0.0.1:15740 for \"VX-100\"");
    }

    // This also runs after a skip or a failed SetUp; Stop then returns 0 if no server was started.
    // A server that SIGTERM kills outright gives -1, so it has to handle the signal and exit with
    // 0 to pass.
    void TearDown() override {
        // The server ends as asked, with nothing reported (the sanitizer builds report leaks
        // through the status).
        EXPECT_EQ(server_.Stop(), 0);
    }

    // The file is closed before this returns, so the contents can be seen in the store at once. An
    // existing file is overwritten, and a folder within the name must already exist.
    void WriteStore(const std::string& name, const std::string& contents) const {
        std::ofstream(root_.path() / "store" / name, std::ios::binary) << contents;
    }
    [[nodiscard]] fs::path Store(const std::string& name) const {
        return root_.path() / "store" / name;
    }
    [[nodiscard]] fs::path Download(const std::string& name) const {
        return root_.path() / "downloads" / name;
    }

    // The client's command line for our camera: its settings (and the GUID it keeps) under a
    // home of the test's own, downloads to the test's folder.
    [[nodiscard]] std::vector<std::string> Command(
        const std::vector<std::string>& arguments) const {
        // The address carries no port number, so the client connects to the standard port, 15740,
        // where SetUp has the server listen.
        std::vector<std::string> command = {client_, "--port", "ptpip:127.0.0.1", "--camera",
                                            "PTP/IP Camera"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    // The C locale keeps the client's messages in English and its numbers with a decimal point,
    // which the assertions rely on. Variables not named here keep the values of the test's own
    // environment.
    [[nodiscard]] Environment ClientEnvironment() const {
        return {{"HOME", (root_.path() / "home").string()}, {"LANG", "C"}, {"LC_ALL", "C"}};
    }

    // Runs the client to its end; its standard output, with a failure for any exit status but 0.
    std::string Gphoto2(const std::vector<std::string>& arguments) {
        const Finished finished =
            RunProgram(Command(arguments), ClientEnvironment(), kClientTimeoutMs);
        // This is an EXPECT because the fatal ASSERT macros cannot be used in a function that
        // returns a value. After a failure the caller goes on with whatever output there was.
        EXPECT_EQ(finished.status, 0) << "gphoto2 failed:\n" << finished.output << finished.errors;
        return finished.output;
    }

    // Members are destroyed in reverse order, so server_, declared last, stops its program before
    // root_ is destroyed. Keep the folder declared ahead of the server that works in it.
    test::TempFolder root_;
    std::string client_;
    std::string picture_;
    Background server_;
};

// The lines of text, for assertions on whole lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by a newline counts as a line: "a\n\nb" gives "a" and an empty line, and the
    // unfinished "b" is dropped.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

using ::testing::Contains;
using ::testing::ContainsRegex;

// Each expected text has to equal a whole line, leading tabs and spaces included, but the order of
// the lines is not checked. The three properties with codes 0x5001, 0x5005 and 0x5007 show the
// values, choices and range from the configuration in SetUp.
TEST_F(Gphoto2Test, SummarisesTheCameraItsStorageAndItsProperties) {
    const std::vector<std::string> lines = Lines(Gphoto2({"--summary"}));
    for (const char* expected :
         {"Manufacturer: Velmora", "Model: VX-100", "  Version: 1.0", "Capture Formats: BMP",
          "store_00010001:", "\tStorageDescription: store", "\tStorage Type: Builtin RAM",
          "\tFilesystemtype: Generic Hierarchical", "\tAccess Capability: Read-Write",
          "Battery Level(0x5001):(read only) (type=0x2) 80% (80)",
          "White Balance(0x5005):(readwrite) (type=0x4) Enumeration [1,2,4] value: Automatic (2)",
          "F-Number(0x5007):(readwrite) (type=0x4) Range [140 - 2200, step 10] value: f/2.8 (280)",
          "Property 0xd02e:(read only) (type=0x6) 1048576"}) {
        EXPECT_THAT(lines, Contains(expected));
    }
}

TEST_F(Gphoto2Test, ListsTheFilesOfEveryFolder) {
    // Numbers run on from folder to folder, so x.txt is 3 here, while a listing limited to its
    // folder starts at 1 again. Sizes are rounded up to whole KB: the 13 bytes of notes.txt show
    // as 1 KB. The last column is matched as digits only.
    const std::string listing = Gphoto2({"--list-files"});
    EXPECT_THAT(listing, ContainsRegex("There are 2 files in folder '/store_00010001'\\.\n"
                                       "#1 +PIC0001\\.JPG +rd +3073 KB image/jpeg [0-9]+\n"
                                       "#2 +notes\\.txt +rd +1 KB text/plain [0-9]+\n"
                                       "There is 1 file in folder '/store_00010001/DCIM'\\.\n"
                                       "#3 +x\\.txt +rd +1 KB text/plain [0-9]+\n"));
}

TEST_F(Gphoto2Test, DownloadsUploadsAndDeletesFiles) {
    // The client replaces %f with the file's name without its suffix and %C with the suffix, so
    // PIC0001.JPG keeps its name in the downloads folder.
    const std::string pattern = (root_.path() / "downloads" / "%f.%C").string();
    EXPECT_THAT(Lines(Gphoto2({"--get-file", "1", "--filename", pattern})),
                Contains("Saving file as " + Download("PIC0001.JPG").string()));
    // Comparing inside EXPECT_TRUE keeps two copies of three megabytes of binary data out of the
    // message if they differ.
    EXPECT_TRUE(Contents(Download("PIC0001.JPG")) == picture_) << "the picture differs";
    EXPECT_THAT(Lines(Gphoto2({"--get-file", "3", "--filename", pattern})),
                Contains("Saving file as " + Download("x.txt").string()));
    EXPECT_EQ(Contents(Download("x.txt")), "inner\n");

    std::ofstream(root_.path() / "upload.txt", std::ios::binary) << "uploaded by the client\n";
    Gphoto2({"--folder", "/store_00010001/DCIM", "--upload-file",
             (root_.path() / "upload.txt").string()});
    // The store is read directly, which shows that the upload reached the camera's folder on disk
    // and not just the server's own list of objects.
    EXPECT_EQ(Contents(Store("DCIM/upload.txt")), "uploaded by the client\n");
    // The uploaded file is expected as number 1, ahead of the x.txt that was there before it.
    EXPECT_THAT(Gphoto2({"--folder", "/store_00010001/DCIM", "--list-files"}),
                ContainsRegex("#1 +upload\\.txt +rd +1 KB text/plain"));

    // With a folder given, 2 counts within that folder, where it is notes.txt. The checks that
    // follow make sure that this file went and its neighbour stayed, both on disk and in what the
    // server lists.
    Gphoto2({"--folder", "/store_00010001", "--delete-file", "2"});
    EXPECT_FALSE(fs::exists(Store("notes.txt")));
    EXPECT_TRUE(fs::exists(Store("PIC0001.JPG")));
    EXPECT_THAT(Gphoto2({"--list-files"}),
                ContainsRegex("There is 1 file in folder '/store_00010001'\\.\n#1 +PIC0001\\.JPG"));
}

TEST_F(Gphoto2Test, CapturesAndDownloadsThePicture) {
    const std::string pattern = (root_.path() / "downloads" / "%f.%C").string();
    // One client run takes the picture, learns of the new file, downloads it and deletes it from
    // the camera. The three messages below show that each of the later steps was reached.
    const std::vector<std::string> lines =
        Lines(Gphoto2({"--capture-image-and-download", "--filename", pattern}));
    EXPECT_THAT(lines, Contains("New file is in location /store_00010001/CAPT0001.BMP on the "
                                "camera"));
    EXPECT_THAT(lines, Contains("Saving file as " + Download("CAPT0001.BMP").string()));
    EXPECT_THAT(lines, Contains("Deleting file /store_00010001/CAPT0001.BMP on the camera"));
    // A 640 x 480 picture of 24 bits, which the client took off the camera.
    const std::string picture = Contents(Download("CAPT0001.BMP"));
    // A BMP file starts with 14 and 40 bytes of headers. A row is 640 * 3 = 1920 bytes, a multiple
    // of four, so no padding is added and the total is 921654 bytes.
    EXPECT_EQ(picture.size(), 54u + 640 * 480 * 3);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    EXPECT_FALSE(fs::exists(Store("CAPT0001.BMP")));
}

TEST_F(Gphoto2Test, ReadsAndSetsProperties) {
    const std::vector<std::string> listed = Lines(Gphoto2({"--list-config"}));
    for (const char* expected :
         {"/main/status/manufacturer", "/main/status/cameramodel", "/main/status/Battery Level",
          "/main/imgsettings/whitebalance", "/main/capturesettings/f-number"}) {
        EXPECT_THAT(listed, Contains(expected));
    }
    // The camera holds the f-number in hundredths: 280 reads as 2.8, the range 140 to 2200 as 1.4
    // to 22, and the step of 10 as 0.1.
    EXPECT_EQ(Gphoto2({"--get-config", "/main/capturesettings/f-number"}),
              "Label: F-Number\nReadonly: 0\nType: RANGE\nCurrent: 2.8\nBottom: 1.4\nTop: 22\n"
              "Step: 0.1\nEND\n");
    // The choices are numbered by their place in the property's list and not by value: the
    // camera's 1, 2 and 4 become choices 0, 1 and 2.
    EXPECT_EQ(Gphoto2({"--get-config", "/main/imgsettings/whitebalance"}),
              "Label: WhiteBalance\nReadonly: 0\nType: RADIO\nCurrent: Automatic\n"
              "Choice: 0 Manual\nChoice: 1 Automatic\nChoice: 2 Daylight\nEND\n");

    // Set in one run, read in the next: the camera keeps the value.
    EXPECT_EQ(Gphoto2({"--set-config", "/main/capturesettings/f-number=5.6"}), "");
    EXPECT_THAT(Lines(Gphoto2({"--get-config", "/main/capturesettings/f-number"})),
                Contains("Current: 5.6"));
    // The 2 is the number of a choice, so this selects Daylight, which the camera stores as 4. The
    // camera's own value 2 would be Automatic, which is already set.
    EXPECT_EQ(Gphoto2({"--set-config-index", "/main/imgsettings/whitebalance=2"}), "");
    EXPECT_THAT(Lines(Gphoto2({"--get-config", "/main/imgsettings/whitebalance"})),
                Contains("Current: Daylight"));
    // The camera refuses a value outside the range; the client says so and keeps the old one.
    const Finished refused =
        RunProgram(Command({"--set-config", "/main/capturesettings/f-number=99"}),
                   ClientEnvironment(), kClientTimeoutMs);
    // An f-number of 99 would be 9900 to the camera, far above its top of 2200. The client is run
    // without the Gphoto2 helper because that would record the expected non-zero exit status as a
    // failure.
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(Lines(Gphoto2({"--get-config", "/main/capturesettings/f-number"})),
                Contains("Current: 5.6"));
}

TEST_F(Gphoto2Test, WaitsForAnObjectToBeAdded) {
    // The client prints that it waits before it has opened its session, and a file that is there
    // when the session opens is not new: files keep coming until the client has seen one.
    Background waiting;
    ASSERT_TRUE(waiting.Start(Command({"--wait-event=3s"}), ClientEnvironment()));
    std::vector<std::string> dropped;
    int status = -1;
    // Each wait that runs out after 250 ms adds one file, named drop0.jpg, drop1.jpg and so on,
    // until the client ends. Wait also reads the client's output meanwhile, so all of it is
    // available afterwards.
    while (!waiting.Wait(250, status)) {
        dropped.push_back("drop" + std::to_string(dropped.size()) + ".jpg");
        WriteStore(dropped.back(), "new picture");
    }
    EXPECT_EQ(status, 0);
    const std::regex added("FILEADDED (\\S+) /store_00010001");
    const std::string output = waiting.Output();
    size_t seen = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), added);
         it != std::sregex_iterator(); ++it, ++seen) {
        // A reported name must be one dropped here. A file from SetUp, such as PIC0001.JPG, would
        // show that the server announces old files as new.
        EXPECT_NE(std::find(dropped.begin(), dropped.end(), (*it)[1].str()), dropped.end())
            << (*it)[0].str();
    }
    // One report is enough: files dropped before the session opened are not announced, so the
    // count cannot be expected to match the number dropped.
    EXPECT_GE(seen, 1u) << output;
}

}  // namespace
}  // namespace zv::ptpip_test
