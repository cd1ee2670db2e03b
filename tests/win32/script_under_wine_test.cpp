// tessarin-script with a Write, on Wine's real hid.dll and setupapi.dll: the log must be the
// search over Wine's two HID interfaces line by line as the formats give it, each Result line
// the text that FormatMessageA returns here, and the search must end in the failure box.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <setupapi.h>

namespace {

// The system's text for a code, cut as the log cuts it: without its closing CR LF.
std::string CutText(DWORD code) {
    char buffer[128] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                   sizeof buffer, nullptr);
    return n < 3 ? std::string() : std::string(buffer, n - 2);
}

bool IsSystemText(const std::string& text) {
    for (DWORD code = 0; code < 16000; ++code)
        if (CutText(code) == text) return true;
    return false;
}

struct ScriptRun {
    DWORD exitCode = 0;
    std::string out;
};

// The program runs in this test's working directory, where ctest puts it.
ScriptRun RunScript(const std::string& scenarioFile) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string commandLine = "tessarin-script.exe " + scenarioFile;
    PROCESS_INFORMATION process{};
    ScriptRun run;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "tessarin-script.exe could not be started, error " << GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return run;
    }
    CloseHandle(writeEnd);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) run.out.append(chunk, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    return run;
}

// Walks the log in order; each Expect names the line it wants and stops the walk at the first
// line that differs, so the report points at the first departure.
class LogWalk {
public:
    explicit LogWalk(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    bool Line(const std::string& expected) {
        return Check([&](const std::string& line) { return line == expected; }, "\"" + expected + "\"");
    }
    bool Matching(const std::string& pattern) {
        const std::regex re(pattern);
        return Check([&](const std::string& line) { return std::regex_match(line, re); }, "/" + pattern + "/");
    }
    // An entry: the empty line, the name, and the Result line with one of the allowed texts.
    bool Entry(const std::string& name, const std::vector<std::string>& texts, const std::string& why) {
        if (!Line("") || !Line(name)) return false;
        const bool ok = Check(
            [&](const std::string& line) {
                for (const auto& text : texts)
                    if (line == "  Result = " + text) return true;
                return false;
            },
            "the Result line of " + name + " (" + why + ")");
        if (ok) lastResultText_ = Previous().substr(11);
        return ok;
    }
    // The text of the last Result line walked past.
    const std::string& LastResultText() const { return lastResultText_; }
    void SetLastResultText(std::string text) { lastResultText_ = std::move(text); }
    const std::string& Previous() const { return lines_[next_ - 1]; }
    bool AtEnd() const { return next_ == lines_.size(); }
    std::size_t Position() const { return next_; }

private:
    template <class Test>
    bool Check(Test test, const std::string& wanted) {
        if (failed_) return false;
        if (next_ >= lines_.size()) {
            ADD_FAILURE() << "the log ends at line " << next_ << "; expected " << wanted;
        } else if (!test(lines_[next_])) {
            ADD_FAILURE() << "log line " << next_ << " is \"" << lines_[next_] << "\"; expected " << wanted;
        } else {
            ++next_;
            return true;
        }
        failed_ = true;
        return false;
    }

    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    bool failed_ = false;
    std::string lastResultText_;
};

TEST(ScriptUnderWine, AWriteSearchesWinesTwoInterfacesAndFails) {
    const std::string scenarioFile = "write-under-wine.json";
    std::ofstream(scenarioFile) << R"({ "actions": [ "write" ] })"
                                << "\n";
    const ScriptRun run = RunScript(scenarioFile);
    // The run ends in the Write's error box: tessarin-script says so by its exit status.
    ASSERT_EQ(run.exitCode, 1u) << run.out;
    const auto transcript = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(transcript.is_discarded()) << run.out;
    const auto lines = transcript.at("log").get<std::vector<std::string>>();

    const std::string success = CutText(0);
    ASSERT_FALSE(success.empty()) << "FormatMessageA has no text for 0 here";
    // A call that succeeds either sets 0 or leaves what the call before it left.
    auto unchangedOrZero = [&](const LogWalk& walk) {
        return std::vector<std::string>{success, walk.LastResultText()};
    };

    LogWalk walk(lines);
    ASSERT_TRUE(walk.Line("") && walk.Line("GetHidGuid") && walk.Matching("  Result = .*"));
    // GetHidGuid touches no error value: the line shows whatever the process left before.
    walk.SetLastResultText(walk.Previous().substr(11));
    EXPECT_TRUE(IsSystemText(walk.LastResultText())) << "\"" << walk.Previous() << "\" is no system text";
    ASSERT_TRUE(walk.Line("  GUID for system HIDs: 4D1E55B2-F16F-11CF-88 CB 00 11 11 00 00 30 "));
    ASSERT_TRUE(walk.Entry("SetupDiClassDevs", unchangedOrZero(walk), "a success"));

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE("Wine's interface " + std::to_string(k));
        ASSERT_TRUE(walk.Entry("SetupDiEnumDeviceInterfaces", unchangedOrZero(walk), "a success"));
        ASSERT_TRUE(walk.Line("  DeviceInfoSet for device #" + std::to_string(k) + ": "));
        ASSERT_TRUE(walk.Line("  cbSize = " + std::to_string(sizeof(SP_DEVICE_INTERFACE_DATA))));
#ifndef _WIN64
        EXPECT_EQ(walk.Previous(), "  cbSize = 28");
#endif
        ASSERT_TRUE(walk.Line("  InterfaceClassGuid.Data1 = 4D1E55B2"));
        ASSERT_TRUE(walk.Line("  InterfaceClassGuid.Data2 = F16F"));
        ASSERT_TRUE(walk.Line("  InterfaceClassGuid.Data3 = 11CF"));
        ASSERT_TRUE(walk.Matching("  Flags = [1-9A-F][0-9A-F]{0,7}|  Flags = 0"));

        ASSERT_TRUE(walk.Entry("SetupDiGetDeviceInterfaceDetail", {CutText(ERROR_INSUFFICIENT_BUFFER)},
                               "the size query fails for want of a buffer"));
        ASSERT_TRUE(walk.Line("  (OK to say too small)"));
        ASSERT_TRUE(walk.Matching("  Required buffer size for the data: [1-9][0-9]*"));
        const int requiredSize = std::stoi(walk.Previous().substr(37));
        ASSERT_TRUE(walk.Entry(" Result of second call: ", unchangedOrZero(walk), "a success"));
        ASSERT_TRUE(walk.Line("  MyDeviceInterfaceDetailData.cbSize: " +
                              std::to_string(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))));
        ASSERT_TRUE(walk.Line("  Device pathname: "));
        const std::string pid = "000" + std::to_string(k + 1);
        ASSERT_TRUE(walk.Matching(R"(    \\\\\?\\hid#vid_845e&pid_)" + pid +
                                  R"(#[^\\]*\{4d1e55b2-f16f-11cf-88cb-001111000030\})"));
        const std::string path = walk.Previous().substr(4);
        // The size the query reported: the 4 bytes before DevicePath, the path and its NUL.
        EXPECT_EQ(requiredSize, static_cast<int>(4 + path.size() + 1));

