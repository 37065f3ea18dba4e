// lmCamDat as the client uses it: loaded from its file, asked through its three exports, with the
// regular data file and with the fixture builds in bin/fixtures/.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/module.h"
#include "zivodizu/model_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zv::platform::FindLibrarySymbol;
using zv::platform::Library;

// The folder of the test program, which is the build's bin/.
std::string BinFolder() {
    std::string path;
    EXPECT_TRUE(zv::platform::GetOwnModulePath(path));
    return zv::platform::FolderOf(path);
}

// One build of the library, loaded by path; fixture "" is the regular build in bin/.
class ModelData {
  public:
    // The file name is appended straight to BinFolder(), so FolderOf has to return the folder with
    // its trailing separator. For the fixture no-data the path is the bin folder, then fixtures,
    // no-data, and the library's name with the platform's extension.
    explicit ModelData(const std::string& fixture = "") {
        const char separator = zv::platform::PathSeparator();
        std::string path = BinFolder();
        if (!fixture.empty()) {
            path += std::string("fixtures") + separator + fixture + separator;
        }
        path += std::string(kModelDataLibraryName) + zv::platform::LibraryExtension();
        library_.Reset(zv::platform::LoadLibraryFile(path.c_str()));
        // A constructor cannot use ASSERT_*, so a failed load is only recorded here and the three
        // pointers stay null. Check a pointer with ASSERT_NE before calling through it.
        EXPECT_TRUE(library_) << path;
        if (library_) {
            enumerate = reinterpret_cast<VXEnumCamModelNameEntry>(
                FindLibrarySymbol(library_.Get(), kVXEnumCamModelNameExport));
            describe = reinterpret_cast<VXGetDevicePropDescEntry>(
                FindLibrarySymbol(library_.Get(), kVXGetDevicePropDescExport));
            value = reinterpret_cast<VXGetDevicePropValueEntry>(
                FindLibrarySymbol(library_.Get(), kVXGetDevicePropValueExport));
        }
    }

    // The addresses lie inside the loaded library, so they may be called only while it stays
    // loaded. Null means that the library was not loaded or lacks the export.
    VXEnumCamModelNameEntry enumerate = nullptr;
    VXGetDevicePropDescEntry describe = nullptr;
    VXGetDevicePropValueEntry value = nullptr;

  private:
    Library library_;
};

// The answer of one export in the two steps: the announced size, then the bytes written.
struct TwoSteps {
    // The fields after announced are filled in the second step; when sizeResult is not 0 they keep
    // these defaults, so a bufferResult of 0 alone does not mean success.
    uint32_t sizeResult = 0;
    uint32_t announced = 0;
    uint32_t bufferResult = 0;
    Bytes bytes;
    bool withinAnnounced = true;  // nothing written beyond the announced size
};

