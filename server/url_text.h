#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenvarel::demo {

// Decodes %XX escapes (and "+" as a space in query text); nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// Encodes everything but unreserved characters, for a query value.
std::string percentEncode(std::string_view text);

// "a=1&b=x%20y" → {{"a","1"},{"b","x y"}}; malformed pairs are skipped.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view text);

std::string escapeHtml(std::string_view text);

} // namespace quenvarel::demo
