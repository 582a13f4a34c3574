#pragma once

// Strict reading of JSON request bodies: a real server refuses what the client must never send
// (unknown keys, nulls for keys that should have been left out, wrong types), so the client's
// encoder is checked against an independent reader.

#include "json.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenvarel::demo {

// Per-field messages in the order they were found; becomes the "details" of an error envelope.
class FieldErrors {
public:
    void add(std::string_view field, std::string message);
    bool empty() const { return entries_.empty(); }
    bool has(std::string_view field) const;
    const std::string& firstMessage() const { return entries_.front().second.front(); }
    Json toJson() const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> entries_;
};

enum class FieldKind { integer, boolean, text };

struct FieldRule {
    std::string_view key;
    FieldKind kind;
    bool required;
};

class RequestBody {
public:
    // Reads a JSON object made only of the keys in rules. On any problem returns nothing and
    // records every problem in errors, keyed by the offending field ("body" when the whole body is
    // at fault).
    static std::optional<RequestBody> read(std::string_view body, std::span<const FieldRule> rules,
                                           FieldErrors& errors);

    bool has(std::string_view key) const { return values_.contains(key); }
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;

private:
    using Value = std::variant<std::int64_t, bool, std::string>;
    std::map<std::string, Value, std::less<>> values_;
};

// 8-4-4-4-12 hexadecimal digits, either case.
bool isCanonicalUuid(std::string_view text);
std::string lowerAscii(std::string_view text);

} // namespace quenvarel::demo