        ASSERT_TRUE(walk.Entry("CreateFile", {success}, "an open that succeeds sets 0"));
        ASSERT_TRUE(walk.Matching("  Returned handle: [1-9A-F][0-9A-F]{0,7}h"));
        EXPECT_NE(walk.Previous(), "  Returned handle: FFFFFFFFh");
        ASSERT_TRUE(walk.Entry("HidD_GetAttributes", unchangedOrZero(walk), "a success"));
        ASSERT_TRUE(walk.Line("  HIDD_ATTRIBUTES structure filled without error."));
        ASSERT_TRUE(walk.Line("  Structure size: 12"));
        ASSERT_TRUE(walk.Line("  Vendor ID: 845E"));
        ASSERT_TRUE(walk.Line("  Product ID: " + std::to_string(k + 1)));
        ASSERT_TRUE(walk.Line("  Version Number: 0"));
        ASSERT_TRUE(walk.Entry("CloseHandle", unchangedOrZero(walk), "not the keyboard: closed again"));
    }
    ASSERT_TRUE(walk.Entry("SetupDiEnumDeviceInterfaces", {CutText(ERROR_NO_MORE_ITEMS)}, "past the last interface"));
    ASSERT_TRUE(walk.Entry("DestroyDeviceInfoList", unchangedOrZero(walk), "a success"));
    ASSERT_TRUE(walk.Line(" Device not found."));
    // The window unloads with no handle open: CloseDevice logs nothing.
    EXPECT_TRUE(walk.AtEnd()) << "lines after \" Device not found.\": " << lines.size() - walk.Position();

    EXPECT_EQ(transcript.at("selectedLogIndex").get<int>(), static_cast<int>(lines.size()) - 1);
    EXPECT_FALSE(transcript.at("deviceDetected").get<bool>());
    EXPECT_EQ(transcript.at("configReport").get<std::string>().substr(0, 12), "00 A1 FF 68 ");
    const auto& boxes = transcript.at("messageBoxes");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].at("title"), "Error Message");
    EXPECT_EQ(boxes[0].at("text"), " WriteConfiguration Failed ");
    EXPECT_EQ(boxes[0].at("buttons"), nlohmann::json::array({"OK"}));
    EXPECT_EQ(boxes[0].at("icon"), "none");
}

}  // namespace
