// The settings-file reader follows the rules of the Windows profile functions. The same table runs
// against the Win32 backend (the system's own functions) and the POSIX reimplementation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/module.h"

namespace zv::platform {
namespace {

// A settings file in the temporary folder that lives as long as its object, so each row of the
// tables starts from contents of its own.
class ProfileFile {
  public:
    explicit ProfileFile(const std::string& contents) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("zv_profile_" + std::to_string(Counter()++) + ".ini"))
                    .string();
        // Binary mode keeps the line ends as the row spells them; text mode on Windows would turn
        // each line feed into CRLF. The stream closes when the constructor ends, so the contents
        // are written out before the first read.
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    ~ProfileFile() {
        // A failed removal is ignored, because a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would remove the file while the other object still names it.
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    [[nodiscard]] const char* Path() const { return path_.c_str(); }

  private:
    // Goes up with each file made, so two files alive at once in a process do not share a name.
    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    std::string path_;
};

struct StringCase {
    const char* what;
    const char* contents;
    const char* section;
    const char* key;
    const char* defaultValue;
    // The buffer size told to the reader, terminator included: 4 turns "abcdef" into "abc".
    uint32_t size;
    // Its length is also the count that the call has to return.
    const char* expected;
};

// Rows for repeated and broken headers show how a section is found. A second [S] is not looked at,
// so key B there gives the default. "[B" without its bracket starts no section, so K after it
// still belongs to A. "[A]]" names "A]", since the last bracket ends the name. An empty section
// name finds the keys above the first header, not those under "[]".
const StringCase kStringCases[] = {
    {"plain value", "[Communication]\nAddress=10.0.0.1\n", "Communication", "Address", "0.0.0.0",
     260, "10.0.0.1"},
    {"names ignore case", "[coMMunication]\naddress=x\n", "Communication", "ADDRESS", "d", 260,
     "x"},
    {"blanks around name and value", "[S]\n  Key \t=  a value  \t\n", "S", "Key", "d", 260,
     "a value"},
    {"CRLF lines", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", "d", 260, "v"},
    {"no final newline", "[S]\nK=v", "S", "K", "d", 260, "v"},
    {"missing key", "[S]\nK=v\n", "S", "Other", "dflt", 260, "dflt"},
    {"missing section", "[S]\nK=v\n", "T", "K", "dflt", 260, "dflt"},
    {"default loses trailing spaces", "[S]\n", "S", "K", "dflt  ", 260, "dflt"},
    {"default keeps a trailing tab", "[S]\n", "S", "K", "dflt\t ", 260, "dflt\t"},
    {"default of spaces keeps one", "[S]\n", "S", "K", "   ", 260, " "},
    {"default keeps leading blanks", "[S]\n", "S", "K", "  dflt", 260, "  dflt"},
    {"null default", "[S]\n", "S", "K", nullptr, 260, ""},
    {"double quotes removed", "[S]\nK=\" quoted \"\n", "S", "K", "d", 260, " quoted "},
    {"single quotes removed", "[S]\nK='quoted'\n", "S", "K", "d", 260, "quoted"},
    {"unmatched quotes kept", "[S]\nK=\"half'\n", "S", "K", "d", 260, "\"half'"},
    {"lone quote kept", "[S]\nK=\"\n", "S", "K", "d", 260, "\""},
    {"empty value", "[S]\nK=\n", "S", "K", "d", 260, ""},
    {"comment line", "[S]\n;K=v\n", "S", "K", "d", 260, "d"},
    {"value keeps equals sign", "[S]\nK=a=b\n", "S", "K", "d", 260, "a=b"},
    {"value keeps semicolon", "[S]\nK=v ; note\n", "S", "K", "d", 260, "v ; note"},
    {"key of the right section", "[A]\nK=a\n[B]\nK=b\n", "B", "K", "d", 260, "b"},
    {"first of two keys", "[S]\nK=1\nK=2\n", "S", "K", "d", 260, "1"},
    {"section name is whole", "[Comm]\nK=v\n", "Communication", "K", "d", 260, "d"},
    {"key name is whole", "[S]\nKey=v\n", "S", "Ke", "d", 260, "d"},
    {"blanks inside brackets", "[ S ]\nK=v\n", "S", "K", "d", 260, "v"},
    {"cut to the buffer", "[S]\nK=abcdef\n", "S", "K", "d", 4, "abc"},
    {"default cut to the buffer", "[S]\n", "S", "K", "abcdef", 3, "ab"},
    {"buffer of one", "[S]\nK=abcdef\n", "S", "K", "d", 1, ""},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K", "d", 260, "v"},
    {"empty file", "", "S", "K", "dflt", 260, "dflt"},
    {"only the first section of a name", "[S]\nA=1\n[T]\nA=2\n[S]\nB=3\n", "S", "B", "d", 260, "d"},
    {"first section of a name wins", "[S]\nA=1\n[T]\n[S]\nA=3\n", "S", "A", "d", 260, "1"},
    {"key without equals sign", "[S]\nK\n", "S", "K", "d", 260, "d"},
    {"header without closing bracket", "[S\nK=v\n", "S", "K", "d", 260, "d"},
    {"broken header keeps the section", "[A]\n[B\nK=v\n", "A", "K", "d", 260, "v"},
    {"name ends at the last bracket", "[A]]\nK=v\n", "A]", "K", "d", 260, "v"},
    {"no shorter name", "[A]]\nK=v\n", "A", "K", "d", 260, "d"},
    {"keys before the first header", "K=v\n[S]\n", "", "K", "d", 260, "v"},
    {"empty header after them", "[]\nK=v\n", "", "K", "d", 260, "d"},
    {"empty key name", "[S]\n=v\n", "S", "", "d", 260, "v"},
    {"end-of-file character is blank", "[S]\nK=v\x1a\n", "S", "K", "d", 260, "v"},
    {"text after the bracket", "[S] note\nK=v\n", "S", "K", "d", 260, "v"},
    {"indented comment", "[S]\n  ;K=v\n", "S", "K", "d", 260, "d"},
    {"hash is no comment", "[S]\n#K=v\n", "S", "#K", "d", 260, "v"},
    {"blanks inside quotes kept", "[S]\nK=  \"  a  \"  \n", "S", "K", "d", 260, "  a  "},
    {"carriage returns end lines", "[S]\rK=v\r", "S", "K", "d", 260, "v"},
    {"semicolon inside a key", "[S]\nK;x=v\n", "S", "K;x", "d", 260, "v"},
    {"bracket inside a line", "[S]\nK=v\n x[T]\nK2=w\n", "S", "K2", "d", 260, "w"},
};

TEST(ProfileTest, ReadsStringsByTheWindowsRules) {
    for (const StringCase& c : kStringCases) {
        SCOPED_TRACE(c.what);
        const ProfileFile file(c.contents);
        char buffer[300];
        // Filled with x, so an empty result must come from a terminator the call wrote, as with a
        // size of 1.
        std::memset(buffer, 'x', sizeof buffer);
        const uint32_t copied =
            ReadProfileString(c.section, c.key, c.defaultValue, buffer, c.size, file.Path());
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(copied, std::strlen(c.expected));
    }
}

TEST(ProfileTest, MissingFileGivesTheDefault) {
    // The files of ProfileFile have a number at this place in the name, so none of them can be
    // this one.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "zv_profile_missing.ini").string();
    char buffer[16] = {};
    // The count is the length of the default, 7 characters without the terminator.
    EXPECT_EQ(ReadProfileString("S", "K", "0.0.0.0", buffer, sizeof buffer, missing.c_str()), 7u);
    EXPECT_STREQ(buffer, "0.0.0.0");
    EXPECT_EQ(ReadProfileInt("S", "K", 77, missing.c_str()), 77u);
}

struct IntCase {
    const char* what;
    const char* value;  // null: the key is absent
    int32_t defaultValue;
    // Unsigned, so negative results appear in two's complement: -5 is 0xFFFFFFFB.
    uint32_t expected;
};

// Reading stops at the first character that is no digit of the base: "0b102" gives binary 10,
// which is 2, and "0X1F" gives 0. Text without digits gives 0, while an empty or absent value
// gives the default. 4294967297 is 2 to the 32nd plus 1 and wraps to 1. In the last row 28 zeros
// and the 1 make up the 29 characters, so the 23 after them is lost.
const IntCase kIntCases[] = {
    {"decimal", "4711", 0, 4711},
    {"blanks around", "  42  ", 0, 42},
    {"negative", "-5", 0, 0xFFFFFFFBu},
    {"plus sign", "+3", 0, 3},
    {"digits then text", "12abc", 0, 12},
    {"text only", "abc", 9, 0},
    {"sign only", "-", 9, 0},
    {"empty value", "", 9, 9},
    {"absent key", nullptr, 9, 9},
    {"negative default", nullptr, -1, 0xFFFFFFFFu},
    {"hexadecimal", "0x1F", 0, 31},
    {"octal prefix", "0o17", 0, 15},
    {"binary prefix", "0b101", 0, 5},
    {"upper-case prefix is no prefix", "0X1F", 0, 0},
    {"leading zeros are decimal", "010", 0, 10},
    {"wraps past 32 bits", "4294967297", 0, 1},
    {"quoted", "\"8\"", 0, 8},
    {"blanks inside quotes", "\"  8\"", 0, 8},
    {"upper-case hexadecimal digits", "0xaB", 0, 0xAB},
    {"digits past the base", "0b102", 0, 2},
    {"read as 29 characters", "0000000000000000000000000000123", 0, 1},
};

TEST(ProfileTest, ReadsIntegersByTheWindowsRules) {
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.what);
        // A null value leaves the section in place with another key, while an empty one writes
        // "K=" with nothing after it.
        const std::string contents = c.value == nullptr ? std::string("[S]\nOther=1\n")
                                                        : "[S]\nK=" + std::string(c.value) + "\n";
        const ProfileFile file(contents);
        EXPECT_EQ(ReadProfileInt("S", "K", c.defaultValue, file.Path()), c.expected);
    }
}

}  // namespace
}  // namespace zv::platform
