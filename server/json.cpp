/*
 * Turns a tree of Json values into compact JSON text. dump starts an empty string and dumpTo
 * appends to it, calling itself for nested arrays and objects, so one buffer is shared by the
 * whole tree. String values and member names both go through appendJsonString, which escapes them
 * and checks each non-ASCII sequence with validUtf8SequenceLength. Trees are grown with set and
 * push, which turn a null value into the container they need.
 */
#include "json.h"

#include <array>
#include <stdexcept>

namespace quenvarel::demo {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at text[0], or 0 when it is not valid.
std::size_t validUtf8SequenceLength(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // fail every range test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The bounds test comes first, so a sequence cut off by the end of text counts as invalid
    // instead of reading past it. Byte 0 has no such test, so text must not be empty.
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII characters in two
    // bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if (lead == 0xE0 && byte(1) < 0xA0)
            return 0; // overlong
        if (lead == 0xED && byte(1) > 0x9F)
            return 0; // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // Below 0x90 the second byte would encode a code point under U+10000, which has a shorter
        // form.
        if (lead == 0xF0 && byte(1) < 0x90)
            return 0;
        // F4 8F BF BF is U+10FFFF, the last code point, so a larger second byte is out of range.
        if (lead == 0xF4 && byte(1) > 0x8F)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

// Appends without looking for an existing key: setting the same key twice writes it twice. A null
// value becomes an object first, while any other non-object kind throws and is left unchanged.
Json& Json::set(std::string key, Json value) {
    if (isNull())
        value_ = Object{};
    auto* members = std::get_if<Object>(&value_);
    if (members == nullptr)
        throw std::logic_error("Json::set on a value that is not an object");
    members->emplace_back(std::move(key), std::move(value));
    return *this;
}

// Mirrors set for arrays: null becomes an array, so a default-constructed Json can be filled
// directly. An object is refused, not converted.
Json& Json::push(Json value) {
    if (isNull())
        value_ = Array{};
    auto* items = std::get_if<Array>(&value_);
    if (items == nullptr)
        throw std::logic_error("Json::push on a value that is not an array");
    items->push_back(std::move(value));
    return *this;
}

std::string Json::dump() const {
    std::string out;
    dumpTo(out);
    return out;
}

// The branch is chosen at compile time for each alternative of value_. The last else handles
// Object by elimination, so a new alternative needs its own branch before it.
void Json::dumpTo(std::string& out) const {
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += value ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out += std::to_string(value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendJsonString(out, value);
            } else if constexpr (std::is_same_v<T, Array>) {
                out += '[';
                // The comma goes before every item but the first, so an empty array gives [] and
                // no trailing comma appears.
                bool first = true;
                for (const auto& item : value) {
                    if (!first)
                        out += ',';
                    first = false;
                    item.dumpTo(out);
                }
                out += ']';
            } else {
                out += '{';
                bool first = true;
                for (const auto& [key, member] : value) {
                    if (!first)
                        out += ',';
                    first = false;
                    appendJsonString(out, key);
                    out += ':';
                    member.dumpTo(out);
                }
                out += '}';
            }
        },
        value_);
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr std::array<char, 16> hex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = validUtf8SequenceLength(text.substr(i));
            if (length == 0) {
                out += replacementCharacter;
                // Only one byte is skipped, so a valid character right after a broken one is kept.
                // For example, E2 82 41 gives two replacement characters and then A.
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            // The remaining control characters need the four-digit form. The leading 00 is fixed
            // because c is below 0x20: 0x1F gives the digits 1 and f, hence 001f.
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

} // namespace quenvarel::demo
