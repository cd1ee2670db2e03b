// The bench's traceability record (--record FILE): one CSV row per keyboard, appended as each
// one finishes, under a header row written once, when the file is empty. Opened as safely as
// the --log file (log_file.h); each row is appended under an exclusive lock on the file, with
// the look at its size and its end, so that runs sharing a record never lose, mix or glue
// rows, nor write the header twice; a row not written whole is taken back.
//
// CSV as RFC 4180 has it, CRLF line ends included: the form every spreadsheet and CSV reader
// takes on both platforms. A field's control characters are escaped visibly (\n, \u001B), as
// on the terminal, so that `cat` runs no escape code and each row is one line; a text that a
// spreadsheet would run as a formula gets a leading apostrophe, and one it would turn into a
// number or a date (00012345, 1E5, 1-2) is written as the formula ="TEXT", which keeps it text.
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
    std::string programVersion;  // of the program that wrote the row
    std::string target;          // the configuration asked for
    bool verified = false;       // the keyboard was read holding the target at the end
};

class RecordFile {
public:
    // As LogFile::Open, refusals and their reasons included.
    static std::optional<RecordFile> Open(const std::string& path, std::string& why);

    // Appends the row under the file's lock: after the header when the file is empty, after a
    // line end when its last line has none. False, with the reason, when the row could not be
    // written whole; the file is then as it was.
    bool Append(const RecordRow& row, std::string& why);

private:
    explicit RecordFile(LogFile file) : file_(std::move(file)) {}
    LogFile file_;
};

// A field: control characters escaped, the guards for a spreadsheet applied, and quoted when
// it holds a comma or a quote (doubled).
std::string CsvField(std::string_view text);
// The fields, separated by commas, ending in CR LF.
std::string CsvRow(const std::vector<std::string>& fields);
// The header row, and a row's fields in its order.
std::string RecordHeader();
std::vector<std::string> RecordFields(const RecordRow& row);

// This machine's name, as the record shows it; empty when the system does not say.
std::string LocalHostName();

}  // namespace tessarin::log
