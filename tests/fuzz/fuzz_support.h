#pragma once

// What the fuzzers share: a check that stops the run with the input kept as a crash, and the round trip
// every decoded record must survive.

#include "records/json_codec.h"

#include <QByteArray>
#include <QDebug>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>

namespace quenvarel::fuzz {

// libFuzzer keeps the input of any abort as a crash artifact.
template <class... Shown>
void require(bool holds, const char* what, const Shown&... shown) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n", what);
    (qWarning().noquote() << ... << shown);
    std::abort();
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class V>
struct IsStringMap<json::StringMap<V>> : std::true_type {};

// Whether two values mean the same, field by field. A URL is the same when it is written the same (QUrl's
// operator== also tells "#" from "%23" in a fragment, which no one reading the URL can). Map keys are
// compared as written: reading turns a wire key into camelCase and writing turns it back into snake_case,
// which is the identity only on snake_case keys.
template <class T>
bool sameValue(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, QUrl>) {
        return a.toEncoded() == b.toEncoded();
    } else if constexpr (json::Record<T>) {
        bool same = true;
        json::forEachField<T>(
            [&](const auto& field) { same = same && sameValue(a.*(field.member), b.*(field.member)); });
        return same;
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || sameValue(*a, *b));
    } else if constexpr (IsList<T>::value) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](const auto& x, const auto& y) { return sameValue(x, y); });
    } else if constexpr (IsStringMap<T>::value) {
        return a.entries.size() == b.entries.size() &&
               std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(),
                          [](const auto& x, const auto& y) {
                              return json::snakeCaseKey(x.first) == json::snakeCaseKey(y.first) &&
                                     sameValue(x.second, y.second);
                          });
    } else {
        return a == b;
    }
}

// A decoded value is written back as JSON that decodes to the same value and is written the same way
// again: what the caches store is what they load, and an answer decoded once means the same after.
template <class T>
void requireRoundTrip(const T& decoded) {
    const QByteArray encoded = json::encode(decoded);
    const std::optional<T> again = json::decode<T>(encoded);
    require(again.has_value(), "the encoding of a decoded value decodes", encoded);
    require(sameValue(*again, decoded), "the encoding of a decoded value decodes to the same value", encoded);
    const QByteArray reencoded = json::encode(*again);
    require(reencoded == encoded, "a value decoded from its own encoding encodes the same", encoded,
            reencoded);
}

} // namespace quenvarel::fuzz
