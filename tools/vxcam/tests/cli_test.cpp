// vxcam as a user runs it, against the camera server that the library starts: each command's
// output and its errors. Every test has its own storage folder, configuration and runtime
// directory, so that tests never meet each other's servers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/fixtures/temp_folder.h"
#include "json_reader.h"

namespace vxcam {
namespace {

namespace fs = std::filesystem;
using test::JsonReader;
using test::JsonValue;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes that differ from position to position, so that a misplaced chunk shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// The camera's largest transfer, small enough that a download takes several chunks.
constexpr size_t kChunk = 65536;
constexpr size_t kBigSize = 10 * kChunk + 1234;

class VxcamCli : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(storage());
        fs::create_directories(storage() / "DCIM");
        Write("DCIM/BIG.BIN", Pattern(kBigSize));
        Write("README.TXT", "Sample storage.\n");
        Configure("");
        setenv("ZIVODIZU_SERVER_CONFIG", config().c_str(), 1);
        setenv("ZIVODIZU_RUNTIME_DIR", runtime().c_str(), 1);
    }

    // The server that vxcam's library started ends once idle and takes its named objects with
    // it; the folder goes only after that, so that nothing of the test is left behind.
    void TearDown() override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!RuntimeEmpty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(RuntimeEmpty()) << "the server did not end";
    }

    [[nodiscard]] bool RuntimeEmpty() const {
        std::error_code error;
        return !fs::exists(runtime(), error) || fs::is_empty(runtime(), error);
    }
    [[nodiscard]] fs::path runtime() const { return folder_.path() / "runtime"; }

    [[nodiscard]] fs::path storage() const { return folder_.path() / "storage"; }
    [[nodiscard]] fs::path config() const { return folder_.path() / "camera.cfg"; }
    [[nodiscard]] fs::path work() const { return folder_.path(); }
    [[nodiscard]] fs::path log() const { return folder_.path() / "requests.log"; }

    void Write(const std::string& name, const std::string& contents) const {
        std::ofstream(storage() / name, std::ios::binary) << contents;
    }

    // The camera's section gets the extra keys after its storage.
    void Configure(const std::string& keys) const {
        std::ofstream(config()) << "[server]\nidle-exit-ms = 150\n\n[camera]\nmodel = VX-100\n"
                                   "port = usb\\VX100-0001\nstorage = storage\n"
                                   "property = 0xD02E u32 "
                                << kChunk << "\nrequest-log = requests.log\n"
                                << keys;
    }

    // Runs vxcam (or the copy of it that program names) with the arguments in the test's folder.
    [[nodiscard]] Outcome Run(const std::vector<std::string>& arguments,
                              const std::string& program = VXCAM_PATH) const {
        const fs::path out = work() / "stdout.txt";
        const fs::path err = work() / "stderr.txt";
        std::string command = "cd " + Quote(work().string()) + " && " + Quote(program);
        for (const std::string& argument : arguments) {
            command += " " + Quote(argument);
        }
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    [[nodiscard]] JsonValue Json(const std::vector<std::string>& arguments) const {
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        JsonValue value;
        EXPECT_TRUE(JsonReader::Parse(outcome.out, value)) << outcome.out;
        return value;
    }

    // The request log's lines for one operation code ("0x901B").
    [[nodiscard]] std::vector<std::vector<std::string>> Requests(const std::string& code) const {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(ReadFile(log()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) {
                fields.push_back(word);
            }
            if (!fields.empty() && fields[0] == code) {
                lines.push_back(fields);
            }
        }
        return lines;
    }

  private:
    zv::test::TempFolder folder_;
};

uint32_t Hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

