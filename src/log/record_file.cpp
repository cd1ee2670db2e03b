#include "log/record_file.h"

#include <utility>

#include "text/quoted_text.h"
#include "text/unicode_text.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

namespace tessarin::log {

std::optional<RecordFile> RecordFile::Open(const std::string& path, std::string& why) {
    std::optional<LogFile> file = LogFile::Open(path, why, true);
    if (!file) return std::nullopt;
    return RecordFile(std::move(*file));
}

bool RecordFile::Append(const RecordRow& row, std::string& why) {
    if (!file_.Lock(why)) return false;
    bool appended = false;
    if (const std::optional<std::uint64_t> size = file_.Size(); !size) {
        why = "its size cannot be read";
    } else {
        std::string text;
        if (*size == 0) {
            text = RecordHeader();
        } else {
            // A row that another program left without its line end would have this one glued on.
            const std::string last = file_.BytesBefore(*size, 1);
            if (last == "\r")
                text.push_back('\n');
            else if (last != "\n")
                text.append("\r\n");
        }
        text += CsvRow(RecordFields(row));
        appended = file_.AppendWhole(*size, text, why);
    }
    file_.Unlock();
    return appended;
}

namespace {

// Digits with the marks of a number, a sum, a date or a time, and at least one digit: what a
// spreadsheet takes for a number (00012345 loses its zeros, 1E5 becomes 100000, 1-2 a date,
// -2+3 the number 1), an optional = or @ before it.
bool NumberLike(std::string_view text) {
    if (!text.empty() && (text.front() == '=' || text.front() == '@')) text.remove_prefix(1);
    return text.find_first_of("0123456789") != std::string_view::npos &&
           text.find_first_not_of("0123456789.eE+-*/^:%") == std::string_view::npos;
}

}  // namespace

std::string CsvField(std::string_view raw) {
    const std::string escaped = EscapedControls(raw);
    std::string_view text = escaped;
    std::string guarded;
    if (NumberLike(text)) {
        // Kept as the text it is: a formula whose value is that text, which spreadsheets show
        // as written. It holds no quote, so it needs none doubled inside.
        guarded.append("=\"").append(text).append("\"");
        text = guarded;
    } else if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
        // A device's text that a spreadsheet would run as a formula is kept as text with a
        // leading apostrophe.
        guarded.assign(1, '\'').append(text);
        text = guarded;
    }
    if (text.find_first_of(",\"") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) row += ',';
        row += CsvField(fields[i]);
    }
    return row + "\r\n";
}

std::string RecordHeader() {
    return CsvRow({"time", "host", "serial", "port", "vendor_id", "product_id", "version", "config_before",
                   "config_after", "result", "reason", "program_version", "target_config", "verified"});
}

std::vector<std::string> RecordFields(const RecordRow& row) {
    return {IsoTime(row.at), row.host,
            row.serial,      row.port,
            row.vendorId,    row.productId,
            row.version,     row.configBefore,
            row.configAfter, row.result,
            row.reason,      row.programVersion,
            row.target,      row.verified ? "yes" : "no"};
}

std::string LocalHostName() {
#ifdef _WIN32
    wchar_t name[256];
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
    return Utf8FromWide(std::wstring(name, size));
#else
    char name[HOST_NAME_MAX + 1] = {};
    // One byte is held back, so the zeroed array ends the name even if gethostname does not.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

}  // namespace tessarin::log
