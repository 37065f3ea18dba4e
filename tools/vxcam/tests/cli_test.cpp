// vxcam as a user runs it, against the camera server that the library starts: each command's
// output and its errors. Every test has its own storage folder, configuration and runtime
// directory, so that tests never meet each other's servers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tests/fixtures/full_file_system.h"
#include "../../../tests/fixtures/temp_folder.h"
#include "json_reader.h"

namespace vxcam {
namespace {

namespace fs = std::filesystem;
using test::JsonReader;
using test::JsonValue;

// What one run left behind. status is the exit code of the shell that ran the command, which is
// that of its last command, and -1 if the shell did not end by exiting.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word that the shell takes literally, so wildcards, blanks and $ reach the
// program unexpanded. A single quote cannot stand inside single quotes: it closes the string, adds
// an escaped quote and opens a new one, so it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A file that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters the tests also ask fs::exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes that differ from position to position, so that a misplaced chunk shows.
std::string Pattern(size_t size) {
    // A linear congruential generator with a fixed seed, so equal sizes give equal bytes and a
    // shorter pattern is a prefix of a longer one; the resume tests rely on that. The byte comes
    // from bits 16 to 23 because the lowest bits of such a generator repeat after very few steps.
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
// 656594 bytes: ten full chunks and a last one of 1234 bytes, so the short final transfer is
// covered as well.
constexpr size_t kBigSize = 10 * kChunk + 1234;

// Gives each test a folder that serves as storage, configuration, runtime and state directory, and
// runs vxcam there through a shell. The settings reach vxcam and the server it starts through
// environment variables, which the child processes inherit. A test usually calls Configure or
// Write first, then Run, then compares output, files and the request log.
class VxcamCli : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(storage());
        fs::create_directories(storage() / "DCIM");
        Write("DCIM/BIG.BIN", Pattern(kBigSize));
        Write("README.TXT", "Sample storage.\n");
        Configure("");
        // These variables belong to the whole test process and stay set after a test; the next
        // SetUp overwrites them. A test that points one elsewhere affects every run after it until
        // the variable is set again.
        setenv("ZIVODIZU_SERVER_CONFIG", config().c_str(), 1);
        setenv("ZIVODIZU_RUNTIME_DIR", runtime().c_str(), 1);
        setenv("XDG_STATE_HOME", state().c_str(), 1);
    }

    // The server that vxcam's library started ends once idle and takes its named objects with
    // it; the folder goes only after that, so that nothing of the test is left behind.
    void TearDown() override {
        // The configuration lets the server end after 150 ms without work, so the loop normally
        // finishes long before the ten seconds, which bound the wait for a server that hangs. The
        // steady clock keeps a change of the system time from shortening or stretching that limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!RuntimeEmpty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(RuntimeEmpty()) << "the server did not end";
    }

    [[nodiscard]] bool RuntimeEmpty() const {
        // A missing folder counts as empty, as in a test that never started a server. If the
        // folder vanishes between the two calls, is_empty reports an error and returns false, and
        // the next poll finds it gone. The error code keeps either case from throwing.
        std::error_code error;
        return !fs::exists(runtime(), error) || fs::is_empty(runtime(), error);
    }
    // SetUp does not create this folder, only names it in the environment; the one test that needs
    // it beforehand makes it itself.
    [[nodiscard]] fs::path runtime() const { return folder_.path() / "runtime"; }
    [[nodiscard]] fs::path state() const { return folder_.path() / "state"; }
    // Lies under the folder given as XDG_STATE_HOME, not under the runtime folder, so it does not
    // keep RuntimeEmpty from becoming true.
    [[nodiscard]] fs::path serverLog() const { return state() / "zivodizu" / "server.log"; }

    [[nodiscard]] fs::path storage() const { return folder_.path() / "storage"; }
    [[nodiscard]] fs::path config() const { return folder_.path() / "camera.cfg"; }
    // The top of the test's folder is also the working directory of each run, so relative names in
    // arguments and in shell scripts mean files here. stdout.txt and stderr.txt are taken by the
    // runs themselves.
    [[nodiscard]] fs::path work() const { return folder_.path(); }
    [[nodiscard]] fs::path log() const { return folder_.path() / "requests.log"; }

    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // vxcam can look at it. The folder in name must already exist: opening a file in a missing one
    // fails without a word here.
    void Write(const std::string& name, const std::string& contents) const {
        std::ofstream(storage() / name, std::ios::binary) << contents;
    }

    // The camera's section gets the extra keys after its storage.
    void Configure(const std::string& keys) const {
        // Replaces the whole file, so keys from an earlier call are gone. Since the keys come
        // last, they either continue the [camera] section or open sections of their own, such as
        // [vendor]. The property 0xD02E gets the value of kChunk, which ties the transfer size the
        // camera announces to the sizes the tests calculate with.
        std::ofstream(config()) << "[server]\nidle-exit-ms = 150\n\n[camera]\nmodel = VX-100\n"
                                   "port = usb\\VX100-0001\nstorage = storage\n"
                                   "property = 0xD02E u32 "
                                << kChunk << "\nrequest-log = requests.log\n"
                                << keys;
    }

    // Runs vxcam (or the copy of it that program names) with the arguments in the test's folder.
    [[nodiscard]] Outcome Run(const std::vector<std::string>& arguments,
                              const std::string& program = VXCAM_PATH) const {
        // Every run writes the same two files, so an Outcome copies their text before the next run
        // replaces it. Two runs must not overlap within one test.
        const fs::path out = work() / "stdout.txt";
        const fs::path err = work() / "stderr.txt";
        std::string command = "cd " + Quote(work().string()) + " && " + Quote(program);
        for (const std::string& argument : arguments) {
            command += " " + Quote(argument);
        }
        // With both outputs in files and the input at /dev/null, vxcam sees no terminal: the
        // progress bar has to be asked for with --progress, and a question gets end of file for an
        // answer.
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        Outcome outcome;
        // A program killed by a signal usually shows as 128 plus the signal number, because the
        // shell turns it into an exit code of its own.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    // Runs vxcam in the background while script (shell commands in the test's folder, $pid the
    // vxcam process) runs; then waits for it.
    [[nodiscard]] Outcome RunWhile(const std::vector<std::string>& arguments,
                                   const std::string& script) const {
        const fs::path out = work() / "stdout.txt";
        const fs::path err = work() / "stderr.txt";
        // The braces make the cd apply to both vxcam and the script, and keep the & from sending
        // the cd to the background as well. Because wait $pid comes last, the shell's exit code is
        // that of vxcam and not that of the script.
        std::string command = "cd " + Quote(work().string()) + " && { " + Quote(VXCAM_PATH);
        for (const std::string& argument : arguments) {
            command += " " + Quote(argument);
        }
        // A shell without job control starts background commands with SIGINT ignored. A script
        // that sends kill -INT therefore has an effect only because vxcam installs a handler of
        // its own. The script must end by itself, since wait comes after it.
        command += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) +
                   " </dev/null & pid=$!; " + script + "; wait $pid; }";
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = ReadFile(out);
        outcome.err = ReadFile(err);
        return outcome;
    }