TEST_F(VxcamCli, InfoShowsTheDecodedDeviceInfo) {
    const Outcome info = Run({"info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Manufacturer:      Velmora\nModel:             VX-100\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\n  0x1001 GetDeviceInfo\n"), std::string::npos);
    EXPECT_NE(info.out.find("\n  0x4002 ObjectAdded\n"), std::string::npos);
    EXPECT_NE(info.out.find("\n  0xD02E MaxIncomingDataSize\n"), std::string::npos);

    const JsonValue json = Json({"info", "--json"});
    EXPECT_EQ(json["model"].text, "VX-100");
    EXPECT_EQ(json["manufacturer"].text, "Velmora");
    ASSERT_FALSE(json["operations"].items.empty());
    EXPECT_EQ(json["operations"][0]["code"].text, "4097");
    EXPECT_EQ(json["operations"][0]["name"].text, "GetDeviceInfo");
    EXPECT_EQ(json["events"].kind, JsonValue::Kind::kArray);
}

TEST_F(VxcamCli, ListsCamerasStoragesAndObjects) {
    const JsonValue cameras = Json({"list", "--json"});
    ASSERT_EQ(cameras.items.size(), 1u);
    EXPECT_EQ(cameras[0]["model"].text, "VX-100");
    EXPECT_EQ(cameras[0]["port"].text, "usb\\VX100-0001");

    const Outcome storages = Run({"storages"});
    ASSERT_EQ(storages.status, 0) << storages.err;
    EXPECT_NE(storages.out.find("\n0x00010001  read-write "), std::string::npos) << storages.out;
    const JsonValue storageJson = Json({"storages", "--json"});
    ASSERT_EQ(storageJson.items.size(), 1u);
    EXPECT_EQ(storageJson[0]["id"].text, "65537");
    EXPECT_EQ(storageJson[0]["description"].text, "storage");
    EXPECT_FALSE(storageJson[0]["readOnly"].boolean);

    // The root only, then everything with the folders' paths.
    const Outcome root = Run({"ls"});
    ASSERT_EQ(root.status, 0) << root.err;
    EXPECT_NE(root.out.find(" DCIM/\n"), std::string::npos) << root.out;
    EXPECT_EQ(root.out.find("BIG.BIN"), std::string::npos) << root.out;
    const Outcome all = Run({"ls", "-R"});
    EXPECT_NE(all.out.find("  Undefined            " + std::to_string(kBigSize) + "  "),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("  -           DCIM/BIG.BIN\n"), std::string::npos) << all.out;

    const JsonValue objects = Json({"ls", "DCIM", "--json"});
    ASSERT_EQ(objects.items.size(), 1u);
    EXPECT_EQ(objects[0]["path"].text, "DCIM/BIG.BIN");
    EXPECT_EQ(objects[0]["size"].text, std::to_string(kBigSize));
    EXPECT_FALSE(objects[0]["folder"].boolean);
    EXPECT_FALSE(objects[0]["protected"].boolean);
    // The same object by its handle.
    const JsonValue byHandle = Json({"ls", objects[0]["handle"].text, "--json"});
    ASSERT_EQ(byHandle.items.size(), 1u);
    EXPECT_EQ(byHandle[0]["path"].text, "DCIM/BIG.BIN");
}

