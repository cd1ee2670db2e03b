// The entries that report operating-system calls in the window's list.
#include "log/api_result_log.h"

namespace tessarin {

ApiResultLog::ApiResultLog(LogList& lstResults, SystemLookup lookup) : lstResults_(lstResults), lookup_(lookup) {}

void ApiResultLog::TakeLastError() { LastApiError = lookup_.lastError(); }

void ApiResultLog::LogApiResult(std::string_view name) {
    lstResults_.AddItem("");
    const std::string text = SystemErrorText(LastApiError);
    lstResults_.AddItem(name);
    lstResults_.AddItem("  Result = " + text);
    SelectLastLine();
}

std::string ApiResultLog::SystemErrorText(std::uint32_t code) {
    char buffer[kLookupBufferSize] = {};
    std::uint32_t stored = lookup_.lookUpMessage(code, buffer, kLookupBufferSize);
    TakeLastError();
    // A lookup that claims more than it was given room for is clipped, never read past.
    if (stored > kLookupBufferSize - 1) stored = kLookupBufferSize - 1;
    if (stored < 3) return {};
    return std::string(buffer, stored - 2);
}

void ApiResultLog::AddLine(std::string_view line) { lstResults_.AddItem(line); }

void ApiResultLog::SelectLastLine() { lstResults_.SetListIndex(lstResults_.ListCount() - 1); }

}  // namespace tessarin