    // Puts a file into the camera's storage whole, as a camera that writes a picture would.
    void Arrive(const std::string& name, const std::string& contents) const {
        const fs::path staged = work() / ("staged-" + name);
        std::ofstream(staged, std::ios::binary) << contents;
        fs::rename(staged, storage() / name);
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
    // function that returns one. After a failure the caller still gets a JsonValue, and its own
    // checks fail in turn. Numbers are compared through their text, in decimal.
    [[nodiscard]] JsonValue Json(const std::vector<std::string>& arguments) const {
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        JsonValue value;
        EXPECT_TRUE(JsonReader::Parse(outcome.out, value)) << outcome.out;
        return value;
    }

    // The request log's lines for one operation code ("0x901B").
    [[nodiscard]] std::vector<std::vector<std::string>> Requests(const std::string& code) const {
        // Splits each log line at blanks; field 0 is the operation code, compared as text, so it
        // must be written exactly as in the log. The log keeps growing over the runs of one test,
        // which is why tests compare counts before and after. If no log exists yet, the result is
        // empty.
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
    // gtest destroys the fixture, and this member with it, after TearDown has returned; by then
    // the server has had its time to end.
    zv::test::TempFolder folder_;
};

// Base 16 accepts the log's 0x prefix. Text that does not begin with a hex number makes stoul
// throw, which fails the test.
uint32_t Hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

TEST_F(VxcamCli, InfoShowsTheDecodedDeviceInfo) {
    const Outcome info = Run({"info"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Manufacturer:      Velmora\nModel:             VX-100\n"),
              std::string::npos)
        << info.out;
    // The newlines on both sides pin the match to a whole line, so a longer name that merely
    // starts the same way would not do.
    EXPECT_NE(info.out.find("\n  0x1001 GetDeviceInfo\n"), std::string::npos);
    EXPECT_NE(info.out.find("\n  0x4002 ObjectAdded\n"), std::string::npos);
    EXPECT_NE(info.out.find("\n  0xD02E MaxIncomingDataSize\n"), std::string::npos);

    const JsonValue json = Json({"info", "--json"});
    EXPECT_EQ(json["model"].text, "VX-100");
    EXPECT_EQ(json["manufacturer"].text, "Velmora");
    ASSERT_FALSE(json["operations"].items.empty());
    // JSON carries codes as plain decimal numbers, 4097 for 0x1001, while the readable output
    // shows them in hex.
    EXPECT_EQ(json["operations"][0]["code"].text, "4097");
    EXPECT_EQ(json["operations"][0]["name"].text, "GetDeviceInfo");
    EXPECT_EQ(json["events"].kind, JsonValue::Kind::kArray);
}

TEST_F(VxcamCli, ListsCamerasStoragesAndObjects) {
    const JsonValue cameras = Json({"list", "--json"});
    ASSERT_EQ(cameras.items.size(), 1u);
    EXPECT_EQ(cameras[0]["model"].text, "VX-100");
    // The JSON text holds the backslash escaped; the reader undoes that, so this compares the port
    // as the configuration spells it.
    EXPECT_EQ(cameras[0]["port"].text, "usb\\VX100-0001");

    const Outcome storages = Run({"storages"});
    ASSERT_EQ(storages.status, 0) << storages.err;
    EXPECT_NE(storages.out.find("\n0x00010001  read-write "), std::string::npos) << storages.out;
    const JsonValue storageJson = Json({"storages", "--json"});
    ASSERT_EQ(storageJson.items.size(), 1u);
    // 65537 is the 0x00010001 of the table above.
    EXPECT_EQ(storageJson[0]["id"].text, "65537");
    EXPECT_EQ(storageJson[0]["description"].text, "storage");
    EXPECT_FALSE(storageJson[0]["readOnly"].boolean);

    // The root only, then everything with the folders' paths.
    const Outcome root = Run({"ls"});
    ASSERT_EQ(root.status, 0) << root.err;
    EXPECT_NE(root.out.find(" DCIM/\n"), std::string::npos) << root.out;
    // BIG.BIN lies one level down in DCIM, so its absence shows that a plain ls stays in the root.
    EXPECT_EQ(root.out.find("BIG.BIN"), std::string::npos) << root.out;
    const Outcome all = Run({"ls", "-R"});
    EXPECT_NE(all.out.find("  Undefined            " + std::to_string(kBigSize) + "  "),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("  -           DCIM/BIG.BIN\n"), std::string::npos) << all.out;

    const JsonValue objects = Json({"ls", "DCIM", "--json"});
    // Checked with ASSERT because the lines below index the first item, and its handle becomes the
    // argument of the next run.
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
    // The result line goes to standard output and the bar to standard error, so the exact
    // comparison here would fail if any part of the bar leaked into it.
    EXPECT_EQ(got.out, "DCIM/BIG.BIN -> BIG.BIN (" + std::to_string(kBigSize) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "BIG.BIN"), Pattern(kBigSize));
    // One redraw per chunk, ending complete.
    EXPECT_NE(got.err.find("\rBIG.BIN [" + std::string(40, '#') + "] 100%  641.2 KiB/641.2 KiB"),
              std::string::npos)
        << got.err;
    EXPECT_NE(got.err.find("/s  done"), std::string::npos);
    // After five chunks 327680 bytes have arrived, 320.0 KiB. That is 49.9 percent of the object,
    // and 49 shows that the percentage is cut and not rounded up.
    EXPECT_NE(got.err.find("]  49%  320.0 KiB/641.2 KiB  "), std::string::npos);
    // Ten full chunks and the short one make eleven; more redraws are allowed, fewer are not.
    EXPECT_GE(std::count(got.err.begin(), got.err.end(), '\r'), 11);
    // The closing line feed leaves the cursor on a new line, so that whatever is printed next does
    // not run into the bar.
    EXPECT_EQ(got.err.back(), '\n');

    // An empty object makes an empty file.
    Write("EMPTY.TXT", "");
    // The target holds 12 bytes and the object none. The sizes differ, so the download must fail
    // without touching the old contents until --overwrite is given.
    std::ofstream(work() / "empty.txt") << "old contents";
    const Outcome refused = Run({"get", "EMPTY.TXT", "-o", "empty.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("empty.txt exists with another size; --overwrite replaces it"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadFile(work() / "empty.txt"), "old contents");
    const Outcome empty = Run({"get", "EMPTY.TXT", "-o", "empty.txt", "--overwrite"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "EMPTY.TXT -> empty.txt (0 bytes)\n");
    EXPECT_EQ(ReadFile(work() / "empty.txt"), "");

    // Without a terminal and without --progress: no bar.
    const Outcome quiet = Run({"get", "README.TXT", "-o", "copy.txt"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // An empty standard error also shows that a successful download prints no warnings.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadFile(work() / "copy.txt"), "Sample storage.\n");
}

TEST_F(VxcamCli, ResumeFetchesOnlyTheMissingPart) {
    // Half is 328297 bytes, five chunks and 617 bytes, so the partial file does not end on a chunk
    // boundary and the resumed download has to start at an odd offset.
    const size_t half = kBigSize / 2;
    const std::string whole = Pattern(kBigSize);
    std::ofstream(work() / "part.bin", std::ios::binary) << whole.substr(0, half);

    const Outcome resumed = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The count of fetched bytes leaves out the part that was read again for the comparison: it is
    // the 328297 missing bytes alone.
    EXPECT_EQ(resumed.out, "DCIM/BIG.BIN -> part.bin (" + std::to_string(kBigSize) + " bytes, " +
                               std::to_string(kBigSize - half) + " fetched)\n");
    EXPECT_EQ(ReadFile(work() / "part.bin"), whole);

    // The last 64 KiB of the partial file were read again and compared; then the chunks began
    // at its end, and together they carried the rest.
    auto chunks = Requests("0x901B");
    // In these lines field 2 is the offset and field 3 the number of bytes asked for. At least two
    // are needed, because the first is taken off below and front and back are used on the rest.
    ASSERT_GE(chunks.size(), 2u);
    // 328297 - 65536 = 262761, the start of the tail that is compared.
    EXPECT_EQ(Hex(chunks.front()[2]), half - kChunk);
    EXPECT_EQ(Hex(chunks.front()[3]), kChunk);
    // Takes the comparison read out of the list, so that the sums below cover just the newly
    // fetched part.
    chunks.erase(chunks.begin());
    EXPECT_EQ(Hex(chunks.front()[2]), half);
    uint64_t asked = 0;
    for (const auto& chunk : chunks) {
        EXPECT_GE(Hex(chunk[2]), half);
        EXPECT_LE(Hex(chunk[3]), kChunk);
        asked += Hex(chunk[3]);
    }
    // The sum catches both a gap and a range asked for twice. With the limit of 65536 per request,
    // the 328297 bytes take at least six requests.
    EXPECT_EQ(asked, kBigSize - half);
    EXPECT_EQ(Hex(chunks.back()[4]), 3u);  // the last chunk

    // A complete file needs nothing more than the check of its end; a longer one is refused.
    const Outcome again = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "part.bin is complete (" + std::to_string(kBigSize) + " bytes)\n");
    // chunks lost its first entry above, so the first run made chunks.size() + 1 requests; the one
    // read that checks the end of the complete file makes it + 2.
    EXPECT_EQ(Requests("0x901B").size(), chunks.size() + 2);
    // One byte more than the object has. Such a file cannot be a beginning of it, so it must be
    // refused and not cut down.
    std::ofstream(work() / "part.bin", std::ios::app | std::ios::binary) << "x";
    const Outcome longer = Run({"get", "DCIM/BIG.BIN", "-o", "part.bin", "--resume"});
    EXPECT_EQ(longer.status, 1);
    EXPECT_NE(longer.err.find("more than the"), std::string::npos) << longer.err;
}

TEST_F(VxcamCli, PutUploadsTheFileIntoAFolder) {
    // 196625 bytes, three full chunks and 17 bytes over. The bar shows 192.0 KiB because the 17
    // bytes vanish in the rounding.
    const std::string contents = Pattern(3 * kChunk + 17);
    std::ofstream(work() / "upload.jpg", std::ios::binary) << contents;
    const Outcome put = Run({"put", "upload.jpg", "DCIM", "--progress"});
    ASSERT_EQ(put.status, 0) << put.err;
    EXPECT_NE(put.err.find("] 100%  192.0 KiB/192.0 KiB  "), std::string::npos) << put.err;
    // The match stops before the number, since the camera assigns the handle and the test cannot
    // know it.
    EXPECT_NE(put.out.find("upload.jpg -> DCIM/upload.jpg (handle "), std::string::npos) << put.out;
    EXPECT_EQ(ReadFile(storage() / "DCIM" / "upload.jpg"), contents);
    const JsonValue listed = Json({"ls", "DCIM/upload.jpg", "--json"});
    ASSERT_EQ(listed.items.size(), 1u);
    // The format shows up as EXIF/JPEG although the contents are just a pattern, so it follows
    // from the .jpg ending and not from the data.
    EXPECT_EQ(listed[0]["formatName"].text, "EXIF/JPEG");

    // Into the root by default; a name that exists is refused by the camera.
    std::ofstream(work() / "note.txt") << "note";
    EXPECT_EQ(Run({"put", "note.txt"}).status, 0);
    EXPECT_EQ(ReadFile(storage() / "note.txt"), "note");
    // The same command again: the camera's refusal arrives as a result code, so the exit status is
    // 1 and not the 2 of a wrong command line.
    const Outcome twice = Run({"put", "note.txt"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("result 0x200F (AccessDenied)"), std::string::npos) << twice.err;
}

TEST_F(VxcamCli, ProtectGuardsAnObjectThatRmDeletes) {
    Write("DCIM/KEEP.TXT", "keep");
    const Outcome on = Run({"protect", "DCIM/KEEP.TXT", "on"});
    ASSERT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "DCIM/KEEP.TXT: read-only\n");
    // Asks the camera again in a run of its own, so this shows the object's state and not merely
    // the message printed by protect.
    EXPECT_EQ(Json({"ls", "DCIM/KEEP.TXT", "--json"})[0]["protected"].boolean, true);

    // The camera refuses, not vxcam: the result code in the message is its answer, and the file
    // must still be there afterwards.
    const Outcome refused = Run({"rm", "DCIM/KEEP.TXT"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "vxcam: cannot delete DCIM/KEEP.TXT: result 0x200D (ObjectWriteProtected)\n");
    EXPECT_TRUE(fs::exists(storage() / "DCIM" / "KEEP.TXT"));

    EXPECT_EQ(Run({"protect", "DCIM/KEEP.TXT", "off"}).out, "DCIM/KEEP.TXT: writable\n");
    // A single named object is deleted without a question; the input is empty, so a question would
    // have been answered with no.
    const Outcome removed = Run({"rm", "DCIM/KEEP.TXT"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "deleted DCIM/KEEP.TXT\n");
    EXPECT_FALSE(fs::exists(storage() / "DCIM" / "KEEP.TXT"));
}

TEST_F(VxcamCli, CaptureShowsTheNewObject) {
    const Outcome captured = Run({"capture"});
    ASSERT_EQ(captured.status, 0) << captured.err;
    // The first column is left out of the match, as the handle is the camera's choice.
    EXPECT_NE(captured.out.find(" BMP                  921654  "), std::string::npos)
        << captured.out;
    EXPECT_NE(captured.out.find(" CAPT0001.BMP\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(storage() / "CAPT0001.BMP"));
}

TEST_F(VxcamCli, PropertiesAreListedReadAndSet) {
    // Three kinds of settable property: a number with a range, a string with a list of values and
    // a number without any limits. 0xD02E comes from the basic configuration and is not marked
    // settable, which one of the cases below needs.
    Configure(
        "property = 0x5007 u16 3\nproperty-range = 0x5007 0 10 1\n"
        "property-settable = 0x5007 yes\n"
        "property = 0x5004 str Auto\nproperty-enum = 0x5004 Auto Manual Off\n"
        "property-settable = 0x5004 yes\n"
        "property = 0x500D u32 80\nproperty-settable = 0x500D yes\n");
    const Outcome props = Run({"props"});
    ASSERT_EQ(props.status, 0) << props.err;
    // The run of blanks is part of the expected text, so a change of a column's width has to be
    // made here as well.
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
        // 20487 is 0x5007.
        if (property["code"].text == "20487") {
            seen = true;
            EXPECT_EQ(property["typeName"].text, "UINT16");
            EXPECT_EQ(property["value"].text, "3");
            EXPECT_EQ(property["maximum"].text, "10");
            EXPECT_TRUE(property["settable"].boolean);
        }
    }
    // Without this, a list that lacked the property would pass, because the checks inside the loop
    // would simply not run.
    EXPECT_TRUE(seen);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;  // stdout, or the part of stderr that must appear
    };
    // Exit status 2 means that vxcam itself could not turn the text into a value of the property's
    // type; 1 means that the camera refused a well-formed request, such as 11 outside 0..10. Names
    // match in any case. An exposure time in seconds is converted to units of a tenth of a
    // millisecond: 1/250 s is 4 ms and becomes 40, and 0.5 s becomes 5000.
    const Case cases[] = {
        {{"prop", "set", "0x5007", "5"}, 0, "0x5007 FNumber = 5\n"},
        {{"prop", "set", "fnumber", "7"}, 0, "0x5007 FNumber = 7\n"},
        {{"prop", "set", "ExposureTime", "1/250"}, 0, "0x500D ExposureTime = 40\n"},
        {{"prop", "set", "ExposureTime", "0.5"}, 0, "0x500D ExposureTime = 5000\n"},
        {{"prop", "set", "ExposureTime", "1/0"}, 2, "'1/0' is no UINT32 value"},
        {{"prop", "set", "0x5004", "Manual"}, 0, "0x5004 CompressionSetting = \"Manual\"\n"},
        {{"prop", "set", "0x5007", "11"}, 1, "result 0x201C (InvalidDevicePropValue)"},
        {{"prop", "set", "0xD02E", "5"}, 1, "result 0x200F (AccessDenied)"},
        {{"prop", "set", "0x5007", "70000"}, 2, "'70000' is no UINT16 value"},
        {{"prop", "set", "0x5007", "-1"}, 2, "'-1' is no UINT16 value"},
        {{"prop", "get", "0x5100"}, 1, "result 0x200A (DevicePropNotSupported)"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        // Each case must have at least three arguments, because the third one labels a failure.
        EXPECT_EQ(outcome.status, c.status) << c.arguments[2] << " " << outcome.err;
        if (c.status == 0) {
            EXPECT_EQ(outcome.out, c.out);
        } else {
            EXPECT_NE(outcome.err.find(c.out), std::string::npos) << outcome.err;
        }
    }
    // 7 is the last value the camera accepted, as 11, 70000 and -1 were refused after it. The
    // factory default is still the 3 of the configuration: setting a property does not move it.
    const Outcome value = Run({"prop", "get", "FNumber"});
    EXPECT_EQ(
        value.out,
        "0x5007 FNumber\n  type:            UINT16\n  access:          settable\n"
        "  value:           7\n  factory default: 3\n  form:            range 0..10 step 1\n");
}

TEST_F(VxcamCli, RawSendsAnOperationAndShowsTheResponse) {
    // 64 is the room offered for data, not an amount expected: the camera returns 8 bytes, a
    // 32-bit count of 1 followed by the identifier 0x00010001, both least significant byte first.
    const Outcome ids = Run({"raw", "0x1004", "--in", "64"});
    ASSERT_EQ(ids.status, 0) << ids.err;
    EXPECT_EQ(ids.out,
              "response 0x2001 OK\n"
              "parameters 0x00000000 0x00000000 0x00000000 0x00000000 0x00000000\n"
              "data 8 bytes\n"
              "00000000  01 00 00 00 01 00 01 00\n");
    const Outcome count = Run({"raw", "0x1006", "0x00010001", "0", "0"});
    // The two pieces of text are 30 characters long together, which is where the first parameter
    // begins.
    EXPECT_EQ(count.out.substr(0, 30), "response 0x2001 OK\nparameters ");
    // Finding the text at the very position where the search starts proves that the first
    // parameter begins there. Seven zeros leave one hex digit open, so any count below 16 passes.
    EXPECT_EQ(count.out.find("0x0000000", 30), 30u);  // a count of objects
    const Outcome saved = Run({"raw", "0x1004", "--in", "64", "--out", "ids.bin"});
    EXPECT_EQ(saved.status, 0) << saved.err;
    // The length is given because the bytes contain zeros: built from the literal alone, the
    // string would end after its first byte.
    EXPECT_EQ(ReadFile(work() / "ids.bin"), std::string("\1\0\0\0\1\0\1\0", 8));
    const Outcome refused = Run({"raw", "0x9999", "1", "2"});
    EXPECT_EQ(refused.status, 1);
    // The number is in no list of names, so the message calls it a vendor operation, and the
    // camera's own result follows.
    EXPECT_EQ(refused.err,
              "vxcam: 0x9999 vendor operation failed: result 0x2005 (OperationNotSupported)\n");
}

TEST_F(VxcamCli, VendorCallsTheMethodOfTheCode) {
    // The first [vendor] line ends the [camera] section. Each section sets what the camera answers
    // to one code; the cases below that end with status 2 need no section, as vxcam turns them
    // down itself.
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
    // Two of the answers are shaped on the way: 0x9A0A has 4 bytes configured and 6 are asked for,
    // so the rest is filled with zeros, and 0x9A03 has two parameters configured, of which its
    // method hands back one. The 42 for 0x9006 comes out as 0x2A.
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
    // Exactly one request although the code was used twice: the call without --data was turned
    // down before anything went to the camera.
    ASSERT_EQ(blocks.size(), 1u);
    // The first parameter carries the size of the block, the 3 bytes of abc.
    EXPECT_EQ(blocks[0][1], "0x00000003");
    EXPECT_EQ(blocks[0].back(), "616263");
    const auto texts = Requests("0x9006");
    ASSERT_EQ(texts.size(), 1u);
    // hello in hex, followed by the terminating zero, which is sent along with the text.
    EXPECT_EQ(texts[0].back(), "68656C6C6F00");
}

TEST_F(VxcamCli, PushAndPullMoveWholeFiles) {
    // 82019 bytes, five chunks of the configured push size and a short one of 99 bytes.
    const std::string pushed = Pattern(5 * 16384 + 99);
    std::ofstream(work() / "camera-file.bin", std::ios::binary) << pushed;
    fs::create_directories(work() / "pulled");
    Configure(
        "push-file = camera-file.bin\npush-chunk = 16384\npull-folder = pulled\n"
        "pull-chunk = 32768\n");

    // The two directions are named from the camera's side: push brings a file from the camera to
    // the computer, pull lets the camera take one from it.
    const Outcome push = Run({"push", "-o", "got.bin", "--progress"});
    ASSERT_EQ(push.status, 0) << push.err;
    EXPECT_EQ(push.out, "camera -> got.bin (" + std::to_string(pushed.size()) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "got.bin"), pushed);
    // This bar ends right after the percentage, without the sizes and the speed that get shows.
    EXPECT_NE(push.err.find("\rgot.bin [" + std::string(40, '#') + "] 100%\n"), std::string::npos)
        << push.err;

    // 98302 bytes, two bytes short of three pull chunks, so the last chunk is almost full.
    // Dropping the first 7 bytes shifts the pattern, so that the contents cannot be mistaken for
    // those of the pushed file.
    const std::string sent = Pattern(3 * 32768 + 5).substr(7);
    std::ofstream(work() / "send.bin", std::ios::binary) << sent;
    const Outcome pull = Run({"pull", "send.bin", "KEPT.BIN"});
    ASSERT_EQ(pull.status, 0) << pull.err;
    EXPECT_EQ(pull.out,
              "send.bin -> camera as KEPT.BIN (" + std::to_string(sent.size()) + " bytes)\n");
    EXPECT_EQ(ReadFile(work() / "pulled" / "KEPT.BIN"), sent);

    // A name the camera cannot keep, and a file that is not there.
    const Outcome refused = Run({"pull", "send.bin", "../x"});
    // The camera turns the name down and vxcam passes its result on; the source file itself is
    // fine.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("result 0x201D (InvalidParameter)"), std::string::npos)
        << refused.err;
    const Outcome missing = Run({"pull", "nothing.bin", "X"});
    EXPECT_EQ(missing.status, 1);
    // The reason comes from the local file system, so there is no result code in this message.
    EXPECT_EQ(missing.err, "vxcam: cannot read nothing.bin: No such file or directory\n");
}

TEST_F(VxcamCli, BadInputGetsAUsageMessage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Nearly all of these are mistakes in the command line and end with 2; a local file that
    // cannot be read is a failure and ends with 1. The text 0x has no digits after its prefix, so
    // it is looked up as a path and reported as such.
    const Case cases[] = {
        {{"get", "999"}, 2, "no object with handle 999; see 'vxcam ls'"},
        {{"get", "NOPE/X.JPG"}, 2, "no object 'NOPE/X.JPG' on the camera"},
        {{"get", "DCIM"}, 2, "'DCIM/' is a folder"},
        {{"get"}, 2, "get takes one or more objects, or --all"},
        {{"get", "README.TXT", "-o"}, 2, "-o needs a file name"},
        {{"ls", "--bogus"}, 2, "unknown option '--bogus'"},
        {{"rm", "0x"}, 2, "no object '0x' on the camera"},
        {{"protect", "README.TXT", "maybe"}, 2, "'on' or 'off'"},
        {{"put", "missing.file"}, 1, "cannot read missing.file: No such file or directory"},
        {{"put", "camera.cfg", "README.TXT"}, 2, "'README.TXT' is not a folder"},
        {{"prop", "get", "0x12345"}, 2, "no property '0x12345' (a 16-bit code or a PTP name)"},
        {{"prop", "get", "NoSuchName"}, 2, "no property 'NoSuchName'"},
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
        // Errors must stay off standard output, where a script would take them for results.
        EXPECT_EQ(outcome.out, "");
    }
    // A camera picked by model works the same as the default.
    EXPECT_EQ(Run({"--camera", "VX-100", "ls"}).out, Run({"ls"}).out);
}

TEST_F(VxcamCli, GetTakesSeveralObjectsRangesWildcardsAndFolders) {
    // Write does not create folders, so both have to exist before the files go in.
    fs::create_directories(storage() / "DCIM" / "100VX100");
    fs::create_directories(storage() / "DCIM" / "101VX100");
    Write("DCIM/100VX100/IMG0001.JPG", "one");
    Write("DCIM/100VX100/IMG0002.JPG", "two!");
    Write("DCIM/101VX100/IMG0003.JPG", "three");
    Write("DCIM/101VX100/NOTE.TXT", "note");
    const JsonValue listed = Json({"ls", "DCIM/100VX100", "--json"});
    // The two handles below are taken by index, so the listing must have both files.
    ASSERT_EQ(listed.items.size(), 2u);
    const std::string first = listed[0]["handle"].text;
    const std::string second = listed[1]["handle"].text;

    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> files;  // what the folder "out" holds afterwards
    };
    // What ends up below the target folder depends on how an object was chosen: named objects,
    // handle ranges and wildcards give bare file names, -R keeps the path from the named folder
    // down, and --all keeps the whole path on the camera. Each expected list must be in sorted
    // order.
    const Case cases[] = {
        {{"get", "README.TXT", "DCIM/100VX100/IMG0001.JPG", "-d", "out"},
         {"IMG0001.JPG", "README.TXT"}},
        {{"get", first + "-" + second, "-d", "out"}, {"IMG0001.JPG", "IMG0002.JPG"}},
        {{"get", "DCIM/*/IMG*.JPG", "-d", "out"}, {"IMG0001.JPG", "IMG0002.JPG", "IMG0003.JPG"}},
        {{"get", "-R", "DCIM/101VX100", "-d", "out"},
         {"101VX100/IMG0003.JPG", "101VX100/NOTE.TXT"}},
        {{"get", "--all", "-d", "out"},
         {"DCIM/100VX100/IMG0001.JPG", "DCIM/100VX100/IMG0002.JPG", "DCIM/101VX100/IMG0003.JPG",
          "DCIM/101VX100/NOTE.TXT", "DCIM/BIG.BIN", "README.TXT"}},
        {{"get", "DCIM/100VX100/IMG0001.JPG", "--filename", "%Y_%f_%n.%C", "-d", "out"},
         {"2026_IMG0001_1.JPG"}},
    };
    for (const Case& c : cases) {
        // Each case starts without the folder: files left from the case before would be counted
        // here, and their names could stop the download.
        fs::remove_all(work() / "out");
        const Outcome got = Run(c.arguments);
        // Stops the test at once, because the directory iterator below throws if the folder was
        // not created.
        ASSERT_EQ(got.status, 0) << c.arguments[1] << " " << got.err;
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(work() / "out")) {
            if (entry.is_regular_file()) {
                files.push_back(fs::relative(entry.path(), work() / "out").generic_string());
            }
        }
        // A directory is read in no particular order, so the names are sorted before they are
        // compared.
        std::sort(files.begin(), files.end());
        if (c.files.front().rfind("2026_", 0) == 0) {
            // The capture date is the file's own time: only the year's place is checked.
            ASSERT_EQ(files.size(), 1u);
            // Cutting four characters removes the year on both sides and leaves _IMG0001_1.JPG,
            // which still checks the name, the number and the ending.
            EXPECT_EQ(files[0].substr(4), c.files[0].substr(4)) << files[0];
            continue;
        }
        EXPECT_EQ(files, c.files) << c.arguments[1];
    }
    // The last case began by removing the folder and then fetched a single renamed file, so this
    // path from the case before no longer exists, and ReadFile returns an empty string for it.
    EXPECT_EQ(ReadFile(work() / "out" / "DCIM" / "100VX100" / "IMG0002.JPG").size(), 0u);

    // Pictures exist two levels down, in DCIM/100VX100, yet nothing matches: a * does not reach
    // across a slash. A pattern without a match is an error and not an empty success.
    const Outcome none = Run({"get", "DCIM/*.JPG"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "vxcam: no object on the camera matches 'DCIM/*.JPG'; see 'vxcam ls'\n");
    const Outcome several = Run({"get", "README.TXT", "DCIM/BIG.BIN", "-o", "x"});
    EXPECT_EQ(several.status, 2);
    EXPECT_NE(several.err.find("-o names the file of one object"), std::string::npos);

    // -o - writes the one object to standard output, and nothing else there.
    const Outcome piped = Run({"get", "DCIM/BIG.BIN", "-o", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The comparison is exact over all 656594 bytes, so a result line or any changed line ending
    // would show.
    EXPECT_EQ(piped.out, Pattern(kBigSize));
}

TEST_F(VxcamCli, NewDownloadsOnlyWhatTheFolderLacks) {
    const Outcome first = Run({"get", "--all", "--new", "-d", "card"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "DCIM/BIG.BIN -> card/DCIM/BIG.BIN (" + std::to_string(kBigSize) +
                  " bytes)\nREADME.TXT -> card/README.TXT (16 bytes)\n2 downloaded, 0 skipped, "
                  "0 failed\n");
    EXPECT_EQ(ReadFile(work() / "card" / "DCIM" / "BIG.BIN"), Pattern(kBigSize));
    // Counts the requests of two operations together, so that the later comparison holds whichever
    // of them carried the data of a small file.
    const size_t reads = Requests("0x901B").size() + Requests("0x1009").size();

    Write("DCIM/NEW.JPG", "new picture");
    // Two files are present with the right size and are skipped; only the third one, 11 bytes
    // long, is fetched.
    const Outcome second = Run({"get", "--all", "--new", "-d", "card"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "DCIM/NEW.JPG -> card/DCIM/NEW.JPG (11 bytes)\n1 downloaded, 2 skipped, 0 failed\n");
    const Outcome third = Run({"get", "--all", "--new", "-d", "card"});
    EXPECT_EQ(third.out, "0 downloaded, 3 skipped, 0 failed\n");
    // Only the new picture was transferred after the first run.
    EXPECT_EQ(Requests("0x901B").size() + Requests("0x1009").size(), reads + 1);

    // Without a choice an existing file stays and the download fails; --skip-existing skips it
    // whatever its size, --overwrite replaces it.
    std::ofstream(work() / "card" / "README.TXT") << "changed";
    // The file now has 7 bytes and the object 16. With neither --skip-existing nor --overwrite the
    // local file wins and the run ends with 1.
    const Outcome refused = Run({"get", "README.TXT", "-d", "card"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(ReadFile(work() / "card" / "README.TXT"), "changed");
    EXPECT_EQ(Run({"get", "README.TXT", "-d", "card", "--skip-existing"}).status, 0);
    EXPECT_EQ(ReadFile(work() / "card" / "README.TXT"), "changed");
    EXPECT_EQ(Run({"get", "README.TXT", "-d", "card", "--overwrite"}).status, 0);
    EXPECT_EQ(ReadFile(work() / "card" / "README.TXT"), "Sample storage.\n");
    // A download is written under the name with .part and takes its final name when it is
    // complete, so none of these may remain after a success.
    EXPECT_FALSE(fs::exists(work() / "card" / "README.TXT.part"));
}

TEST_F(VxcamCli, AnInterruptKeepsThePartAndResumeContinuesIt) {
    // Slow answers, so that the download is under way when the interrupt comes.
    Configure("response-delay-ms = 150\n");
    // The script waits until the .part file has some bytes in it, so the signal comes after the
    // first data has been stored and while later chunks are still outstanding.
    const Outcome interrupted =
        RunWhile({"get", "DCIM/BIG.BIN"},
                 "while [ ! -s BIG.BIN.part ]; do sleep 0.05; done; kill -INT $pid");
    // 130 is 128 plus 2, the number of SIGINT, the status a shell user expects after an interrupt.
    EXPECT_EQ(interrupted.status, 130) << interrupted.err;
    EXPECT_NE(interrupted.err.find("vxcam: interrupted: BIG.BIN.part keeps "), std::string::npos)
        << interrupted.err;
    EXPECT_NE(interrupted.err.find("; 'vxcam get DCIM/BIG.BIN --resume' continues it\n"),
              std::string::npos)
        << interrupted.err;
    // The final name must not appear before the object is complete; otherwise half a file would
    // look like a whole one.
    EXPECT_FALSE(fs::exists(work() / "BIG.BIN"));
    const std::string part = ReadFile(work() / "BIG.BIN.part");
    // Both bounds matter: an empty part would show nothing about keeping data, and a full one
    // would mean that the interrupt came too late.
    ASSERT_GT(part.size(), 0u);
    ASSERT_LT(part.size(), kBigSize);
    EXPECT_EQ(part, Pattern(kBigSize).substr(0, part.size()));

    // Takes the delay out of the configuration, so that the slow answers are not asked for again
    // in the second run.
    Configure("");
    const Outcome resumed = Run({"get", "DCIM/BIG.BIN", "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The part kept by the interrupted run is not fetched again: the number of fetched bytes is
    // exactly what was missing.
    EXPECT_EQ(resumed.out, "DCIM/BIG.BIN -> BIG.BIN (" + std::to_string(kBigSize) + " bytes, " +
                               std::to_string(kBigSize - part.size()) + " fetched)\n");
    EXPECT_EQ(ReadFile(work() / "BIG.BIN"), Pattern(kBigSize));
    EXPECT_FALSE(fs::exists(work() / "BIG.BIN.part"));
}

TEST_F(VxcamCli, ResumeRefusesAFileThatIsNotAPrefix) {
    // Three chunks are 196608 bytes. The changed bit lies at offset 196508, inside the last 65536
    // bytes, which are the ones that --resume compares with the camera.
    std::string wrong = Pattern(kBigSize).substr(0, 3 * kChunk);
    wrong[wrong.size() - 100] ^= 1;
    std::ofstream(work() / "BIG.BIN.part", std::ios::binary) << wrong;
    const Outcome refused = Run({"get", "DCIM/BIG.BIN", "--resume"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "vxcam: BIG.BIN.part is not the beginning of DCIM/BIG.BIN: its last 65536 bytes "
              "differ from the camera's; not resumed (--overwrite downloads it again)\n");
    // A refusal leaves the partial file as it was, so the user can still decide what to do with
    // it.
    EXPECT_EQ(ReadFile(work() / "BIG.BIN.part"), wrong);
    EXPECT_FALSE(fs::exists(work() / "BIG.BIN"));
    // Without --resume the download starts again, into a new .part.
    const Outcome fresh = Run({"get", "DCIM/BIG.BIN"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(ReadFile(work() / "BIG.BIN"), Pattern(kBigSize));
}

TEST_F(VxcamCli, CaptureDownloadsWhatItMade) {
    const Outcome kept = Run({"capture", "--download", "-d", "shots"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "CAPT0001.BMP -> shots/CAPT0001.BMP (921654 bytes)\n");
    // Compares the download with the file in the camera's storage, as the test does not know what
    // picture the camera makes.
    EXPECT_EQ(ReadFile(work() / "shots" / "CAPT0001.BMP"), ReadFile(storage() / "CAPT0001.BMP"));

    // The first picture is still on the camera, so this one becomes CAPT0002. The %n in the file
    // name counts the objects of this command and therefore starts again at 1.
    const Outcome deleted =
        Run({"capture", "--download", "--delete", "--filename", "shot%n.%C", "-d", "shots"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    // The deletion is reported after the download, so the object goes only once its copy is on
    // disk.
    EXPECT_EQ(deleted.out,
              "CAPT0002.BMP -> shots/shot1.BMP (921654 bytes)\ndeleted CAPT0002.BMP\n");
    EXPECT_TRUE(fs::exists(work() / "shots" / "shot1.BMP"));
    EXPECT_FALSE(fs::exists(storage() / "CAPT0002.BMP"));
    // Deleting without downloading would throw the picture away unseen; it is treated as a wrong
    // command line.
    EXPECT_EQ(Run({"capture", "--delete"}).status, 2);
}

TEST_F(VxcamCli, WatchDownloadsWhatAppearsUntilItsCount) {
    Configure("poll-ms = 50\n");
    // The script waits until vxcam has written that it is watching, since a file that appeared
    // earlier would not count as new. mv within one file system is a rename, so the camera sees
    // each file complete and under its final name. The watch ends after two objects; the 60
    // seconds only keep a failure from hanging the test.
    const Outcome watched =
        RunWhile({"watch", "--download", "incoming", "--count", "2", "--timeout", "60"},
                 "while ! grep -q watching stderr.txt; do sleep 0.05; done; "
                 "printf first >staged && mv staged storage/A.JPG; "
                 "printf second >staged && mv staged storage/DCIM/B.JPG");
    ASSERT_EQ(watched.status, 0) << watched.err;
    EXPECT_EQ(ReadFile(work() / "incoming" / "A.JPG"), "first");
    // The object came from the DCIM folder, but it lands directly in the target folder.
    EXPECT_EQ(ReadFile(work() / "incoming" / "B.JPG"), "second");
    EXPECT_NE(watched.out.find("A.JPG -> incoming/A.JPG (5 bytes)\n"), std::string::npos)
        << watched.out;
    EXPECT_NE(watched.out.find("0x4002 ObjectAdded"), std::string::npos) << watched.out;

    // A time-out ends a watch that sees nothing, with its input closed all along.
    const auto began = std::chrono::steady_clock::now();
    const Outcome idle = Run({"watch", "--timeout", "1"});
    EXPECT_EQ(idle.status, 0) << idle.err;
    // Proves that the watch really waited: a closed input taken as a reason to stop would have
    // ended it at once.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
}

TEST_F(VxcamCli, RmTakesSeveralObjectsAndAsksFirst) {
    Write("DCIM/A.JPG", "a");
    Write("DCIM/B.JPG", "b");
    // Run quotes the pattern, so vxcam and not the shell expands it against the camera's objects.
    // The question then reads end of file from /dev/null, which counts as no.
    const Outcome declined = Run({"rm", "DCIM/*.JPG"});
    EXPECT_EQ(declined.status, 1);
    // The names and the question go to standard error, so that a redirected standard output does
    // not hide them.
    EXPECT_NE(
        declined.err.find("  DCIM/A.JPG\n  DCIM/B.JPG\nvxcam: delete these 2 objects? [y/N] "),
        std::string::npos)
        << declined.err;
    EXPECT_TRUE(fs::exists(storage() / "DCIM" / "A.JPG"));
    const Outcome removed = Run({"rm", "-y", "DCIM/*.JPG", "README.TXT"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // The objects found by the pattern come first and README.TXT after them, following the order
    // of the arguments.
    EXPECT_EQ(removed.out, "deleted DCIM/A.JPG\ndeleted DCIM/B.JPG\ndeleted README.TXT\n");
    EXPECT_FALSE(fs::exists(storage() / "DCIM" / "B.JPG"));
    EXPECT_TRUE(fs::exists(storage() / "DCIM" / "BIG.BIN"));
}

TEST_F(VxcamCli, ExitCodesAndMessagesFollowTheHelp) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;  // the part of stderr that must appear
    };
    // Status 2 stands for a command line that makes no sense, an unknown camera included; status 1
    // stands for a sound request that failed, in the file system or on the camera. With --in=2 the
    // camera has 8 bytes to send, and the message gives that size so that the user can choose a
    // fitting one.
    const Case cases[] = {
        {{"watch", "nosuch"}, 2, "vxcam: no camera 'nosuch'; see 'vxcam list'\n"},
        {{"--camera=nosuch", "ls"}, 2, "vxcam: no camera 'nosuch'"},
        {{"put", "nofile.jpg"}, 1, "vxcam: cannot read nofile.jpg: No such file or directory\n"},
        {{"--bogus"}, 2, "vxcam: unknown option '--bogus'; see 'vxcam --help'\n"},
        {{"frobnicate"}, 2, "vxcam: unknown command 'frobnicate'"},
        {{"get", "README.TXT", "--frob"}, 2, "vxcam: unknown option '--frob'"},
        {{"get", "README.TXT", "--new", "--overwrite"}, 2, "choose one of --new"},
        {{"get", "README.TXT", "--filename", "%q"}, 2, "--filename '%q' makes no file name"},
        {{"get", "README.TXT", "-o", "nofolder/x"},
         1,
         "vxcam: cannot write nofolder/x.part: No such file or directory\n"},
        {{"raw", "0x1004", "--in=2"},
         1,
         "vxcam: 0x1004 GetStorageIDs failed: the data did not fit into --in 2: the camera "
         "sent 8 bytes\n"},
        {{"vendor", "0x9A09", "--data", "nofile"},
         1,
         "vxcam: cannot read nofile: No such file or directory\n"},
        {{"watch", "--count", "0"}, 2, "--count takes a number of at least 1"},
        {{"thumb", "README.TXT"}, 1, "result 0x2010 (NoThumbnailPresent)"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments[0] << " " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos)
            << c.arguments[0] << ": " << outcome.err;
    }
    // --name=value works as --name value; --quiet leaves only errors.
    const Outcome joined = Run({"get", "README.TXT", "-d", "q", "--filename=r.txt", "--quiet"});
    EXPECT_EQ(joined.status, 0) << joined.err;
    // Joining both outputs checks in one comparison that each of them is empty.
    EXPECT_EQ(joined.out + joined.err, "");
    EXPECT_EQ(ReadFile(work() / "q" / "r.txt"), "Sample storage.\n");
}

TEST_F(VxcamCli, ACameraThatRefusesIsReportedWithItsResult) {
    // The camera answers the opening of a session with this result, so the command fails before it
    // can ask for any device information.
    Configure("open-result = 0x2019\n");
    const Outcome outcome = Run({"info"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "vxcam: cannot open a session on VX-100: result 0x2019 (DeviceBusy)\n");
    EXPECT_EQ(outcome.out, "");
}

// The lines of text, split at their ends.
std::vector<std::string> Lines(const std::string& text) {
    // A final newline does not add an empty entry, but empty lines in between are kept: a, a blank
    // line and b give three entries, and empty text gives none.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(VxcamCli, ABadConfigurationsReasonIsShownFromTheServersLog) {
    // No command has started a server yet in this test, so there is no log file, and the message
    // tells where it would be.
    EXPECT_EQ(Run({"log"}).status, 1);
    EXPECT_EQ(Run({"log"}).err,
              "vxcam: the camera server has written no log at " + serverLog().string() + "\n");

    // The third line has no equals sign, so the server cannot read its configuration and ends; the
    // library just sees that the communication failed.
    std::ofstream(config()) << "[server]\nidle-exit-ms = 150\nbogus\n";
    const Outcome outcome = Run({"list"});
    EXPECT_EQ(outcome.status, 1);
    const std::vector<std::string> lines = Lines(outcome.err);
    // Three lines are needed before they are indexed: the failure itself, the heading with the
    // path of the log, and the server's reason.
    ASSERT_EQ(lines.size(), 3u) << outcome.err;
    EXPECT_EQ(lines[0],
              "vxcam: cannot list the cameras: result 2 (communication with the camera server "
              "failed)");
    EXPECT_EQ(lines[1], "vxcam: the camera server's log (" + serverLog().string() + ") says:");
    const std::string reason = " REZORUZO[";
    EXPECT_TRUE(Contains(lines[2], reason)) << lines[2];
    EXPECT_TRUE(Contains(lines[2], "] " + config().string() + ", line 3: expected key = value"))
        << lines[2];

    // vxcam log shows the whole log, that line included.
    const Outcome log = Run({"log"});
    EXPECT_EQ(log.status, 0) << log.err;
    EXPECT_EQ(log.out, ReadFile(serverLog()));
    // The error output indents the quoted log line by two blanks; cutting them off gives the line
    // as it stands in the log.
    EXPECT_TRUE(Contains(log.out, lines[2].substr(2) + "\n")) << log.out;
}

TEST_F(VxcamCli, TheLibraryLogHasALineForEachStepOfADownloadAndNoData) {
    const fs::path file = work() / "library.log";
    // The variable is set for this one run and removed again, because it would otherwise be
    // inherited by every later run of the test process.
    setenv("ZIVODIZU_LOG", file.c_str(), 1);
    const Outcome outcome = Run({"get", "README.TXT"});
    unsetenv("ZIVODIZU_LOG");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string text = ReadFile(file);
    EXPECT_FALSE(Contains(text, "Sample storage")) << text;
    // Every line: the time in UTC, the process and the thread, then what happened.
    std::vector<std::string> events;
    for (const std::string& line : Lines(text)) {
        // The fixed start of a line takes 34 characters: 23 for date and time down to the
        // millisecond, then 11 up to the opening bracket. Checking the length first keeps the
        // substr calls from throwing.
        ASSERT_GT(line.size(), 36u) << line;
        EXPECT_EQ(line.substr(23, 11), "Z zivodizu[") << line;
        const size_t close = line.find("] ");
        ASSERT_NE(close, std::string::npos) << line;
        // Drops everything up to the closing bracket, so that the time, process and thread, which
        // change from run to run, do not take part in the comparison.
        std::string what = line.substr(close + 2);
        // The time an exchange took varies: "in 0.123 ms".
        if (const size_t in = what.find(" in "); what.rfind("exchange ", 0) == 0) {
            ASSERT_NE(in, std::string::npos) << line;
            EXPECT_EQ(what.substr(what.size() - 3), " ms") << line;
            // Cuts the duration off, which leaves text such as exchange 0x1002 transaction 0
            // result 0 sent 303 received 54 that can be compared exactly.
            what = what.substr(0, in);
        }
        events.push_back(what);
    }
    const std::string session = "\"VX-100_VX100-0001\"";
    // Compares whole lines and not parts of them, so a different result or byte count makes the
    // search fail.
    const auto has = [&](const std::string& line) {
        return std::find(events.begin(), events.end(), line) != events.end();
    };
    EXPECT_TRUE(has("attach control channel to the local server result 0")) << text;
    EXPECT_TRUE(has("exchange 0x9D10 transaction 0 result 0 sent 47 received 369")) << text;
    EXPECT_TRUE(has("exchange 0x1002 transaction 0 result 0 sent 303 received 54")) << text;
    // The object's data: 41 bytes of response and its 16 bytes.
    EXPECT_TRUE(has("exchange 0x901B transaction 0 result 0 sent 47 received 57")) << text;
    EXPECT_TRUE(has("exchange 0x1003 transaction 0 result 0 sent 47 received 41")) << text;
    EXPECT_TRUE(has("close session " + session + " result 0")) << text;
    // The server must have been launched exactly once: the later steps of the command use the one
    // that is already running.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& line) { return line.rfind("launch ", 0) == 0; }),
              1)
        << text;
    // The middle of this line names the lines that the session got, which may differ, so only its
    // beginning and its end are checked.
    const auto attach = std::find_if(events.begin(), events.end(), [&](const std::string& line) {
        return line.rfind("attach session " + session + " lines ", 0) == 0;
    });
    // Must stop the test if nothing was found, because the next line dereferences the iterator.
    ASSERT_NE(attach, events.end()) << text;
    EXPECT_EQ(attach->substr(attach->size() - 9), " result 0");
}

TEST_F(VxcamCli, DebugLogsTheLibraryAndShowsTheServersLines) {
    // ZIVODIZU_LOG is not set here: --debug alone brings the library's lines to standard error,
    // and the server's log is quoted although the command succeeded.
    const Outcome outcome = Run({"--debug", "storages"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "] exchange 0x1004 transaction 0 result 0 ")) << outcome.err;
    EXPECT_TRUE(Contains(outcome.err,
                         "vxcam: the camera server's log (" + serverLog().string() + ") says:\n"))
        << outcome.err;
    EXPECT_TRUE(Contains(outcome.err, "] session \"VX-100_VX100-0001\" opened on lines "))
        << outcome.err;
}

TEST_F(VxcamCli, ARefusedConnectionInNetworkModeNamesTheAddress) {
    // vxcam beside a library whose settings file names a port where nothing listens.
    const fs::path alone = work() / "network";
    fs::create_directories(alone);
    // The data files lie beside the built library. Everything is copied into a folder of its own
    // so that the settings file added below cannot affect the other tests, which use the build
    // folder.
    const fs::path built = fs::path(ZV_LIBRARY_FILE).parent_path();
    fs::copy_file(VXCAM_PATH, alone / "vxcam");
    fs::copy_file(ZV_LIBRARY_FILE, alone / "libzivodizu.so.1");
    fs::copy_file(built / "lmCamDat.so", alone / "lmCamDat.so");
    fs::copy_file(built / "lmCamDat.dat", alone / "lmCamDat.dat");
    // The settings file lies in the folder of the copied library, where the library is expected to
    // pick it up; the error message gives that path back.
    std::ofstream(alone / "DUVAVAZI.INI") << "[Communication]\nAddress = 127.0.0.1\nPortNumber=1\n";
    // The program is named by an absolute path, as Run changes into the test's folder first.
    const Outcome outcome = Run({"list"}, (alone / "vxcam").string());
    EXPECT_EQ(outcome.status, 1);
    // With a configured address the library starts no server of its own, so the message names the
    // address and the settings file and does not quote a server log.
    EXPECT_EQ(outcome.err,
              "vxcam: cannot list the cameras: result 2 (communication with the camera server "
              "failed)\nvxcam: the library talks to the camera server at 127.0.0.1:1 (" +
                  (alone / "DUVAVAZI.INI").string() + ")\n");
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
    // The common beginning of both messages; it stops before the reason, which is different for
    // each of the two runs.
    const std::string failed =
        "vxcam: cannot initialise the library: result 10 (the model-data library lmCamDat or "
        "one of its exports is missing)\nvxcam: the library " +
        library + " loads its model-data library from its own folder: " + modelData + ", which ";

    // In the first run the folder holds just the program and the library, so the file with the
    // model data is missing altogether.
    Outcome outcome = Run({"list"}, (alone / "vxcam").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failed + "does not exist\n");

    // The second library takes the name that is looked for, so it is found and loaded, and the
    // failure moves on to the missing function.
    fs::copy_file(ZV_MISSING_EXPORT_FILE, modelData);
    // A different command gives the same message, because the library is initialised before any
    // command does its work.
    outcome = Run({"models"}, (alone / "vxcam").string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, failed + "lacks the export VXGetDevicePropValue\n");
    EXPECT_EQ(outcome.out, "");
}

TEST_F(VxcamCli, AFullRuntimeFileSystemFailsTheCallAndLeavesNothing) {
    const zv::test::FullFileSystem disk(work() / "full");
    // Where the full file system cannot be set up, the test is skipped with the reason and does
    // not count as failed.
    if (!disk.full()) {
        GTEST_SKIP() << disk.reason();
    }
    // Points the library at the full file system in place of the fixture's runtime folder, for
    // this process and the programs it starts.
    setenv("ZIVODIZU_RUNTIME_DIR", disk.runtime().c_str(), 1);
    const Outcome listed = Run({"list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err,
              "vxcam: cannot list the cameras: result 2 (communication with the camera server "
              "failed)\n");
    // A failed start must also remove what it had begun to create, because leftovers would go on
    // taking up the space that is already short.
    EXPECT_EQ(disk.RuntimeEntries(), std::vector<std::string>{});
    // The server started by hand ends with its error too.
    const Outcome served = Run({}, ZV_SERVER_FILE);
    EXPECT_EQ(served.status, 1);
    EXPECT_NE(served.err.find("camera server: "), std::string::npos) << served.err;
    EXPECT_EQ(disk.RuntimeEntries(), std::vector<std::string>{});
    // The disk object goes out of scope at the end of the test body, so the variable must not go
    // on naming a folder on it.
    setenv("ZIVODIZU_RUNTIME_DIR", runtime().c_str(), 1);
}

TEST_F(VxcamCli, ARefusedRuntimeFolderIsNamedWithTheWayAround) {
    // Planted under /tmp by another user, in a /tmp of vxcam's own (a mount namespace), found
    // when neither variable is set.
    if (geteuid() != 0 || std::system("unshare --mount true 2>/dev/null") != 0) {
        // Mounting and changing a folder's owner both need rights that an ordinary user lacks, so
        // the whole test, its second half included, is skipped then.
        GTEST_SKIP() << "needs root to plant a folder of another user in a /tmp of its own";
    }
    // The new /tmp hides a build that lies under /tmp: it is bound back from the working folder,
    // which still reaches it.
    const std::string vxcam = VXCAM_PATH;
    // This script is run by a shell inside the new mount namespace, so the empty /tmp exists for
    // that shell and its children alone.
    std::string plant = "mount -t tmpfs -o size=64k tmpfs /tmp && ";
    if (vxcam.rfind("/tmp/", 0) == 0) {
        // The search from position 5 finds the slash after the first name below /tmp: a program at
        // /tmp/build/bin/vxcam gives /tmp/build.
        const std::string top = vxcam.substr(0, vxcam.find('/', 5));
        // Put in front, because the shell must be in the folder before the mount hides it; its
        // working directory then still refers to the old folder.
        plant.insert(0, "cd '" + top + "' && ");
        // The -c keeps mount from turning the dot into an absolute path, which would by now lead
        // into the new, empty /tmp. The final cd / leaves the old folder once the program can be
        // reached by its usual path again.
        plant.append("mkdir '").append(top).append("' && mount -c --bind . '");
        plant.append(top).append("' && cd / && ");
    }
    // The mode is strict enough, so the wrong owner, uid 65534, is the only reason to refuse the
    // folder.
    plant.append("d=/tmp/zivodizu-$(id -u) && mkdir -m 0700 $d && chown 65534:65534 $d && ");
    // With both variables removed the library falls back to the folder in /tmp that carries the
    // user's number. The $1 is the path of vxcam, handed over as an argument so that it needs no
    // quoting inside the script.
    plant.append("exec env -u ZIVODIZU_RUNTIME_DIR -u XDG_RUNTIME_DIR \"$1\" list");
    // Run quotes the script, so $(id -u) and $d are expanded by the inner shell and not by the
    // outer one. After -c the next word becomes $0 and the path after it $1. Private propagation
    // keeps the mounts from showing up in the system's own /tmp.
    const Outcome planted = Run(
        {"--mount", "--propagation", "private", "sh", "-c", plant, "sh", VXCAM_PATH}, "unshare");
    EXPECT_EQ(planted.status, 1);
    const std::string folder = "/tmp/zivodizu-" + std::to_string(geteuid());
    // The text stops before the owner, since the name that belongs to uid 65534 differs between
    // systems; the number is checked separately below.
    EXPECT_NE(planted.err.find("vxcam: cannot list the cameras: result 2 (communication with the "
                               "camera server failed)\nvxcam: the library refuses its runtime "
                               "folder " +
                               folder + ", which belongs to "),
              std::string::npos)
        << planted.err;
    EXPECT_NE(planted.err.find("uid 65534"), std::string::npos) << planted.err;
    EXPECT_NE(planted.err.find(", not to you; set XDG_RUNTIME_DIR to a folder of your own (a login "
                               "session sets it) to avoid it\n"),
              std::string::npos)
        << planted.err;

    // A folder the variable names that others may enter: the variable is the way around.
    fs::create_directories(runtime());
    // Sets the mode explicitly, because the one given by create_directories depends on the umask.
    // 0755 lets other users list and enter the folder, and that is enough for a refusal although
    // the owner is right.
    ASSERT_EQ(chmod(runtime().c_str(), 0755), 0);
    const Outcome open = Run({"list"});
    EXPECT_EQ(open.status, 1);
    // The folder was chosen through ZIVODIZU_RUNTIME_DIR this time, so the advice names that
    // variable and not XDG_RUNTIME_DIR as above.
    EXPECT_NE(
        open.err.find("\nvxcam: the library refuses its runtime folder " + runtime().string() +
                      ", which is open to other users; set ZIVODIZU_RUNTIME_DIR to a folder "
                      "of your own to avoid it\n"),
        std::string::npos)
        << open.err;
}

}  // namespace
}  // namespace vxcam
