#pragma once

// The JSON codec shared by the wire and the encrypted caches.
//
// A record declares its fields once, by member name, with QUENVAREL_JSON_RECORD; the wire key of each
// field is the snake_case form of its name, derived at compile time. Decoding is strict (a missing
// required key or a value of the wrong JSON type fails the whole record; optional keys may be missing
// or null; unknown keys are ignored). Encoding writes compact UTF-8 JSON and leaves absent optionals out.
//
// Supported field types: qint64, bool, QString, QUrl (absolute), QUuid (canonical text, written upper
// case), QDateTime (ISO-8601 UTC with whole seconds), std::optional<T>, QList<T>, StringMap<T> and
// nested records.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quenvarel::json {

// A wire key, computed at compile time from a camelCase member name.
struct FieldKey {
    char text[48]{};
    std::size_t size = 0;

    constexpr std::string_view view() const { return {text, size}; }
};

// "expectedStateVersion" -> "expected_state_version": an underscore before each upper-case letter,
// which is lower-cased.
constexpr FieldKey snakeCaseKey(std::string_view camelCaseName) {
    FieldKey key;
    for (char c : camelCaseName) {
        if (c >= 'A' && c <= 'Z') {
            key.text[key.size++] = '_';
            c = static_cast<char>(c - 'A' + 'a');
        }
        key.text[key.size++] = c;
    }
    return key;
}

// The same conversion for keys of free-form maps, at run time.
QString snakeCaseKey(QStringView camelCaseName);
// The reverse, applied to keys of free-form maps when reading: "advanced_entry" -> "advancedEntry".
QString camelCaseKey(std::string_view snakeCaseName);

template <class Record, class Member>
struct Field {
    FieldKey key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
    return {snakeCaseKey(name), member};
}

// Declares the JSON fields of a record, in wire order, by member name:
//   QUENVAREL_JSON_RECORD(TeamSummary, id, name, slug, timezone)
// The declaration must sit in the record's namespace (it is found by argument-dependent lookup).
#define QUENVAREL_JSON_RECORD(Type, ...)                                                                     \
    constexpr auto jsonFields(std::type_identity<Type>) {                                                    \
        return std::make_tuple(QUENVAREL_JSON_FOR_EACH(QUENVAREL_JSON_FIELD, Type, __VA_ARGS__));            \
    }
#define QUENVAREL_JSON_FIELD(Type, name) ::quenvarel::json::field(#name, &Type::name)

// Argument iteration for the macro above (recursive __VA_OPT__ expansion, up to 64 fields).
#define QUENVAREL_JSON_PARENS ()
#define QUENVAREL_JSON_EXPAND(...) QUENVAREL_JSON_EXPAND4(QUENVAREL_JSON_EXPAND4(__VA_ARGS__))
#define QUENVAREL_JSON_EXPAND4(...) QUENVAREL_JSON_EXPAND3(QUENVAREL_JSON_EXPAND3(__VA_ARGS__))
#define QUENVAREL_JSON_EXPAND3(...) QUENVAREL_JSON_EXPAND2(QUENVAREL_JSON_EXPAND2(__VA_ARGS__))
#define QUENVAREL_JSON_EXPAND2(...) QUENVAREL_JSON_EXPAND1(QUENVAREL_JSON_EXPAND1(__VA_ARGS__))
#define QUENVAREL_JSON_EXPAND1(...) QUENVAREL_JSON_EXPAND0(QUENVAREL_JSON_EXPAND0(__VA_ARGS__))
#define QUENVAREL_JSON_EXPAND0(...) QUENVAREL_JSON_EXPANDX(QUENVAREL_JSON_EXPANDX(__VA_ARGS__))
#define QUENVAREL_JSON_EXPANDX(...) __VA_ARGS__
#define QUENVAREL_JSON_FOR_EACH(macro, type, ...)                                                            \
    __VA_OPT__(QUENVAREL_JSON_EXPAND(QUENVAREL_JSON_FOR_EACH_STEP(macro, type, __VA_ARGS__)))
#define QUENVAREL_JSON_FOR_EACH_STEP(macro, type, first, ...)                                                \
    macro(type, first)                                                                                       \
        __VA_OPT__(, QUENVAREL_JSON_FOR_EACH_AGAIN QUENVAREL_JSON_PARENS(macro, type, __VA_ARGS__))
#define QUENVAREL_JSON_FOR_EACH_AGAIN() QUENVAREL_JSON_FOR_EACH_STEP

template <class T>
concept Record = requires {
    jsonFields(std::type_identity<T>{});
};

// The declared fields of T, as one constant of static storage.
template <Record T>
inline constexpr auto fieldsOf = jsonFields(std::type_identity<T>{});

// Calls f(field) for each declared field of T, in order.
template <Record T, class F>
constexpr void forEachField(F&& f) {
    std::apply([&](const auto&... each) { (f(each), ...); }, fieldsOf<T>);
}

// An enum travels as text: declare its cases and their wire names once, in the enum's namespace:
//   QUENVAREL_JSON_ENUM(PendingStopStatus, pending, failed, conflict)
#define QUENVAREL_JSON_ENUM(Type, ...)                                                                       \
    constexpr auto jsonEnumCases(std::type_identity<Type>) {                                                 \
        return std::array{QUENVAREL_JSON_FOR_EACH(QUENVAREL_JSON_ENUM_CASE, Type, __VA_ARGS__)};             \
    }
#define QUENVAREL_JSON_ENUM_CASE(Type, name)                                                                 \
    std::pair<Type, std::string_view> {                                                                      \
        Type::name, #name                                                                                    \
    }

template <class T>
concept Enum = requires {
    jsonEnumCases(std::type_identity<T>{});
};

// A JSON object with free-form keys (per-field error details, web links), in document order.
template <class V>
struct StringMap {
    QList<std::pair<QString, V>> entries;

    const V* find(QStringView key) const {
        for (const auto& [name, value] : entries) {
            if (name == key) {
                return &value;
            }
        }
        return nullptr;
    }
    bool operator==(const StringMap&) const = default;
};

// Strict decoding of a whole document; absent on any failure. The definitions live in json_decoder.h
// and are instantiated once per record type (QUENVAREL_JSON_CODEC_INSTANTIATE), so that only those
// translation units see the parser.
template <class T>
std::optional<T> decode(const QByteArray& json);

// Compact UTF-8 JSON. Definitions in json_encoder.h.
template <class T>
QByteArray encode(const T& value);

} // namespace quenvarel::json

// In a header, after the record: the codec of this record is compiled elsewhere.
#define QUENVAREL_JSON_CODEC_DECLARE(Type)                                                                   \
    extern template std::optional<Type> quenvarel::json::decode<Type>(const QByteArray&);                    \
    extern template QByteArray quenvarel::json::encode<Type>(const Type&);

// In exactly one source file that includes json_decoder.h and json_encoder.h.
#define QUENVAREL_JSON_CODEC_INSTANTIATE(Type)                                                               \
    template std::optional<Type> quenvarel::json::decode<Type>(const QByteArray&);                           \
    template QByteArray quenvarel::json::encode<Type>(const Type&);
