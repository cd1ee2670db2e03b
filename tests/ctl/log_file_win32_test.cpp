// The --log file on Windows: a name outside the ANSI code page is the file created and
// appended to; a folder, a device and a symbolic link are refused (the --record file's too).
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/unicode_arguments.h"
#include "log/log_file.h"
#include "log/record_file.h"

namespace {

using tessarin::log::LogFile;
namespace fs = std::filesystem;

fs::path Work() {
    const fs::path dir = fs::temp_directory_path() / ("log-file-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
    return dir;
}

std::string Utf8(const fs::path& path) { return tessarin::Utf8FromWide(path.wstring()); }

TEST(LogFileOnWindows, AUnicodeNameIsTheFileWrittenAndAppended) {
    const fs::path dir = Work();
    const fs::path file = dir / L"\u0436\u0443\u0440\u043d\u0430\u043b.log";  // "журнал.log"
    std::string why;
    for (const char* block : {"first\n", "second\n"}) {
        auto log = LogFile::Open(Utf8(file), why);
        ASSERT_TRUE(log) << why;
        ASSERT_TRUE(log->Append(block, why)) << why;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\nsecond\n");
    in.close();
    fs::remove_all(dir);
}

TEST(LogFileOnWindows, RefusesAFolderAndADevice) {
    const fs::path dir = Work();
    fs::create_directory(dir / "folder");
    std::string why;
    EXPECT_FALSE(LogFile::Open(Utf8(dir / "folder"), why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(LogFile::Open("NUL", why));
    EXPECT_EQ(why, "is not a regular file");
    EXPECT_FALSE(tessarin::log::RecordFile::Open("NUL", why)) << "the --record file opens by the same rule";
    EXPECT_EQ(why, "is not a regular file");
    fs::remove_all(dir);
}

// A new log or record carries its own security: this account alone, nothing of the folder's.
TEST(LogFileOnWindows, ANewFileIsForThisAccountAlone) {
    const fs::path dir = Work();
    const fs::path file = dir / "new.csv";
    std::string why;
    ASSERT_TRUE(tessarin::log::RecordFile::Open(Utf8(file), why)) << why;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char user[256];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    // Windows shows the one entry the file was made with; Wine shows the file's Unix
    // permissions, always with SYSTEM beside the owner. Neither may grant the folder's users.
    int granted = 0;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        const PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        wchar_t* text = nullptr;
        ConvertSidToStringSidW(sid, &text);
        const std::string shown = text != nullptr ? tessarin::Utf8FromWide(text) : "?";
        if (text != nullptr) LocalFree(text);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << shown;
        EXPECT_TRUE(EqualSid(sid, self) || IsWellKnownSid(sid, WinLocalSystemSid)) << "granted to " << shown;
        if (EqualSid(sid, self)) ++granted;
    }
    EXPECT_EQ(granted, 1);
    LocalFree(descriptor);
    fs::remove_all(dir);
}

TEST(LogFileOnWindows, RefusesASymbolicLink) {
    const fs::path dir = Work();
    std::string why;
    const fs::path target = dir / "target.log";
    std::ofstream(target, std::ios::binary) << "kept\n";
    // Wine 8 says it made the link and makes none; real Windows needs a privilege or
    // developer mode for it.
    if (!CreateSymbolicLinkW((dir / "planted.log").c_str(), target.c_str(), 0) ||
        GetFileAttributesW((dir / "planted.log").c_str()) == INVALID_FILE_ATTRIBUTES) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no symbolic links can be made here";
    }
    EXPECT_FALSE(LogFile::Open(Utf8(dir / "planted.log"), why));
    EXPECT_EQ(why, "is a symbolic link or junction, which a log never follows");
    EXPECT_EQ(fs::file_size(target), 5u);
    fs::remove_all(dir);
}

}  // namespace
