/*
 * Handles the text forms used in URLs and HTML: percent escapes, query strings and character
 * entities. parseQuery cuts the raw text into names and values and passes each through
 * percentDecode, which relies on hexValue to recognise digits. percentEncode and escapeHtml work
 * the other way, byte by byte, for output.
 */
#include "url_text.h"

namespace quenvarel::demo {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Makes one pass, so decoded output is not decoded again: "%2541" gives "%41". The result may hold
// any bytes, including NUL or invalid UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside text. "%41" passes with i at 0 and size 3, while "%4" is
            // refused.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            // A space becomes %20 and a plus %2B, so both survive percentDecode whichever way
            // plusIsSpace is set.
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

// Splits before decoding, so an escaped separator stays data: "a=x%26y" gives a with value "x&y".
// Repeated names are kept in order.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> items;
    while (!text.empty()) {
        const auto end = text.find('&');
        const auto pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (pair.empty())
            continue;
        // Only the first equals sign separates, so "a=1=2" has the value "1=2". With none, as in
        // "flag", the whole piece is the name and the value is empty.
        const auto equals = pair.find('=');
        auto name = percentDecode(pair.substr(0, equals), true);
        auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                      : percentDecode(pair.substr(equals + 1), true);
        if (name && value)
            items.emplace_back(std::move(*name), std::move(*value));
    }
    return items;
}

// Each input character is replaced once, so the ampersands of inserted entities are not escaped
// again. Escaping both quote characters lets the result sit inside either kind of quoted
// attribute.
std::string escapeHtml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace quenvarel::demo
