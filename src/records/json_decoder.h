#pragma once

// Strict decoding on simdjson's DOM parser (validated in full, with the fastest kernel this CPU has),
// then one walk over the parsed tape that converts each value straight into its record field. Include only
// where records are instantiated.

#include "records/json_codec.h"

#include <array>
#include <cstdint>
#include <simdjson.h>

namespace quenvarel::json::detail {

namespace dom = simdjson::dom;

// Parses a whole document with the calling thread's parser, which is reused between documents so that
// its buffers are allocated once. The parser reads a little past the end of its input: when the array
// has that much spare room after its data it parses in place, otherwise it parses a copy in a padded
// buffer that is also reused.
simdjson::error_code parseDocument(const QByteArray& json, dom::element& root);
// Gives the buffers back after an unusually large document, so a one-off snapshot does not keep
// several times its size resident for the life of the thread.
void releaseLargeParserBuffers();

bool decodeValue(dom::element value, QUrl& out);
bool decodeValue(dom::element value, QUuid& out);
bool decodeValue(dom::element value, QDateTime& out);

inline bool decodeValue(dom::element value, qint64& out) {
    int64_t number = 0;
    if (value.get_int64().get(number) != simdjson::SUCCESS) {
        return false; // also a fraction, an exponent or a number beyond 64 bits
    }
    out = number;
    return true;
}

inline bool decodeValue(dom::element value, bool& out) {
    return value.get_bool().get(out) == simdjson::SUCCESS;
}

inline bool decodeValue(dom::element value, QString& out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        return false;
    }
    out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return true;
}

template <Enum T>
bool decodeValue(dom::element value, T& out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        return false;
    }
    for (const auto& [member, name] : jsonEnumCases(std::type_identity<T>{})) {
        if (name == text) {
            out = member;
            return true;
        }
    }
    return false;
}

template <class T>
bool decodeValue(dom::element value, std::optional<T>& out);
template <class T>
bool decodeValue(dom::element value, QList<T>& out);
template <class V>
bool decodeValue(dom::element value, StringMap<V>& out);
template <Record T>
bool decodeValue(dom::element value, T& out);

template <class T>
bool decodeValue(dom::element value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    out.emplace();
    return decodeValue(value, *out);
}

template <class T>
bool decodeValue(dom::element value, QList<T>& out) {
    dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
        return false;
    }
    out.clear();
    out.reserve(static_cast<qsizetype>(array.size()));
    for (dom::element item : array) {
        if (!decodeValue(item, out.emplace_back())) {
            return false;
        }
    }
    return true;
}

template <class V>
bool decodeValue(dom::element value, StringMap<V>& out) {
    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    out.entries.clear();
    for (const dom::key_value_pair member : object) {
        auto& entry = out.entries.emplace_back(camelCaseKey(member.key), V{});
        if (!decodeValue(member.value, entry.second)) {
            return false;
        }
    }
    return true;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Bit i is set when field i of T must be present.
template <Record T>
constexpr std::uint64_t requiredFieldMask() {
    std::uint64_t mask = 0;
    std::size_t index = 0;
    forEachField<T>([&](const auto& field) {
        using Member = std::remove_cvref_t<decltype(std::declval<T>().*(field.member))>;
        if (!IsOptional<Member>::value) {
            mask |= std::uint64_t{1} << index;
        }
        ++index;
    });
    return mask;
}

template <Record T, std::size_t I>
bool decodeField(dom::element value, T& out) {
    return decodeValue(value, out.*(std::get<I>(fieldsOf<T>).member));
}

// The wire keys of T and, at the same index, the decoder of that field.
template <Record T>
struct FieldTable {
    static constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(fieldsOf<T>)>>;
    static_assert(size <= 64, "a record has at most 64 fields");

    static constexpr auto keys = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, size>{std::get<I>(fieldsOf<T>).key.view()...};
    }
    (std::make_index_sequence<size>{});
    static constexpr auto decoders = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<bool (*)(dom::element, T&), size>{&decodeField<T, I>...};
    }
    (std::make_index_sequence<size>{});
};

template <Record T>
bool decodeValue(dom::element value, T& out) {
    using Table = FieldTable<T>;
    constexpr std::uint64_t required = requiredFieldMask<T>();

    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    std::uint64_t seen = 0;
    std::size_t expected = 0; // servers write fields in order, so the next key is tried first
    for (const dom::key_value_pair member : object) {
        for (std::size_t tried = 0; tried < Table::size; ++tried) {
            const std::size_t index = (expected + tried) % Table::size;
            if (member.key == Table::keys[index]) {
                if (!Table::decoders[index](member.value, out)) {
                    return false;
                }
                seen |= std::uint64_t{1} << index;
                expected = index + 1;
                break;
            }
        }
    }
    return (seen & required) == required;
}

} // namespace quenvarel::json::detail

namespace quenvarel::json {

template <class T>
std::optional<T> decode(const QByteArray& json) {
    std::optional<T> result;
    {
        detail::dom::element root;
        if (detail::parseDocument(json, root) == simdjson::SUCCESS) {
            T decoded{};
            if (detail::decodeValue(root, decoded)) {
                result = std::move(decoded);
            }
        }
    }
    detail::releaseLargeParserBuffers();
    return result;
}

} // namespace quenvarel::json