// Calls the export first with a null buffer to learn the size, then with a buffer to fill. The
// first call passes no dependent values even when the caller gives some, so the announced size has
// to cover the largest alternative. For 0xD00A with {1, 0} on VX-100, 40 bytes are announced and
// 20 are written.
template <typename Entry>
TwoSteps Ask(Entry entry, const char* model, uint32_t code,
             const std::vector<uint32_t>& dependentValues = {}) {
    TwoSteps steps;
    // A value that no case expects, so that a size left unwritten cannot pass for an answer.
    steps.announced = 0xDEADBEEF;
    steps.sizeResult = entry(model, code, &steps.announced, nullptr, nullptr);
    if (steps.sizeResult != 0) {
        return steps;
    }
    constexpr uint8_t kFill = 0xCC;
    constexpr uint32_t kMargin = 64;
    // The 64 extra bytes keep the fill value unless the export writes past the announced size.
    // They also keep such a write inside this buffer, as long as it goes no further than the
    // margin.
    Bytes buffer(steps.announced + kMargin, kFill);
    uint32_t size = 0xDEADBEEF;
    // data() of an empty vector need not be null, so the null list is passed explicitly. No length
    // goes with the list; the lists in the tests end in 0 instead.
    steps.bufferResult = entry(model, code, &size, buffer.data(),
                               dependentValues.empty() ? nullptr : dependentValues.data());
    if (steps.bufferResult == 0 && size <= steps.announced) {
        steps.bytes.assign(buffer.begin(), buffer.begin() + size);
    }
    for (size_t i = steps.announced; i < buffer.size(); ++i) {
        steps.withinAnnounced = steps.withinAnnounced && buffer[i] == kFill;
    }
    return steps;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A length byte followed by a field of 260 bytes padded with zeros, 261 bytes in total.
// "6000x4000" becomes 9, its nine characters and 251 zeros. The text may have at most 255
// characters, the most that the length byte can hold. An empty string has another form, a single 0
// byte, as the owner case shows.
Bytes DescribedString(const std::string& text) {
    Bytes bytes{static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(1 + 260, 0);
    return bytes;
}

// A four-byte count, then each value in two bytes, low byte first. Only the lowest count byte is
// filled in, so at most 255 values fit. {100, 200} gives 2, 0, 0, 0, 100, 0, 200, 0.
Bytes U16Array(std::initializer_list<uint16_t> values) {
    Bytes bytes = {static_cast<uint8_t>(values.size()), 0, 0, 0};
    for (const uint16_t v : values) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    return bytes;
}

Bytes U32Array(std::initializer_list<uint32_t> values) {
    Bytes bytes = {static_cast<uint8_t>(values.size()), 0, 0, 0};
    for (const uint32_t v : values) {
        // Shifts by 0, 8, 16 and 24 bits put the low byte first: 666 is 0x029A and becomes 0x9A,
        // 0x02, 0, 0.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    return bytes;
}

// ---- Enumeration ----

struct Enumeration {
    std::vector<std::string> names;
    std::vector<uintptr_t> contexts;
    size_t stopAt = 0;  // 1-based call that answers nonzero; 0 for none
};

// The context is the address of the Enumeration, carried as an integer. Copying the name into a
// std::string means that it need not stay valid after the call. The count is compared after the
// push, so it is at least 1 and a stopAt of 0 never matches.
uint32_t ZV_CDECL Collect(const char* name, uintptr_t context) {
    auto& enumeration = *reinterpret_cast<Enumeration*>(context);
    enumeration.names.push_back(name);
    enumeration.contexts.push_back(context);
    return enumeration.names.size() == enumeration.stopAt ? 0x2001 : 0;
}

uint32_t EnumerateInto(const ModelData& library, Enumeration& enumeration) {
    return library.enumerate(reinterpret_cast<uintptr_t>(&Collect),
                             reinterpret_cast<uintptr_t>(&enumeration));
}

TEST(ModelDataLibrary, ExportsAllThreeFunctions) {
    const ModelData library;
    EXPECT_NE(library.enumerate, nullptr);
    EXPECT_NE(library.describe, nullptr);
    EXPECT_NE(library.value, nullptr);
}

TEST(ModelDataLibrary, EnumeratesModelsInFileOrderUntilTheCallbackAnswers) {
    const ModelData library;
    ASSERT_NE(library.enumerate, nullptr);
    Enumeration all;
    EXPECT_EQ(EnumerateInto(library, all), 0u);
    EXPECT_EQ(all.names, (std::vector<std::string>{"VX-100", "VX-200", "VX-50 Mini"}));
    for (const uintptr_t context : all.contexts) {
        EXPECT_EQ(context, reinterpret_cast<uintptr_t>(&all));
    }

    // The nonzero answer from the second call has to end the enumeration and come back as its
    // result, so the third model is not reported.
    Enumeration stopped;
    stopped.stopAt = 2;
    EXPECT_EQ(EnumerateInto(library, stopped), 0x2001u);
    EXPECT_EQ(stopped.names, (std::vector<std::string>{"VX-100", "VX-200"}));

    EXPECT_EQ(library.enumerate(0, 5), kModelDataInvalidArgument);
}

// ---- Descriptions and values ----

TEST(ModelDataLibrary, DescriptionsByteForByte) {
    const ModelData library;
    ASSERT_NE(library.describe, nullptr);
    // Each description starts with the low 16 bits of its code, low byte first, so 0x5001 is 0x01,
    // 0x50. The image size case is the longest at 1574 bytes: six strings of 261 bytes and eight
    // others.
    const struct {
        uint32_t code;
        Bytes description;
    } cases[] = {
        // battery level: UINT8, get, range 0..100 step 1
        {0x5001, {0x01, 0x50, 0x02, 0x00, 0x00, 100, 100, 0x01, 0, 100, 1}},
        // only the low 16 bits of the code count
        {0xABCD5001, {0x01, 0x50, 0x02, 0x00, 0x00, 100, 100, 0x01, 0, 100, 1}},
        // exposure program: UINT16 enumeration of five
        {0x500E, {0x0E, 0x50, 0x04, 0x00, 0x01, 2, 0, 2, 0, 0x02, 5,
                  0,    1,    0,    2,    0,    3, 0, 4, 0, 0x10, 0x80}},
        // image size: string enumeration
        {0x5003, Concat({{0x03, 0x50, 0xFF, 0xFF, 0x01},
                         DescribedString("6000x4000"),
                         DescribedString("6000x4000"),
                         {0x02, 4, 0},
                         DescribedString("6000x4000"),
                         DescribedString("4496x3000"),
                         DescribedString("3008x2000"),
                         DescribedString("1920x1280")})},
        // largest incoming data phase: UINT32, no form
        {0xD02E, {0x2E, 0xD0, 0x06, 0x00, 0x00, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0x00}},
        {0xD02F, {0x2F, 0xD0, 0x06, 0x00, 0x00, 0, 0, 0x08, 0, 0, 0, 0x08, 0, 0x00}},
        // owner: empty strings are one length byte each
        {0xD031, {0x31, 0xD0, 0xFF, 0xFF, 0x01, 0, 0, 0x00}},
        // sensitivities: AUINT16
        {0xD032, Concat({{0x32, 0xD0, 0x04, 0x40, 0x00},
                         U16Array({100, 200, 400, 800, 1600, 3200, 6400}),
                         U16Array({100, 200, 400, 800, 1600, 3200, 6400}),
                         {0x00}})},
        // flash compensation: INT16 range -9..9
        {0xD01E, {0x1E, 0xD0, 0x03, 0x00, 0x01, 0, 0, 0, 0, 0x01, 0xF7, 0xFF, 9, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        const TwoSteps steps = Ask(library.describe, "VX-100", c.code);
        EXPECT_EQ(steps.sizeResult, 0u) << std::hex << c.code;
        EXPECT_EQ(steps.announced, c.description.size()) << std::hex << c.code;
        EXPECT_EQ(steps.bufferResult, 0u) << std::hex << c.code;
        EXPECT_EQ(steps.bytes, c.description) << std::hex << c.code;
        EXPECT_TRUE(steps.withinAnnounced) << std::hex << c.code;
    }
}

TEST(ModelDataLibrary, ValuesByteForByte) {
    const ModelData library;
    ASSERT_NE(library.value, nullptr);
    const struct {
        const char* model;
        uint32_t code;
        Bytes value;
    } cases[] = {
        {"VX-100", 0xD032, U16Array({100, 200, 400, 800, 1600, 3200, 6400})},
        {"VX-100", 0xD040, {39}},
        {"VX-100", 0x0002, {1, 0, 0, 0}},
        {"VX-100", 0x0003, {0, 0, 0, 0}},
        {"VX-100", 0x0004, {1, 0, 0, 0}},
        {"VX-200", 0x0003, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const TwoSteps steps = Ask(library.value, c.model, c.code);
        EXPECT_EQ(steps.sizeResult, 0u) << c.model << std::hex << c.code;
        EXPECT_EQ(steps.announced, c.value.size()) << c.model << std::hex << c.code;
        // bufferResult needs no check of its own: a failed second call leaves bytes empty, and no
        // case expects an empty value.
        EXPECT_EQ(steps.bytes, c.value) << c.model << std::hex << c.code;
        EXPECT_TRUE(steps.withinAnnounced) << c.model << std::hex << c.code;
    }
}

TEST(ModelDataLibrary, DependentValuesSelectAlternativesWithinTheAnnouncedSize) {
    const ModelData library;
    ASSERT_NE(library.describe, nullptr);
    // The base form is the longest of the three, 15 bytes against 11 and 12, so 15 is announced
    // for 0xD01C in each case, also when a shorter alternative is then written.
    const Bytes driveBase = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 1, 0x02, 5, 0, 1, 2, 3, 4, 5};
    const Bytes driveMovie = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 1, 0x02, 1, 0, 1};
    const Bytes driveNight = {0x1C, 0xD0, 0x02, 0x00, 0x01, 1, 1, 0x02, 2, 0, 1, 2};
    const Bytes flashBase = {0x1E, 0xD0, 0x03, 0x00, 0x01, 0, 0, 0,
                             0,    0x01, 0xF7, 0xFF, 9,    0, 1, 0};
    // As long as the base, 16 bytes; only the ends of the range differ, -6..6 instead of -9..9.
    const Bytes flashOther = {0x1E, 0xD0, 0x03, 0x00, 0x01, 0, 0, 0,
                              0,    0x01, 0xFA, 0xFF, 6,    0, 1, 0};
    // A list without a matching alternative gives the base: {0} holds nothing but the closing 0,
    // and 3 has no alternative for 0xD01C. For 0xD01E, 0x0102 selects the other range while 0x0002
    // keeps the base, so the high byte counts as well.
    const struct {
        uint32_t code;
        std::vector<uint32_t> list;  // empty: a null list
        Bytes description;
    } cases[] = {
        {0xD01C, {}, driveBase},          {0xD01C, {0}, driveBase},
        {0xD01C, {1, 0}, driveMovie},     {0xD01C, {2, 0}, driveNight},
        {0xD01C, {3, 0}, driveBase},      {0xD01E, {0x0102, 0}, flashOther},
        {0xD01E, {0x0002, 0}, flashBase},
    };
    for (const auto& c : cases) {
        const TwoSteps steps = Ask(library.describe, "VX-100", c.code, c.list);
        EXPECT_EQ(steps.sizeResult, 0u);
        EXPECT_EQ(steps.announced, c.code == 0xD01C ? driveBase.size() : flashBase.size());
        EXPECT_EQ(steps.bufferResult, 0u);
        EXPECT_EQ(steps.bytes, c.description) << std::hex << c.code << " " << c.list.size();
        EXPECT_TRUE(steps.withinAnnounced);
    }

    // Shutter speeds: the value's length depends on the mode; the largest is announced.
    const Bytes speeds = U32Array({40, 80, 160, 333, 666, 1250, 2500, 5000, 10000});
    const TwoSteps all = Ask(library.value, "VX-100", 0xD00A, {2, 0});
    EXPECT_EQ(all.announced, speeds.size());
    EXPECT_EQ(all.bytes, speeds);
    // Four speeds take 4 + 4 * 4 = 20 bytes, yet the 40 bytes of the nine speeds are announced,
    // because the size step is not given the dependent values.
    const TwoSteps movie = Ask(library.value, "VX-100", 0xD00A, {1, 0});
    EXPECT_EQ(movie.announced, speeds.size());
    EXPECT_EQ(movie.bytes, U32Array({40, 80, 160, 333}));
    EXPECT_TRUE(movie.withinAnnounced);

    // Without a list the same property gives 39, as ValuesByteForByte checks.
    EXPECT_EQ(Ask(library.value, "VX-100", 0xD040, {2, 0}).bytes, Bytes{9});
}

TEST(ModelDataLibrary, UnknownModelsPropertiesAndMissingParts) {
    const ModelData library;
    ASSERT_NE(library.describe, nullptr);
    ASSERT_NE(library.value, nullptr);
    // VX-50 Mini lacks 0xD032, which VX-100 has, so properties are looked up per model. The last
    // two rows name properties that exist but lack the part asked for, which gives a result of its
    // own rather than unknown property.
    const struct {
        bool description;
        const char* model;
        uint32_t code;
        uint32_t result;
    } cases[] = {
        {true, "VX-999", 0x5001, kModelDataUnknownModel},
        {false, "VX-999", 0xD032, kModelDataUnknownModel},
        {true, "vx-100", 0x5001, kModelDataUnknownModel},  // names match exactly
        {true, "VX-100 ", 0x5001, kModelDataUnknownModel},
        {true, "", 0x5001, kModelDataUnknownModel},
        {true, "VX-100", 0x5002, kModelDataUnknownProperty},
        {false, "VX-100", 0x9999, kModelDataUnknownProperty},
        {true, "VX-50 Mini", 0xD032, kModelDataUnknownProperty},
        {false, "VX-100", 0x5001, kModelDataNoValue},  // the camera knows the battery level
        {true, "VX-100", 0x0002, kModelDataNoDescription},
    };
    for (const auto& c : cases) {
        const auto entry = c.description ? library.describe : library.value;
        Bytes buffer(4096, 0xCC);
        // The refusal has to be the same in the size step and in the buffer step, and in both it
        // leaves the caller's size and buffer as they were.
        for (void* given : {static_cast<void*>(nullptr), static_cast<void*>(buffer.data())}) {
            uint32_t size = 12345;
            EXPECT_EQ(entry(c.model, c.code, &size, given, nullptr), c.result)
                << c.model << " " << std::hex << c.code;
            EXPECT_EQ(size, 12345u);
        }
        EXPECT_EQ(buffer, Bytes(4096, 0xCC));
    }
}

TEST(ModelDataLibrary, NullArgumentsAreRefused) {
    const ModelData library;
    ASSERT_NE(library.describe, nullptr);
    ASSERT_NE(library.value, nullptr);
    uint8_t buffer[64] = {};
    uint32_t size = 0;
    for (const auto entry : {library.describe, library.value}) {
        EXPECT_EQ(entry(nullptr, 0xD032, &size, nullptr, nullptr), kModelDataInvalidArgument);
        EXPECT_EQ(entry(nullptr, 0xD032, &size, buffer, nullptr), kModelDataInvalidArgument);
        EXPECT_EQ(entry("VX-100", 0xD032, nullptr, nullptr, nullptr), kModelDataInvalidArgument);
        EXPECT_EQ(entry("VX-100", 0xD032, nullptr, buffer, nullptr), kModelDataInvalidArgument);
    }
    EXPECT_EQ(buffer[0], 0);
}

TEST(ModelDataLibrary, ConcurrentFirstCallsAgree) {
    const ModelData library;
    ASSERT_NE(library.value, nullptr);
    // Several threads race to the first call, which reads the data file.
    std::vector<uint32_t> results(4, 99);
    // results has its full length before the first thread starts and does not grow, so the
    // references that the threads write through stay valid. Each thread writes its own element,
    // which needs no lock.
    std::vector<std::thread> threads;
    for (uint32_t& result : results) {
        threads.emplace_back([&library, &result] {
            uint32_t size = 0;
            result = library.value("VX-100", 0xD040, &size, nullptr, nullptr);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The start value 99 would show up here if a thread had stored nothing.
    EXPECT_EQ(results, std::vector<uint32_t>(4, 0));
}

// ---- Fixture builds ----

TEST(ModelDataFixtures, MissingExportLacksOnlyTheValueFunction) {
    const ModelData library("missing-export");
    EXPECT_NE(library.enumerate, nullptr);
    EXPECT_NE(library.describe, nullptr);
    EXPECT_EQ(library.value, nullptr);
    ASSERT_NE(library.describe, nullptr);
    EXPECT_EQ(Ask(library.describe, "VX-100", 0x5001).sizeResult, 0u);
}

TEST(ModelDataFixtures, UnknownModelDataLacksTheDemoCamera) {
    const ModelData library("unknown-model");
    ASSERT_NE(library.enumerate, nullptr);
    Enumeration all;
    EXPECT_EQ(EnumerateInto(library, all), 0u);
    EXPECT_EQ(all.names, std::vector<std::string>{"VX-900"});
    uint32_t size = 0;
    EXPECT_EQ(library.describe("VX-100", 0x5001, &size, nullptr, nullptr), kModelDataUnknownModel);
    EXPECT_EQ(library.value("VX-100", 0x0002, &size, nullptr, nullptr), kModelDataUnknownModel);
    // The model that this build does know answers with 11 bytes, as long as the description of
    // VX-100 in DescriptionsByteForByte. The two refusals above therefore come from the model name
    // and not from the data file.
    EXPECT_EQ(library.describe("VX-900", 0x5001, &size, nullptr, nullptr), 0u);
    EXPECT_EQ(size, 11u);
}

TEST(ModelDataFixtures, UnreadableOrMalformedDataFailsEveryCall) {
    for (const auto& [fixture, result] :
         {std::pair{"bad-data", kModelDataBadDataFile}, {"no-data", kModelDataNoDataFile}}) {
        const ModelData library(fixture);
        ASSERT_NE(library.enumerate, nullptr) << fixture;
        Enumeration none;
        // The file error comes back from the enumeration itself, and the callback is not called
        // even once.
        EXPECT_EQ(EnumerateInto(library, none), result) << fixture;
        EXPECT_TRUE(none.names.empty()) << fixture;
        uint32_t size = 7;
        EXPECT_EQ(library.describe("VX-100", 0x5001, &size, nullptr, nullptr), result) << fixture;
        EXPECT_EQ(library.value("VX-100", 0x0002, &size, nullptr, nullptr), result) << fixture;
        EXPECT_EQ(size, 7u) << fixture;
    }
}

}  // namespace