TEST_F(VxcamCli, GetDownloadsTheObjectWithAProgressBar) {
    const Outcome got = Run({"get", "DCIM/BIG.BIN", "--progress"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "DCIM/BIG.BIN -> BIG.BIN (" + std::to_string(kBigSize) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "BIG.BIN"), Pattern(kBigSize));
    // One redraw per chunk, ending complete.
    EXPECT_NE(got.err.find("\rBIG.BIN [" + std::string(40, '#') + "] 100%  641.2 KiB/641.2 KiB"),
              std::string::npos)
        << got.err;
    EXPECT_NE(got.err.find("/s  done"), std::string::npos);
    EXPECT_NE(got.err.find("]  49%  320.0 KiB/641.2 KiB  "), std::string::npos);
    EXPECT_GE(std::count(got.err.begin(), got.err.end(), '\r'), 11);
    EXPECT_EQ(got.err.back(), '\n');

    // An empty object makes an empty file.
    Write("EMPTY.TXT", "");
    std::ofstream(work() / "empty.txt") << "old contents";
    const Outcome empty = Run({"get", "EMPTY.TXT", "-o", "empty.txt"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "EMPTY.TXT -> empty.txt (0 bytes)\n");
    EXPECT_EQ(ReadFile(work() / "empty.txt"), "");

    // Without a terminal and without --progress: no bar.
    const Outcome quiet = Run({"get", "README.TXT", "-o", "copy.txt"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadFile(work() / "copy.txt"), "Sample storage.\n");
}

TEST_F(VxcamCli, ResumeFetchesOnlyTheMissingPart) {
    const size_t half = kBigSize / 2;
    const std::string whole = Pattern(kBigSize);
    std::ofstream(work() / "part.bin", std::ios::binary) << whole.substr(0, half);

    const Outcome resumed = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, "DCIM/BIG.BIN -> part.bin (" + std::to_string(kBigSize) + " bytes, " +
                               std::to_string(kBigSize - half) + " fetched)\n");
    EXPECT_EQ(ReadFile(work() / "part.bin"), whole);

    // The chunks began at the partial file's end, and together they carried the rest.
    const auto chunks = Requests("0x901B");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(Hex(chunks.front()[2]), half);
    uint64_t asked = 0;
    for (const auto& chunk : chunks) {
        EXPECT_GE(Hex(chunk[2]), half);
        EXPECT_LE(Hex(chunk[3]), kChunk);
        asked += Hex(chunk[3]);
    }
    EXPECT_EQ(asked, kBigSize - half);
    EXPECT_EQ(Hex(chunks.back()[4]), 3u);  // the last chunk

    // A complete file needs nothing more; a longer one is refused.
    const Outcome again = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "part.bin is complete (" + std::to_string(kBigSize) + " bytes)\n");
    EXPECT_EQ(Requests("0x901B").size(), chunks.size());
    std::ofstream(work() / "part.bin", std::ios::app | std::ios::binary) << "x";
    const Outcome longer = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    EXPECT_EQ(longer.status, 1);
    EXPECT_NE(longer.err.find("more than the"), std::string::npos) << longer.err;
}

TEST_F(VxcamCli, PutUploadsTheFileIntoAFolder) {
    const std::string contents = Pattern(3 * kChunk + 17);
    std::ofstream(work() / "upload.jpg", std::ios::binary) << contents;
    const Outcome put = Run({"put", "upload.jpg", "DCIM", "--progress"});
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.err.find("] 100%  192.0 KiB/192.0 KiB  "), std::string::npos) << put.err;
    EXPECT_NE(put.out.find("upload.jpg -> DCIM/upload.jpg (handle "), std::string::npos) << put.out;
    EXPECT_EQ(ReadFile(storage() / "DCIM" / "upload.jpg"), contents);
    const JsonValue listed = Json({"ls", "DCIM/upload.jpg", "--json"});
    ASSERT_EQ(listed.items.size(), 1u);
    EXPECT_EQ(listed[0]["formatName"].text, "EXIF/JPEG");

    // Into the root by default; a name that exists is refused by the camera.
    std::ofstream(work() / "note.txt") << "note";
    EXPECT_EQ(Run({"put", "note.txt"}).status, 0);
    EXPECT_EQ(ReadFile(storage() / "note.txt"), "note");
    const Outcome twice = Run({"put", "note.txt"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("result 0x200F (AccessDenied)"), std::string::npos) << twice.err;
}

