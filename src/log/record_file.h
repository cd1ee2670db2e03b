// The bench's traceability record (--record FILE): one CSV row per keyboard, appended as each
// one finishes, under a header row written once, when the file is new. Opened as safely as the
// --log file (log_file.h), one write per row, so that runs sharing a record never mix rows.
//
// CSV as RFC 4180 has it, CRLF line ends included: the form every spreadsheet and CSV reader
// takes on both platforms, and a field's own line breaks stay inside its quotes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_file.h"

namespace tessarin::log {

// One keyboard, its fields as the run's report shows them ("0xFFF0", "ZL-A1 Linux (0x20)").
struct RecordRow {
    std::chrono::system_clock::time_point at;
    std::string host;
    std::string serial;
    std::string port;
    std::string vendorId;
    std::string productId;
    std::string version;
    std::string configBefore;
    std::string configAfter;
    std::string result;  // "OK", "FAIL"
    std::string reason;
};

class RecordFile {
public:
    // As LogFile::Open, refusals and their reasons included.
    static std::optional<RecordFile> Open(const std::string& path, std::string& why);

    // Appends the row (after the header when the file was empty at its open) in one write.
    bool Append(const RecordRow& row, std::string& why);

private:
    RecordFile(LogFile file, bool headerDue) : file_(std::move(file)), headerDue_(headerDue) {}
    LogFile file_;
    bool headerDue_;
};

// A field, quoted when it holds a comma, a quote, CR or LF, its quotes doubled.
std::string CsvField(std::string_view text);
// The fields, separated by commas, ending in CR LF.
std::string CsvRow(const std::vector<std::string>& fields);
// The header row, and a row's fields in its order.
std::string RecordHeader();
std::vector<std::string> RecordFields(const RecordRow& row);

// This machine's name, as the record shows it; empty when the system does not say.
std::string LocalHostName();

}  // namespace tessarin::log
