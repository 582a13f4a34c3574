#pragma once

// The demo server writes its own JSON so that it never shares a codec with the client it checks.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenvarel::demo {

class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>; // keeps insertion order

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : value_(value) {}
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool>) Json(Integer value) : value_(static_cast<std::int64_t>(value)) {}
    Json(const char* text) : value_(std::string(text)) {}
    Json(std::string text) : value_(std::move(text)) {}
    Json(std::string_view text) : value_(std::string(text)) {}
    Json(Array items) : value_(std::move(items)) {}
    Json(Object members) : value_(std::move(members)) {}

    template <typename T>
    Json(const std::optional<T>& value) {
        if (value)
            *this = Json(*value);
    }

    static Json object(std::initializer_list<Member> members) { return Json(Object(members)); }
    static Json array() { return Json(Array{}); }

    // Adds a member to an object (or an item to an array); returns *this for chaining.
    Json& set(std::string key, Json value);
    Json& push(Json value);

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }

    std::string dump() const;
    void dumpTo(std::string& out) const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, std::string, Array, Object> value_;
};

// Appends text as a JSON string literal; bytes that are not valid UTF-8 become U+FFFD so the output
// always parses.
void appendJsonString(std::string& out, std::string_view text);

} // namespace quenvarel::demo