TEST_F(VxcamCli, ProtectGuardsAnObjectThatRmDeletes) {
    Write("DCIM/KEEP.TXT", "keep");
    const Outcome on = Run({"protect", "DCIM/KEEP.TXT", "on"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "DCIM/KEEP.TXT: read-only\n");
    EXPECT_EQ(Json({"ls", "DCIM/KEEP.TXT", "--json"})[0]["protected"].boolean, true);

    const Outcome refused = Run({"rm", "DCIM/KEEP.TXT"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "vxcam: cannot delete DCIM/KEEP.TXT: result 0x200D (ObjectWriteProtected)\n");
    EXPECT_TRUE(fs::exists(storage() / "DCIM" / "KEEP.TXT"));

    EXPECT_EQ(Run({"protect", "DCIM/KEEP.TXT", "off"}).out, "DCIM/KEEP.TXT: writable\n");
    const Outcome removed = Run({"rm", "DCIM/KEEP.TXT"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "deleted DCIM/KEEP.TXT\n");
    EXPECT_FALSE(fs::exists(storage() / "DCIM" / "KEEP.TXT"));
}

TEST_F(VxcamCli, CaptureShowsTheNewObject) {
    const Outcome captured = Run({"capture"});
    ASSERT_EQ(captured.status, 0) << captured.err;
    EXPECT_NE(captured.out.find(" BMP                  921654  "), std::string::npos)
        << captured.out;
    EXPECT_NE(captured.out.find(" CAPT0001.BMP\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(storage() / "CAPT0001.BMP"));
}

TEST_F(VxcamCli, PropertiesAreListedReadAndSet) {
    Configure(
        "property = 0x5007 u16 3\nproperty-range = 0x5007 0 10 1\n"
        "property-settable = 0x5007 yes\n"
        "property = 0x5004 str Auto\nproperty-enum = 0x5004 Auto Manual Off\n"
        "property-settable = 0x5004 yes\n");
    const Outcome props = Run({"props"});
    ASSERT_EQ(props.status, 0) << props.err;
    EXPECT_NE(props.out.find("0x5007  FNumber                     UINT16   settable   3      "
                             "               range 0..10 step 1\n"),
              std::string::npos)
        << props.out;
    EXPECT_NE(props.out.find("\"Auto\"                one of \"Auto\", \"Manual\", \"Off\"\n"),
              std::string::npos)
        << props.out;
    const JsonValue json = Json({"props", "--json"});
    bool seen = false;
    for (const JsonValue& property : json.items) {
        if (property["code"].text == "20487") {
            seen = true;
            EXPECT_EQ(property["typeName"].text, "UINT16");
            EXPECT_EQ(property["value"].text, "3");
            EXPECT_EQ(property["maximum"].text, "10");
            EXPECT_TRUE(property["settable"].boolean);
        }
    }
    EXPECT_TRUE(seen);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // stdout, or the part of stderr that must appear
    };
    const Case cases[] = {
        {{"prop", "set", "0x5007", "7"}, 0, "0x5007 FNumber = 7\n"},
        {{"prop", "set", "0x5004", "Manual"}, 0, "0x5004 CompressionSetting = \"Manual\"\n"},
        {{"prop", "set", "0x5007", "11"}, 1, "result 0x201C (InvalidDevicePropValue)"},
        {{"prop", "set", "0xD02E", "5"}, 1, "result 0x200F (AccessDenied)"},
        {{"prop", "set", "0x5007", "70000"}, 2, "'70000' is no UINT16 value"},
        {{"prop", "set", "0x5007", "-1"}, 2, "'-1' is no UINT16 value"},
        {{"prop", "get", "0x5100"}, 1, "result 0x200A (DevicePropNotSupported)"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[2] << " " << outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(outcome.out, c.out);
        } else {
            EXPECT_NE(outcome.err.find(c.out), std::string::npos) << outcome.err;
        }
    }
    const Outcome value = Run({"prop", "get", "0x5007"});
    EXPECT_EQ(
        value.out,
        "0x5007 FNumber\n  type:            UINT16\n  access:          settable\n"
        "  value:           7\n  factory default: 3\n  form:            range 0..10 step 1\n");
}

TEST_F(VxcamCli, RawSendsAnOperationAndShowsTheResponse) {
    const Outcome ids = Run({"raw", "0x1004", "--in", "64"});
    ASSERT_EQ(ids.status, 0) << ids.err;
    EXPECT_EQ(ids.out,
              "response 0x2001 OK\n"
              "parameters 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000\n"
              "data 8 bytes\n"
              "00000000  01 00 00 00 01 00 01 00\n");
    const Outcome count = Run({"raw", "0x1006", "0x00010001", "0", "0"});
    EXPECT_EQ(count.out.substr(0, 30), "response 0x2001 OK\nparameters ");
    EXPECT_EQ(count.out.find("0x0000000", 30), 30u);  // a count of objects
    const Outcome saved = Run({"raw", "0x1004", "--in", "64", "--out", "ids.bin"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(ReadFile(work() / "ids.bin"), std::string("\1\0\0\0\1\0\1\0", 8));
    const Outcome refused = Run({"raw", "0x9999", "1", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "vxcam: 0x9999 vendor operation failed: result 0x2005 (OperationNotSupported)\n");
}

TEST_F(VxcamCli, VendorCallsTheMethodOfTheCode) {
    Configure(
        "[vendor]\ncode = 0x9A03\nparams = 7 8\n"
        "[vendor]\ncode = 0x9A0A\ndata = 01 02 03 04\n"
        "[vendor]\ncode = 0x900F\ndata-size = 20\n"
        "[vendor]\ncode = 0x9A09\n"
        "[vendor]\ncode = 0x9006\nparams = 42\n"
        "[vendor]\ncode = 0x9A05\nresult = 0x2019\n");
    std::ofstream(work() / "block.bin", std::ios::binary) << "abc";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;  // stdout, or the part of stderr that must appear
    };
    const Case cases[] = {
        // Values in, an out-value back.
        {{"vendor", "0x9A03", "5"}, 0, "0x9A03 done\nout1 0x00000007\n"},
        // A block in of the size asked for.
        {{"vendor", "0x9A0A", "--in", "6"},
         0,
         "0x9A0A done\ndata 6 bytes\n00000000  01 02 03 04 00 00\n"},
        // A stream in.
        {{"vendor", "0x900F"},
         0,
         "0x900F done\ndata 20 bytes\n00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e "
         "0f\n00000010  10 11 12 13\n"},
        {{"vendor", "0x9A09", "--data", "block.bin"}, 0, "0x9A09 done\n"},
        {{"vendor", "0x9006", "--text", "hello"}, 0, "0x9006 done\nout1 0x0000002A\n"},
        {{"vendor", "0x9A05", "1", "2", "3"}, 1, "0x9A05 failed: result 0x2019 (DeviceBusy)"},
        {{"vendor", "0x9A05", "1"}, 2, "0x9A05 takes 3 values"},
        {{"vendor", "0x9A0A"}, 2, "0x9A0A needs --in N"},
        {{"vendor", "0x9A09"}, 2, "0x9A09 needs --data FILE"},
        {{"vendor", "0x9003", "--text", "x"}, 2, "0x9003 takes no --text"},
        {{"vendor", "0x9D06"}, 2, "no vendor method for 0x9D06"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[1] << " " << outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(outcome.out, c.output);
        } else {
            EXPECT_NE(outcome.err.find(c.output), std::string::npos) << outcome.err;
        }
    }
    // What the block out and the text sent.
    const auto blocks = Requests("0x9A09");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0][1], "0x00000003");
    EXPECT_EQ(blocks[0].back(), "616263");
    const auto texts = Requests("0x9006");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].back(), "68656C6C6F00");
}

TEST_F(VxcamCli, PushAndPullMoveWholeFiles) {
    const std::string pushed = Pattern(5 * 16384 + 99);
    std::ofstream(work() / "camera-file.bin", std::ios::binary) << pushed;
    fs::create_directories(work() / "pulled");
    Configure(
        "push-file = camera-file.bin\npush-chunk = 16384\npull-folder = pulled\n"
        "pull-chunk = 32768\n");

    const Outcome push = Run({"push", "-o", "got.bin", "--progress"});
    ASSERT_EQ(push.status, 0) << push.err;
    EXPECT_EQ(push.out, "camera -> got.bin (" + std::to_string(pushed.size()) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "got.bin"), pushed);
    EXPECT_NE(push.err.find("\rgot.bin [" + std::string(40, '#') + "] 100%\n"), std::string::npos)
        << push.err;

    const std::string sent = Pattern(3 * 32768 + 5).substr(7);
    std::ofstream(work() / "send.bin", std::ios::binary) << sent;
    const Outcome pull = Run({"pull", "send.bin", "KEPT.BIN"});
    ASSERT_EQ(pull.status, 0) << pull.err;
    EXPECT_EQ(pull.out,
              "send.bin -> camera as KEPT.BIN (" + std::to_string(sent.size()) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "pulled" / "KEPT.BIN"), sent);

    // A name the camera cannot keep, and a file that is not there.
    const Outcome refused = Run({"pull", "send.bin", "../x"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("result 0x201D (InvalidParameter)"), std::string::npos)
        << refused.err;
    EXPECT_EQ(Run({"pull", "nothing.bin", "X"}).status, 2);
}

TEST_F(VxcamCli, BadInputGetsAUsageMessage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"get", "999"}, 2, "no object with handle 999; see 'vxcam ls'"},
        {{"get", "NOPE/X.JPG"}, 2, "no object 'NOPE/X.JPG' on the camera"},
        {{"get", "DCIM"}, 2, "'DCIM/' is a folder"},
        {{"get"}, 2, "get takes one HANDLE or PATH"},
        {{"get", "README.TXT", "-o"}, 2, "-o needs a file name"},
        {{"ls", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"rm", "0x"}, 2, "no object '0x' on the camera"},
        {{"protect", "README.TXT", "maybe"}, 2, "'on' or 'off'"},
        {{"put", "missing.file"}, 2, "cannot read the file 'missing.file'"},
        {{"put", "camera.cfg", "README.TXT"}, 2, "'README.TXT' is not a folder"},
        {{"prop", "get", "0x12345"}, 2, "a 16-bit number"},
        {{"raw", "0xZZ"}, 2, "'0xZZ' is not a number"},
        {{"raw", "0x1001", "1", "2", "3", "4", "5", "6"}, 2, "at most five parameters"},
        {{"raw", "0x1004", "--out", "x.bin"}, 2, "--out needs --in N"},
        {{"--camera", "7", "info"}, 2, "no camera '7'; see 'vxcam list'"},
        {{"get", "README.TXT", "--json"}, 2, "get has no --json output"},
        {{"info", "extra"}, 2, "info takes no arguments"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[0] << " " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
    // A camera picked by model works the same as the default.
    EXPECT_EQ(Run({"--camera", "VX-100", "ls"}).out, Run({"ls"}).out);
}

