// The target directory rules: one trailing backslash removed, then the
// drive-colon-backslash and length test.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "installer/installer.h"

namespace {

// Checks what becomes of the text typed into the target field: each table row goes through
// withoutTrailingBackslash, and the shortened text, not the typed one, goes on to
// isValidTargetPath. A row therefore holds the typed text, the text expected after the first call
// and the verdict expected from the second. A separate test covers isKernelPacketName and shares
// nothing with the table.
struct TargetCase {
    const char* name;
    const char* typed;     // what the text field returned
    const char* accepted;  // TargetPath after the backslash removal
    bool valid;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.name;
}

class TargetPathTest : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetPathTest, RemovesOneBackslashThenValidates) {
    const TargetCase& c = GetParam();
    const std::string target = installer::withoutTrailingBackslash(c.typed);
    EXPECT_EQ(target, c.accepted) << "typed \"" << c.typed << "\"";
    EXPECT_EQ(installer::isValidTargetPath(target), c.valid) << "typed \"" << c.typed << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetPathTest,
    testing::Values(TargetCase{"Typed", "C:\\velor", "C:\\velor", true},
                    TargetCase{"OneBackslashAdded", "C:\\velor\\", "C:\\velor", true},
                    TargetCase{"TwoBackslashesOneStays", "C:\\velor\\\\", "C:\\velor\\", true},
                    TargetCase{"DriveRoot", "C:\\", "C:", false},
                    TargetCase{"RootAndBackslashThreeLong", "C:\\\\", "C:\\", false},
                    TargetCase{"FourCharactersShortest", "C:\\x", "C:\\x", true},
                    TargetCase{"FourCharactersAndBackslash", "C:\\x\\", "C:\\x", true},
                    TargetCase{"ForwardSlash", "C:/velor", "C:/velor", false},
                    TargetCase{"NotAColon", "C;\\velor", "C;\\velor", false},
                    TargetCase{"LowerCaseDrive", "c:\\velor", "c:\\velor", true},
                    TargetCase{"DriveLetterUntested", "1:\\velor", "1:\\velor", true},
                    TargetCase{"RestUntested", "C:\\ a*?|", "C:\\ a*?|", true},
                    TargetCase{"OnlyABackslash", "\\", "", false},
                    TargetCase{"Empty", "", "", false},
                    TargetCase{"NoDriveLetter", ":\\velor", ":\\velor", false}),
    [](const testing::TestParamInfo<TargetCase>& row) { return std::string(row.param.name); });

TEST(KernelPacketName, UpperCasedWithoutTrailingBlanks) {
    EXPECT_TRUE(installer::isKernelPacketName("VELINS.VPK"));
    EXPECT_TRUE(installer::isKernelPacketName("velins.vpk  "));
    // Blanks are dropped at the end only, so a leading one makes this a different name.
    EXPECT_FALSE(installer::isKernelPacketName(" VELINS.VPK"));
    EXPECT_FALSE(installer::isKernelPacketName("VELINS.VP"));
    EXPECT_FALSE(installer::isKernelPacketName("VELINSX.VPK"));
    EXPECT_FALSE(installer::isKernelPacketName(""));
}

}  // namespace
