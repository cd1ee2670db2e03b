// The entries that report operating-system calls in the window's list, with the system's text
// for the error value each call left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/log_list.h"

namespace tessarin {

// How the log reaches the platform: the calling thread's last-error value, and the lookup of
// a message text (the system's FormatMessage contract: characters stored without the NUL, 0 on
// failure). Injected so the log stays free of any platform.
struct SystemLookup {
    std::uint32_t (*lastError)();
    std::uint32_t (*lookUpMessage)(std::uint32_t code, char* buffer, std::uint32_t size);
};

class ApiResultLog {
public:
    static constexpr std::uint32_t kLookupBufferSize = 128;

    ApiResultLog(LogList& lstResults, SystemLookup lookup);

    // Stores the thread's last-error value; called right after every operating-system call.
    void TakeLastError();

    // An empty line, the name, "  Result = " and the text for LastApiError; then the last
    // line is selected.
    void LogApiResult(std::string_view name);

    // The system's message for the code without its closing CR LF; empty when the lookup
    // fails or stores fewer than three characters. The lookup is itself a reported call.
    std::string SystemErrorText(std::uint32_t code);

    // A value line: appended without moving the selection.
    void AddLine(std::string_view line);

    void SelectLastLine();

    std::uint32_t LastApiError = 0;

private:
    LogList& lstResults_;
    SystemLookup lookup_;
};

}  // namespace tessarin
