// The escaping of the messages that quote what a user or a device gave, and of the arguments a
// log's header shows.
#include "text/quoted_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <algorithm>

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

// The length of the UTF-8 character that starts `text`, 0 when it starts with no valid one
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t Utf8Length(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    return length;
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

std::string EscapedControls(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        const std::size_t length = lead < 0x80 ? 1 : Utf8Length(text);
        // U+0080 to U+009F are C2 80 to C2 9F: controls that some terminals obey.
        const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
        if (length > 1 && !c1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        for (const char ch : text.substr(0, std::max<std::size_t>(length, 1))) AppendEscaped(out, ch, 0);
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

std::string ShellQuoted(std::string_view arg) {
    bool plain = !arg.empty();
    bool control = false;
    for (const char c : arg) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) control = true;
        if (!(std::isalnum(byte) || std::strchr("_-./:=,+@%", c) != nullptr || byte >= 0x80)) plain = false;
    }
    if (plain) return std::string(arg);
    if (!control) {
        std::string quoted = "'";
        for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string quoted = "$'";
    for (const char c : arg) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace tessarin