TEST_F(VxcamCli, ACameraThatRefusesIsReportedWithItsResult) {
    Configure("open-result = 0x2019\n");
    const Outcome outcome = Run({"info"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "vxcam: cannot open a session on VX-100: result 0x2019 (DeviceBusy)\n");
    EXPECT_EQ(outcome.out, "");
}

TEST_F(VxcamCli, ALibraryWithoutItsModelDataSaysWhichFileItLookedFor) {
    // vxcam and the library alone in a folder (vxcam finds the library beside itself); then with
    // a model-data library that lacks one of its exports.
    const fs::path alone = work() / "alone";
    fs::create_directories(alone);
    fs::copy_file(VXCAM_PATH, alone / "vxcam");
    fs::copy_file(ZV_LIBRARY_FILE, alone / "libzivodizu.so.1");
    const std::string library = (alone / "libzivodizu.so.1").string();
    const std::string modelData = (alone / "lmCamDat.so").string();
    const std::string failed =
        "vxcam: cannot initialise the library: result 10 (the model-data library lmCamDat or "
        "one of its exports is missing)\nvxcam: the library " +
        library + " loads its model-data library from its own folder: " + modelData + ", which ";

    Outcome outcome = Run({"list"}, (alone / "vxcam").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failed + "does not exist\n");

    fs::copy_file(ZV_MISSING_EXPORT_FILE, modelData);
    outcome = Run({"models"}, (alone / "vxcam").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failed + "lacks the export VXGetDevicePropValue\n");
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
}  // namespace vxcam
