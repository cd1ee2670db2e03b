// The remedy a refused open of the keyboard's node gets depends on the package's udev rule:
// missing, switched off, or there (the user is not the one at the console).
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/linux/hidraw_backend.h"

namespace tessarin::hidraw {
namespace {

namespace fs = std::filesystem;

class OpenRemedyTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("open-remedy." + std::to_string(getpid()));
        fs::remove_all(root_);
        for (const char* folder : {"etc", "lib"}) fs::create_directories(root_ / folder);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::vector<std::string> Folders() const { return {(root_ / "etc").string(), (root_ / "lib").string()}; }
    fs::path Rule(const char* folder) const { return root_ / folder / "70-tessarin-config.rules"; }

    fs::path root_;
};

TEST_F(OpenRemedyTest, SaysWhatTheRuleFileIs) {
    const std::string kSudo = "run it with sudo, or give named users the access with the group rule";
    EXPECT_EQ(OpenRemedyFor(Folders()).rfind("install the udev rule 70-tessarin-config.rules (the package does)", 0),
              0u);

    std::ofstream(Rule("lib")) << "KERNEL==\"hidraw*\", TAG+=\"uaccess\"\n";
    const std::string installed = OpenRemedyFor(Folders());
    EXPECT_NE(installed.find(Rule("lib").string() +
                             " is installed, and it grants the access only to the user at "
                             "the local console, not over ssh; " +
                             kSudo),
              std::string::npos)
        << installed;

    // The site's own file in the folder that wins, switched off as the README shows.
    fs::create_symlink("/dev/null", Rule("etc"));
    EXPECT_EQ(OpenRemedyFor(Folders()).rfind("the udev rule " + Rule("etc").string() + " is switched off; " + kSudo, 0),
              0u)
        << OpenRemedyFor(Folders());
    fs::remove(Rule("etc"));
    std::ofstream(Rule("etc")) << "";
    EXPECT_NE(OpenRemedyFor(Folders()).find(" is switched off; "), std::string::npos);

    // A site's group rule on the node: whatever the package's file, joining the group helps,
    // not the console.
    const std::string grouped = OpenRemedyFor(Folders(), NodeGroup{"tessarin", "crw-rw----"});
    EXPECT_EQ(grouped.rfind("the node is the group tessarin's (crw-rw----): a site rule grants it to that group; add "
                            "the user to it (`sudo usermod -aG tessarin USER`)",
                            0),
              0u)
        << grouped;
    EXPECT_EQ(grouped.find("console"), std::string::npos);
}

// The node's own group and mode decide whether a group rule is in force.
TEST_F(OpenRemedyTest, AGroupRuleIsReadFromTheNode) {
    const fs::path node = root_ / "hidraw9";
    std::ofstream(node) << "";
    fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(GroupGrantOf(node.string())) << "the group may not open it";
    EXPECT_FALSE(GroupGrantOf((root_ / "missing").string()));
    // Another group than root's: root gives the file one, anyone else has their own.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(node.c_str(), static_cast<uid_t>(-1), 4242), 0);
    }
    fs::permissions(node, fs::perms::group_read | fs::perms::group_write, fs::perm_options::add);
    if (geteuid() != 0 && getegid() == 0) GTEST_SKIP() << "the user's own group is root's";
    const auto group = GroupGrantOf(node.string());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->mode, "-rw-rw----");
    if (geteuid() == 0) {
        EXPECT_EQ(group->name, getgrgid(4242) ? getgrgid(4242)->gr_name : "4242");
    }
}

}  // namespace
}  // namespace tessarin::hidraw
