/*
 * Turns a run's results into CSV rows and appends them to a file opened through LogFile, which
 * supplies the checks and owns the handle. The size read at the open decides whether the first
 * Append also writes the header. RecordFields gives a row's values, CsvRow joins them, and
 * CsvField guards and quotes each one.
 */
#include "log/record_file.h"

#include <utility>

#include "app/unicode_arguments.h"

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
    std::optional<LogFile> file = LogFile::Open(path, why);
    if (!file) return std::nullopt;
    const std::optional<std::uint64_t> size = file->Size();
    if (!size) {
        why = "its size cannot be read";
        return std::nullopt;
    }
    return RecordFile(std::move(*file), *size == 0);
}

// The header stays due until an append succeeds, so a failed first row leaves it for the next try.
bool RecordFile::Append(const RecordRow& row, std::string& why) {
    const std::string text = (headerDue_ ? RecordHeader() : std::string()) + CsvRow(RecordFields(row));
    if (!file_.Append(text, why)) return false;
    headerDue_ = false;
    return true;
}

std::string CsvField(std::string_view text) {
    // A serial number is the device's own text: one that begins like a formula would be run by
    // the spreadsheet that opens the record, so it is kept as text with a leading apostrophe.
    std::string guarded;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        guarded.assign(1, '\'').append(text);
        // The view now points into `guarded`, which is declared outside the block so that it
        // outlives it. Guarding comes before quoting: =1,2 becomes '=1,2 and then "'=1,2".
        text = guarded;
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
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
                   "config_after", "result", "reason"});
}

std::vector<std::string> RecordFields(const RecordRow& row) {
    // Same order as the names in RecordHeader: change both together, or values land under the
    // wrong column.
    return {IsoTime(row.at), row.host,         row.serial,      row.port,   row.vendorId, row.productId,
            row.version,     row.configBefore, row.configAfter, row.result, row.reason};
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
