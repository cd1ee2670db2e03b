// Feeds arbitrary bytes to the text writers: the UTF-8 and UTF-16 conversions that device
// strings cross, the escaping of messages and of the record, and the record's CSV fields. No
// crash, nothing lost where the text was valid, and nothing written that a terminal or a line-
// based reader would act on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/quoted_text.h"
#include "text/unicode_text.h"
#include "log/record_file.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool Controlled(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

bool ValidUtf8(std::string_view text) {
    const std::u16string wide = tessarin::Utf16FromUtf8(text);
    return tessarin::Utf8FromUtf16(wide) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessarin;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // UTF-8 to UTF-16 and back: the same text when it held no replacement character and none
    // was needed; the other way round, the same for UTF-16 without unpaired surrogates.
    const std::u16string wide = Utf16FromUtf8(text);
    if (wide.find(u'\uFFFD') == std::u16string::npos && Utf8FromUtf16(wide) != text)
        Broken("UTF-8 lost in a round trip");
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string narrow = Utf8FromUtf16(units);
    if (!ValidUtf8(narrow)) Broken("UTF-16 made text that is no UTF-8");
    if (units.find(u'\uFFFD') == std::u16string::npos && narrow.find("\xEF\xBF\xBD") == std::string::npos &&
        Utf16FromUtf8(narrow) != units)
        Broken("UTF-16 lost in a round trip");

    // The escapes: nothing a terminal acts on, valid UTF-8, and valid text kept as it was.
    const std::string escaped = EscapedControls(text);
    if (Controlled(escaped) || !ValidUtf8(escaped)) Broken("a control or a bad byte left unescaped");
    if (!Controlled(text) && ValidUtf8(text) && escaped.find('\\') == std::string::npos && escaped != text)
        Broken("plain text changed by the escapes");
    if (Controlled(EscapedText(text)) || Controlled(QuotedText(text))) Broken("a message let a control through");

    // A CSV field: one line, quoted by RFC 4180, and its value the escaped text behind at most
    // one guard (an apostrophe, or the formula ="..." that keeps a number as text).
    const std::string field = log::CsvField(text);
    if (field.find_first_of("\r\n") != std::string::npos) Broken("a line end inside a field");
    std::string value = field;
    if (!field.empty() && field.front() == '"') {
        if (field.size() < 2 || field.back() != '"') Broken("a quoted field not closed");
        value.clear();
        for (std::size_t i = 1; i + 1 < field.size(); ++i) {
            if (field[i] == '"') {
                if (field[i + 1] != '"' || i + 2 >= field.size()) Broken("a lone quote inside a field");
                ++i;
            }
            value += field[i];
        }
    } else if (field.find_first_of(",\"") != std::string::npos) {
        Broken("a comma or a quote in an unquoted field");
    }
    if (value != escaped && value != "'" + escaped && value != "=\"" + escaped + "\"")
        Broken("a field is not its text");
    const std::string row = log::CsvRow({text, text});
    if (row.size() < 2 || row.compare(row.size() - 2, 2, "\r\n") != 0 || row.find('\n') != row.size() - 1)
        Broken("a row is not one line");
    return 0;
}
