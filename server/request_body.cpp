/*
 * Checks a JSON request body against a list of field rules and keeps the accepted values by key.
 * RequestBody::read parses the text, tests each member in document order, then looks for required
 * fields that never appeared. Problems are gathered in the caller's FieldErrors instead of
 * stopping at the first bad field, and a RequestBody is returned only if that collection is empty.
 * The typed getters then read the stored values without converting them. Two text helpers check
 * and normalise identifiers.
 */
#include "request_body.h"

#include <algorithm>
#include <set>
#include <simdjson.h>

namespace quenvarel::demo {

// Keeps one entry per field: a later message for the same field joins its list, and the entry
// stays at its first position.
void FieldErrors::add(std::string_view field, std::string message) {
    for (auto& [name, messages] : entries_) {
        if (name == field) {
            messages.push_back(std::move(message));
            return;
        }
    }
    entries_.emplace_back(std::string(field), std::vector<std::string>{std::move(message)});
}

bool FieldErrors::has(std::string_view field) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& entry) { return entry.first == field; });
}

Json FieldErrors::toJson() const {
    // Starting from an empty Object instead of null makes an empty collection come out as {}.
    Json details = Json::Object{};
    for (const auto& [name, messages] : entries_) {
        Json list = Json::array();
        for (const auto& message : messages)
            list.push(message);
        details.set(name, std::move(list));
    }
    return details;
}

namespace {

std::string_view kindDescription(FieldKind kind) {
    switch (kind) {
    case FieldKind::integer:
        return "an integer";
    case FieldKind::boolean:
        return "true or false";
    case FieldKind::text:
        return "a string";
    }
    return "";
}

} // namespace

std::optional<RequestBody> RequestBody::read(std::string_view body, std::span<const FieldRule> rules,
                                             FieldErrors& errors) {
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    // The element and the strings it yields point into the parser's buffers, so parser must
    // outlive the loop below and everything kept in result has to be copied.
    if (parser.parse(body.data(), body.size()).get(document) != simdjson::SUCCESS) {
        errors.add("body", "The request body is not valid JSON.");
        return std::nullopt;
    }
    simdjson::dom::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS) {
        errors.add("body", "The request body must be a JSON object.");
        return std::nullopt;
    }

    RequestBody result;
    std::set<std::string, std::less<>> seen;
    for (const auto field : object) {
        const std::string_view key = field.key;
        // A repeated key is reported each time it recurs and its later values are ignored, whether
        // or not the first one was accepted. The key is recorded before any other check, so a
        // field that fails later still counts as present.
        if (!seen.insert(std::string(key)).second) {
            errors.add(key, "The " + std::string(key) + " field appears more than once.");
            continue;
        }
        const auto rule =
            std::find_if(rules.begin(), rules.end(), [&](const FieldRule& r) { return r.key == key; });
        if (rule == rules.end()) {
            errors.add(key, "The " + std::string(key) + " field is not allowed.");
            continue;
        }
        const auto name = std::string(key);
        // null is handled before the type switch to give a clearer message. A required null field
        // gets the same text as a missing one, and the final loop doesn't report it again because
        // it is in seen.
        if (field.value.is_null()) {
            errors.add(key, rule->required ? "The " + name + " field is required."
                                           : "The " + name + " field must be left out rather than null.");
            continue;
        }
        bool matches = false;
        switch (rule->kind) {
        case FieldKind::integer:
            // Only integers that fit in 64 signed bits match. 5 is accepted, while 5.0, "5" and
            // 9223372036854775808 are type errors. The unchecked read is valid because the type
            // was just tested.
            if (field.value.is_int64()) {
                result.values_.emplace(name, field.value.get_int64().value_unsafe());
                matches = true;
            }
            break;
        case FieldKind::boolean:
            if (field.value.is_bool()) {
                result.values_.emplace(name, field.value.get_bool().value_unsafe());
                matches = true;
            }
            break;
        case FieldKind::text:
            if (field.value.is_string()) {
                result.values_.emplace(name, std::string(field.value.get_string().value_unsafe()));
                matches = true;
            }
            break;
        }
        if (!matches)
            errors.add(key,
                       "The " + name + " field must be " + std::string(kindDescription(rule->kind)) + ".");
    }
    for (const auto& rule : rules) {
        if (rule.required && !seen.contains(rule.key))
            errors.add(rule.key, "The " + std::string(rule.key) + " field is required.");
    }
    // Tests the caller's whole collection, so errors already there on entry also make the result
    // empty.
    if (!errors.empty())
        return std::nullopt;
    return result;
}

// Returns nothing for an optional field that was left out. The key must have been declared as
// FieldKind::integer: asking for a stored value of another kind makes std::get throw. boolean and
// text follow the same rule.
std::optional<std::int64_t> RequestBody::integer(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return std::get<std::int64_t>(found->second);
}

std::optional<bool> RequestBody::boolean(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return std::get<bool>(found->second);
}

std::optional<std::string> RequestBody::text(std::string_view key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return std::get<std::string>(found->second);
}

// Checks shape only: 32 hexadecimal digits and 4 hyphens make 36 characters. The UUID's version
// and variant digits are not examined.
bool isCanonicalUuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// Changes only A to Z, whatever the locale, so bytes of multi-byte characters pass through
// unchanged. Two spellings of a UUID that differ in case come out equal.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace quenvarel::demo
