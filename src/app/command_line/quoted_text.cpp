// The escaping of the messages that quote what a user or a device gave.
#include "app/command_line/quoted_text.h"

namespace tessarin {
namespace {

// Appends `ch` escaped; `quote` is 0 for bare text.
void AppendEscaped(std::string& out, char ch, char quote) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(ch);
    if (quote != 0 && (ch == quote || ch == '\\')) {
        out += '\\';
        out += ch;
    } else if (ch == '\n') {
        out += "\\n";
    } else if (ch == '\t') {
        out += "\\t";
    } else if (ch == '\r') {
        out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    } else if (byte >= 0x80) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    } else {
        out += ch;
    }
}

}  // namespace

std::string QuotedText(std::string_view text, char quote, std::size_t longest) {
    std::string out(1, quote);
    for (const char ch : text.substr(0, longest)) AppendEscaped(out, ch, quote);
    out += quote;
    if (text.size() > longest) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string EscapedText(std::string_view text) {
    std::string out;
    for (const char ch : text) AppendEscaped(out, ch, 0);
    return out;
}

}  // namespace tessarin
