// How downloads are named: --filename patterns and wildcards on camera paths.
#include <gtest/gtest.h>

#include <string>

#include "file_names.h"

namespace vxcam {
namespace {

TEST(FileNames, PatternsNameFilesFromTheObject) {
    ObjectInfo info;
    info.filename = "IMG0042.JPG";
    info.captureDate = "20261222T210503";
    info.modificationDate = "20270101T000000";
    struct Case {
        const char* pattern;
        const char* name;
    };
    const Case cases[] = {
        {"%f.%C", "IMG0042.JPG"},
        {"%Y%m%d-%f.%C", "20261222-IMG0042.JPG"},
        {"%H%M%S_%n.%C", "210503_7.JPG"},
        {"shot%n", "shot7"},
        {"100%%_%f", "100%_IMG0042"},
        {"%q", ""},    // unknown sequence
        {"%", ""},     // cut short
        {"a/%f", ""},  // no folders
        {"..", ""},    // no file name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PatternName(c.pattern, info, 7), c.name) << c.pattern;
    }
    // The modification date stands in for a missing capture date; no date gives zeros; a name
    // without an extension has an empty %C.
    info.captureDate.clear();
    EXPECT_EQ(PatternName("%Y", info, 1), "2027");
    info.modificationDate.clear();
    info.filename = "README";
    EXPECT_EQ(PatternName("%Y%m%d_%f.%C", info, 1), "00000000_README.");
}

TEST(FileNames, WildcardsStayWithinAFolder) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"DCIM/*/IMG*.JPG", "DCIM/100VX100/IMG0001.JPG", true},
        {"DCIM/*/IMG*.JPG", "DCIM/100VX100/IMG0001.BMP", false},
        {"DCIM/*.JPG", "DCIM/100VX100/IMG0001.JPG", false},
        {"*", "README.TXT", true},
        {"*", "DCIM/X", false},
        {"IMG?.JPG", "IMG1.JPG", true},
        {"IMG?.JPG", "IMG12.JPG", false},
        {"IMG[0-4].JPG", "IMG3.JPG", true},
        {"IMG[!0-4].JPG", "IMG3.JPG", false},
        {"IMG[ab].JPG", "IMGb.JPG", true},
        {"IMG[.JPG", "IMG[.JPG", true},  // an unclosed set is itself
        {"*.*", "A.B", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
    }
    EXPECT_TRUE(IsWildcard("DCIM/*"));
    EXPECT_FALSE(IsWildcard("DCIM/IMG0001.JPG"));
}

}  // namespace
}  // namespace vxcam
