/*
 * Builds HTTP answers as plain values that carry status, body, content type and extra headers. The
 * JSON builders all end in json(), which serialises the document, so successes sit under data and
 * failures under error, while html() fills the fields itself.
 */
#pragma once

#include "json.h"
#include "request_body.h"

#include <string>
#include <utility>
#include <vector>

namespace quenvarel::demo {

inline constexpr std::string_view jsonContentType = "application/json; charset=utf-8";

// One HTTP answer, independent of the HTTP library.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType{jsonContentType};
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer json(int status, const Json& document) {
        Answer answer;
        answer.status = status;
        answer.body = document.dump();
        return answer;
    }
    // {"data": …}
    static Answer data(int status, Json data) {
        return json(status, Json::object({{"data", std::move(data)}}));
    }
    // {"error": {"message": …, "details": {…}}}; details only when there are some.
    static Answer error(int status, std::string message, const FieldErrors& details = {}) {
        Json body = Json::object({{"message", std::move(message)}});
        if (!details.empty())
            body.set("details", details.toJson());
        return json(status, Json::object({{"error", std::move(body)}}));
    }
    // The first field's message doubles as the general one, so a client that ignores details still
    // has a text to show.
    static Answer invalid(const FieldErrors& details) { return error(422, details.firstMessage(), details); }
    static Answer html(int status, std::string page) {
        Answer answer;
        answer.status = status;
        answer.body = std::move(page);
        answer.contentType = "text/html; charset=utf-8";
        // Replaces the whole header list; no-store tells caches not to keep the page.
        answer.headers = {{"Cache-Control", "no-store"}};
        return answer;
    }
};

} // namespace quenvarel::demo
