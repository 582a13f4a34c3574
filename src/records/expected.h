/*
 * Holds either a value or an error in one variant, told apart by index, so both may have the same
 * type.
 */
#pragma once

#include <utility>
#include <variant>

namespace quenvarel {

// Wraps an error so that it selects the failure constructor, even where E would convert to T.
template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// A value or the error that took its place; the error types of this code base are plain values.
template <class T, class E>
class Expected {
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Needs hasValue(): on a failure std::get throws std::bad_variant_access, as error() does on a
    // success.
    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(m_state); }

    bool operator==(const Expected&) const = default;

private:
    std::variant<T, E> m_state;
};

} // namespace quenvarel
