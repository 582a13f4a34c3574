/*
 * Appends values to one QByteArray as compact JSON, with no intermediate tree. `encode` picks an
 * `encodeValue` overload by static type, and the container and record overloads call back into the
 * set for each element, so nesting follows the C++ types. Commas are placed by a local `first`
 * flag at each level. Enum cases and record field lists are the same ones the decoder walks, which
 * keeps both directions in step.
 */
#pragma once

// Compact UTF-8 JSON writing for records. Include only where records are instantiated.

#include "records/json_codec.h"

namespace quenvarel::json::detail {

void writeString(QByteArray& out, QStringView text);
void writeString(QByteArray& out, std::string_view utf8);
void writeKey(QByteArray& out, std::string_view key);

void encodeValue(QByteArray& out, const QString& value);
void encodeValue(QByteArray& out, const QUrl& value);
void encodeValue(QByteArray& out, const QUuid& value);
void encodeValue(QByteArray& out, const QDateTime& value);

inline void encodeValue(QByteArray& out, qint64 value) {
    out.append(QByteArray::number(value));
}

inline void encodeValue(QByteArray& out, bool value) {
    out.append(value ? "true" : "false");
}

template <Enum T>
void encodeValue(QByteArray& out, T value) {
    // The names come from the case list the decoder compares against, so a name written here reads
    // back as the same member.
    for (const auto& [member, name] : jsonEnumCases(std::type_identity<T>{})) {
        if (member == value) {
            writeString(out, name);
            return;
        }
    }
}

// Declared ahead of the bodies because lists, maps, optionals and records nest in each other in
// either order; each body must already see the others when its own call is looked up.
template <class T>
void encodeValue(QByteArray& out, const std::optional<T>& value);
template <class T>
void encodeValue(QByteArray& out, const QList<T>& values);
template <class V>
void encodeValue(QByteArray& out, const StringMap<V>& map);
template <Record T>
void encodeValue(QByteArray& out, const T& record);

template <class T>
void encodeValue(QByteArray& out, const std::optional<T>& value) {
    if (value) {
        encodeValue(out, *value);
    } else {
        // Reached for an empty optional inside a list or map, or at the top level, where a value
        // has to stand; record fields are skipped before they get here.
        out.append("null");
    }
}

template <class T>
void encodeValue(QByteArray& out, const QList<T>& values) {
    out.append('[');
    bool first = true;
    for (const auto& value : values) {
        if (!first) {
            out.append(',');
        }
        first = false;
        encodeValue(out, value);
    }
    out.append(']');
}

template <class V>
void encodeValue(QByteArray& out, const StringMap<V>& map) {
    out.append('{');
    bool first = true;
    for (const auto& [key, value] : map.entries) {
        if (!first) {
            out.append(',');
        }
        first = false;
        // Map keys change case on the way out, and the decoder applies `camelCaseKey` on the way
        // in. Entries keep their stored order.
        writeString(out, snakeCaseKey(key));
        out.append(':');
        encodeValue(out, value);
    }
    out.append('}');
}

// Fallback for field types that cannot be absent; for an optional the more specialised overload
// below wins.
template <class T>
bool isAbsent(const T&) {
    return false;
}
template <class T>
bool isAbsent(const std::optional<T>& value) {
    return !value.has_value();
}

template <Record T>
void encodeValue(QByteArray& out, const T& record) {
    out.append('{');
    bool first = true;
    forEachField<T>([&](const auto& field) {
        const auto& member = record.*(field.member);
        if (isAbsent(member)) {
            return; // absent optionals are left out, never written as null
        }
        if (!first) {
            out.append(',');
        }
        // Cleared after the absence check, so a skipped leading field leaves no stray comma: with
        // the first field empty and the second 1, the output is {"b":1}.
        first = false;
        writeKey(out, field.key.view());
        encodeValue(out, member);
    });
    out.append('}');
}

} // namespace quenvarel::json::detail

namespace quenvarel::json {

template <class T>
QByteArray encode(const T& value) {
    QByteArray out;
    detail::encodeValue(out, value);
    return out;
}

} // namespace quenvarel::json
