// The target directory rules: one trailing backslash removed, then the
// drive-colon-backslash and length test.
#include <gtest/gtest.h>

#include <string>

#include "installer/installer.h"

namespace {

struct TargetCase {
    const char* typed;     // what the text field returned
    const char* accepted;  // TargetPath after the backslash removal
    bool valid;
};

class TargetPathTest : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetPathTest, RemovesOneBackslashThenValidates) {
    const TargetCase& c = GetParam();
    const std::string target = installer::withoutTrailingBackslash(c.typed);
    EXPECT_EQ(target, c.accepted) << "typed \"" << c.typed << "\"";
    EXPECT_EQ(installer::isValidTargetPath(target), c.valid) << "typed \"" << c.typed << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetPathTest,
    testing::Values(TargetCase{"C:\\velor", "C:\\velor", true},
                    TargetCase{"C:\\velor\\", "C:\\velor", true},      // one backslash added
                    TargetCase{"C:\\velor\\\\", "C:\\velor\\", true},  // two: one stays
                    TargetCase{"C:\\", "C:", false},                   // drive root
                    TargetCase{"C:\\\\", "C:\\", false},               // root + backslash: 3 long
                    TargetCase{"C:\\x", "C:\\x", true},                // 4 characters: shortest
                    TargetCase{"C:\\x\\", "C:\\x", true},
                    TargetCase{"C:/velor", "C:/velor", false},    // forward slash
                    TargetCase{"C;\\velor", "C;\\velor", false},  // not a colon
                    TargetCase{"c:\\velor", "c:\\velor", true},   // lower-case drive
                    TargetCase{"1:\\velor", "1:\\velor", true},   // drive letter untested
                    TargetCase{"C:\\ a*?|", "C:\\ a*?|", true},   // rest untested
                    TargetCase{"\\", "", false}, TargetCase{"", "", false},  // empty text
                    TargetCase{":\\velor", ":\\velor", false}));

TEST(KernelPacketName, UpperCasedWithoutTrailingBlanks) {
    EXPECT_TRUE(installer::isKernelPacketName("VELINS.VPK"));
    EXPECT_TRUE(installer::isKernelPacketName("velins.vpk  "));
    EXPECT_FALSE(installer::isKernelPacketName(" VELINS.VPK"));
    EXPECT_FALSE(installer::isKernelPacketName("VELINS.VP"));
    EXPECT_FALSE(installer::isKernelPacketName("VELINSX.VPK"));
    EXPECT_FALSE(installer::isKernelPacketName(""));
}

}  // namespace
