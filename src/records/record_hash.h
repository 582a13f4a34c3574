#pragma once

// qHash over all declared fields of a record, in field order, so records can key a QHash or QSet.

#include "records/json_codec.h"

#include <QHashFunctions>

namespace quenvarel {
namespace detail {

using ::qHash;

template <class T>
size_t hashOf(const T& value, size_t seed) {
    return qHash(value, seed);
}

template <class T>
size_t hashOf(const std::optional<T>& value, size_t seed) {
    return value ? hashOf(*value, seed ^ 0x9e3779b9U) : seed;
}

template <class T>
size_t hashOf(const QList<T>& values, size_t seed) {
    for (const auto& value : values) {
        seed = QtPrivate::QHashCombine{}(seed, hashOf(value, 0));
    }
    return seed;
}

} // namespace detail

template <json::Record T>
size_t qHash(const T& record, size_t seed) {
    json::forEachField<T>([&](const auto& field) {
        seed = QtPrivate::QHashCombine{}(seed, detail::hashOf(record.*(field.member), 0));
    });
    return seed;
}

} // namespace quenvarel
