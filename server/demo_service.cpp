/*
 * Answers the desktop app's sign-in pages and JSON API from one in-memory account guarded by a
 * single mutex. A request enters through handle, which routes pages itself and passes API paths to
 * handleApi, where method, token, team membership and content type are checked before a handler
 * runs. Sign-in runs in order: the authorize page issues a short-lived code, the exchange turns it
 * into a bearer token, and team endpoints require that token. Timer changes raise a shared state
 * version that clients must echo, while start and stop also store their answers by operation id so
 * that a retry gets the first result.
 */
#include "demo_service.h"

#include "crypto.h"
#include "url_text.h"

#include <algorithm>
#include <array>

namespace quenvarel::demo {

using namespace std::chrono;
using namespace std::string_literals;

namespace {

// The one callback address accepted: the authorize page compares against it, redirects to it and
// stores it with each code for the exchange to compare again.
constexpr std::string_view redirectUri = "quenvarel://auth/callback";
constexpr auto codeLifetime = minutes{10};
constexpr auto tokenLifetime = days{30};
// Counts the bookable recent items put in the answer, not the stored ones; the stored list isn't
// trimmed in startTimer.
constexpr std::size_t recentLimit = 10;
constexpr std::size_t searchLimit = 50;
// 86400 seconds. The error text in correctEntry spells this number out, so both must change
// together.
constexpr std::int64_t longestEntrySeconds = 24 * 60 * 60;

// Start, stop and note changes share these texts, so the same conflict reads the same whichever
// request meets it.
constexpr std::string_view timerChangedMessage = "The timer changed after you last saw it.";
constexpr std::string_view noTimerMessage = "No timer is running.";
constexpr std::string_view otherTeamTimerMessage = "The running timer belongs to another team.";

// Returns a pointer into the given list, or null when the name is absent. With duplicate names the
// first one wins, and the pointer holds only while the list lives unchanged.
const std::string* findValue(const std::vector<std::pair<std::string, std::string>>& items,
                             std::string_view name) {
    for (const auto& [key, value] : items) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// An empty text passes, since all_of is true for no characters; the caller checks the length
// itself.
bool isBase64UrlText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

// RFC 7636: 43 to 128 unreserved characters.
bool isValidVerifier(std::string_view text) {
    return text.size() >= 43 && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
           });
}

// Case folding for search: ASCII and the Latin-1 letters (À–Þ), enough for the seeded names.
std::string foldForSearch(std::string_view text) {
    // Works on UTF-8 bytes and keeps the length unchanged, because each folded letter takes as
    // many bytes as its original.
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto byte = static_cast<unsigned char>(out[i]);
        if (byte >= 'A' && byte <= 'Z') {
            // Upper and lower case ASCII letters lie 32 apart: "A" is 65 and becomes 97, "a".
            out[i] = static_cast<char>(byte + 32);
        } else if (byte == 0xC3 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            // After the lead byte 0xC3, 0x80 to 0x9E covers À to Þ, and the lower case letter lies
            // 0x20 higher: É is C3 89 and becomes C3 A9, é. 0x97 is the multiplication sign, which
            // has no lower case, and ß at 0x9F falls outside the range.
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 0x20);
            // Steps over the second byte of the pair, which has been dealt with whether or not it
            // changed.
            ++i;
        }
    }
    return out;
}

// Strips ASCII blanks from both ends only; inner blanks stay. A text of blanks alone becomes
// empty, which searchResults treats as no query.
std::string trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Turns an empty text into "no value", so notes sent as "" and notes sent as null end up stored
// the same way.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty())
        return std::nullopt;
    return text;
}

// Builds one text key for a bookable combination: team 3, project 12 and task 40 give
// "team:3:project:12:task:40". The running timer and the work choices both use it, so a client can
// match one with the other.
std::string workIdentity(std::int64_t teamId, std::int64_t projectId, std::int64_t taskId) {
    return "team:" + std::to_string(teamId) + ":project:" + std::to_string(projectId) +
           ":task:" + std::to_string(taskId);
}

// Accepts null for either pointer, so callers can pass failed lookups straight in and skip the
// item on false.
bool isBookable(const Project* project, const Task* task) {
    return project != nullptr && !project->archived && task != nullptr && task->active;
}

// A prefix test on the lower-cased header, so "Application/JSON; charset=utf-8" passes and an
// empty content type does not.
bool bodyIsJson(const ApiRequest& request) {
    return lowerAscii(request.contentType).starts_with("application/json");
}

Answer unsupportedBody() {
    return Answer::error(415, "Send the request body as application/json.");
}

// Escapes the title but inserts the content as it is, because the content carries markup. Callers
// must run request and account values through escapeHtml before building it.
std::string page(std::string_view title, std::string_view content) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title><style>body{font-family:system-ui,sans-serif;max-width:34rem;margin:4rem auto;padding:0 "
           "1rem;"
           "color:#1f2937}button{font-size:1rem;padding:.5rem 1.25rem;margin-right:.5rem;border-radius:.4rem;"
           "border:1px solid #0d9488}button.allow{background:#0d9488;color:white}</style></head><body>" +
           std::string(content) + "</body></html>\n";
}

} // namespace

const std::string* ApiRequest::queryValue(std::string_view name) const {
    return findValue(query, name);
}

// The base URL and the auto-approve choice are set once here and survive reset(); the rest of the
// state comes from reset().
DemoService::DemoService(std::string baseUrl, bool autoApprove)
    : baseUrl_(std::move(baseUrl)), autoApprove_(autoApprove) {
    reset();
}

// Cut to whole milliseconds and shifted by clockOffset_. Expiry checks, entry dates and
// server_time all read this clock, so changing the offset moves them together.
Instant DemoService::now() const {
    return floor<milliseconds>(system_clock::now()) + clockOffset_;
}

// Brings back the starting state. Codes, tokens and remembered operations go as well, so a client
// signed in before the reset gets 401 afterwards and an old operation id counts as new.
void DemoService::reset() {
    const std::lock_guard lock(mutex_);
    clockOffset_ = milliseconds{0};
    syncIntervalSeconds_ = 15;
    tokens_.clear();
    codes_.clear();
    operations_.clear();
    // Must come after the offset is zeroed, because the seeded data is placed relative to now().
    account_ = seedDemoAccount(now());
}

// ---------------------------------------------------------------------------------------------
// Routing

Answer DemoService::handle(const ApiRequest& request) {
    // Held until the answer is complete. The handlers take no lock of their own and rely on this
    // one, so checking a version and then changing the timer can't be split by another request.
    const std::lock_guard lock(mutex_);
    const auto& segments = request.segments;
    const auto is = [&](std::initializer_list<std::string_view> route) {
        // The four-iterator form also compares lengths, so {"account"} matches "/account" but not
        // "/account/x".
        return std::equal(segments.begin(), segments.end(), route.begin(), route.end());
    };
    const bool isGet = request.method == "GET" || request.method == "HEAD";

    if (is({"macos", "authorize"})) {
        if (isGet || request.method == "POST")
            return authorizePage(request);
        return Answer::error(405, "Method not allowed.");
    }
    // The size test comes first so that the three index reads stay in range. The span handed on is
    // a view into request.segments, not a copy, and must not outlive the request.
    if (segments.size() >= 3 && segments[0] == "api" && segments[1] == "macos" && segments[2] == "v1")
        return handleApi(request, std::span(segments).subspan(3));

    if (isGet && segments.empty())
        return Answer::html(200,
                            page("Quenvarel demo server",
                                 "<h1>Quenvarel demo server</h1><p>This server answers the desktop app's "
                                 "requests from memory. Point the app's base URL here.</p>"));
    // Shows the account's user without a token, like the other plain pages; the bearer check
    // belongs to the API routes.
    if (isGet && is({"account"}))
        return Answer::html(200, page("Account", "<h1>Account</h1><p>" + escapeHtml(account_.user.name) +
                                                     " &lt;" + escapeHtml(account_.user.email) + "&gt;</p>"));
    if (isGet && is({"time", "advanced"}))
        return Answer::html(200,
                            page("Advanced time entry",
                                 "<h1>Advanced time entry</h1><p>The full editor lives in the web app.</p>"));
    return Answer::error(404, "Not found.");
}

// Fixes the order in which failures are reported: unknown path 404, wrong method 405, missing or
// expired token 401 or 419, unknown team 404, not a member 403, wrong content type 415. Only then
// does a handler look at the body.
Answer DemoService::handleApi(const ApiRequest& request, std::span<const std::string> route) {
    const auto& method = request.method;
    const auto matches = [&](std::initializer_list<std::string_view> pattern) {
        // "*" stands for one segment of any value
        return route.size() == pattern.size() &&
               std::equal(route.begin(), route.end(), pattern.begin(),
                          [](const std::string& segment, std::string_view part) {
                              return part == "*" || segment == part;
                          });
    };
    const auto methodNotAllowed = [] { return Answer::error(405, "Method not allowed."); };

    // Handled ahead of the token check below, since a client exchanging a code has no token yet.
    if (matches({"authorization-codes", "exchange"}))
        return method == "POST" ? exchangeCode(request) : methodNotAllowed();
    // Both session handlers check the token themselves, because endSession also needs the token's
    // text to revoke it.
    if (matches({"session"})) {
        if (method == "GET")
            return session(request);
        if (method == "DELETE")
            return endSession(request);
        return methodNotAllowed();
    }

    // The path alone picks the endpoint, and the method is compared afterwards. That is how a POST
    // to "teams/x/today" gets 405 while an unknown path gets 404.
    enum class Endpoint { today, start, stop, note, entry } endpoint;
    std::string expectedMethod;
    if (matches({"teams", "*", "today"})) {
        endpoint = Endpoint::today;
        expectedMethod = "GET";
    } else if (matches({"teams", "*", "timer"})) {
        endpoint = Endpoint::start;
        expectedMethod = "POST";
    } else if (matches({"teams", "*", "timer", "stop"})) {
        endpoint = Endpoint::stop;
        expectedMethod = "POST";
    } else if (matches({"teams", "*", "timer", "note"})) {
        endpoint = Endpoint::note;
        expectedMethod = "PATCH";
    } else if (matches({"teams", "*", "time-entries", "*"})) {
        endpoint = Endpoint::entry;
        expectedMethod = "PATCH";
    } else {
        return Answer::error(404, "Not found.");
    }
    if (method != expectedMethod && !(expectedMethod == "GET" && method == "HEAD"))
        return methodNotAllowed();
    if (auto failure = authenticationFailure(request))
        return *failure;

    // Each team pattern above has at least two segments, so route[1] exists and holds the slug.
    Team* team = account_.findTeamBySlug(route[1]);
    if (team == nullptr)
        return Answer::error(404, "Team not found.");
    if (!team->userIsMember)
        return Answer::error(403, "You are not a member of this team.");

    // The today request carries no body, so only the changing endpoints must declare JSON.
    if (endpoint != Endpoint::today && !bodyIsJson(request))
        return unsupportedBody();
    switch (endpoint) {
    case Endpoint::today:
        return today(request, *team);
    case Endpoint::start:
        return startTimer(request, *team);
    case Endpoint::stop:
        return stopTimer(request, *team);
    case Endpoint::note:
        return changeNote(request, *team);
    case Endpoint::entry:
        // The entry pattern has four segments, so route[3] is the entry id, still as unchecked
        // text.
        return correctEntry(request, *team, route[3]);
    }
    return Answer::error(404, "Not found.");
}

// ---------------------------------------------------------------------------------------------
// Sign-in

Answer DemoService::authorizePage(const ApiRequest& request) {
    // The form posts the same fields back, so GET reads the query and POST the form body.
    const auto fields = request.method == "POST" ? parseQuery(request.body) : request.query;
    // A missing field reads as an empty text, so the checks below treat missing and empty alike.
    const auto field = [&](std::string_view name) {
        const auto* value = findValue(fields, name);
        return value ? *value : std::string();
    };
    const std::string redirect = field("redirect_uri");
    const std::string state = field("state");
    const std::string challenge = field("code_challenge");
    const std::string method = field("code_challenge_method");
    const std::string deviceId = field("device_id");
    const std::string deviceLabel = field("device_label");

    // Problems are gathered instead of stopping at the first, so the page can list them all.
    std::vector<std::string> problems;
    if (redirect != redirectUri)
        problems.push_back("redirect_uri must be " + std::string(redirectUri) + ".");
    if (state.empty())
        problems.push_back("state is missing.");
    // An S256 challenge is a 32-byte hash: 256 bits at 6 bits per character need 43 characters in
    // base64url without padding.
    if (challenge.size() != 43 || !isBase64UrlText(challenge))
        problems.push_back("code_challenge must be 43 base64url characters (the S256 challenge).");
    if (method != "S256")
        problems.push_back("code_challenge_method must be S256.");
    if (!isCanonicalUuid(deviceId))
        problems.push_back("device_id must be a UUID.");
    // Answers with a page rather than a redirect, because the callback address or the state may
    // itself be what failed.
    if (!problems.empty()) {
        std::string list;
        for (const auto& problem : problems)
            list += "<li>" + escapeHtml(problem) + "</li>";
        return Answer::html(400, page("Sign-in request refused",
                                      "<h1>This sign-in request can’t be used</h1><ul>" + list + "</ul>"));
    }

    // Expects a finished query string, so callers must percent-encode the values that need it. The
    // state goes back with both outcomes, letting the app match the answer to its request.
    const auto redirectTo = [&](const std::string& query) {
        Answer answer = Answer::html(302, page("Redirecting", "<p>Returning to the app…</p>"));
        answer.headers.emplace_back("Location", std::string(redirectUri) + "?" + query);
        return answer;
    };
    // Auto-approval applies only to a GET; a POST must carry its own decision. Any value other
    // than "allow" or "deny", including none, falls through to the form, which is shown again.
    const std::string decision = request.method == "POST" ? field("decision") : (autoApprove_ ? "allow" : "");
    if (decision == "allow")
        return redirectTo("code=" + issueAuthorizationCode(challenge, deviceId) +
                          "&state=" + percentEncode(state));
    if (decision == "deny")
        return redirectTo("error=access_denied&state=" + percentEncode(state));

    // The values came from the request, so they are escaped before going inside the quoted
    // attribute.
    const auto hidden = [&](std::string_view name, const std::string& value) {
        return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + escapeHtml(value) +
               "\">";
    };
    // The placeholder is for display only; the hidden field below keeps the label as sent, even
    // when empty.
    const std::string label = deviceLabel.empty() ? "an unnamed device" : deviceLabel;
    return Answer::html(
        200, page("Allow Quenvarel",
                  "<h1>Allow Quenvarel on “" + escapeHtml(label) + "”?</h1><p>Signed in as " +
                      escapeHtml(account_.user.name) +
                      ". The desktop app will be able to read and change your timer and today’s entries.</p>"
                      "<form method=\"post\" action=\"authorize\">" +
                      hidden("redirect_uri", redirect) + hidden("state", state) +
                      hidden("code_challenge", challenge) + hidden("code_challenge_method", method) +
                      hidden("device_id", deviceId) + hidden("device_label", deviceLabel) +
                      "<button class=\"allow\" name=\"decision\" value=\"allow\">Allow</button>"
                      "<button name=\"decision\" value=\"deny\">Deny</button></form>"));
}

// Stores what the exchange must present again, under a fresh random code. The challenge is kept as
// given, while the device id is lower-cased so that the same UUID matches in either letter case.
std::string DemoService::issueAuthorizationCode(const std::string& challenge, const std::string& deviceId) {
    std::string code = randomUrlSafeToken(32);
    codes_[code] = AuthorizationCode{challenge, std::string(redirectUri), lowerAscii(deviceId),
                                     now() + codeLifetime, false};
    return code;
}

// Trades a code for a bearer token. A body that fails validation is refused before the code is
// looked up, so such a request doesn't spend the code.
Answer DemoService::exchangeCode(const ApiRequest& request) {
    if (!bodyIsJson(request))
        return unsupportedBody();
    // Fields marked true are required, which is why their values are dereferenced below without a
    // check.
    static constexpr std::array rules = {
        FieldRule{"code", FieldKind::text, true}, FieldRule{"code_verifier", FieldKind::text, true},
        FieldRule{"redirect_uri", FieldKind::text, true}, FieldRule{"device_id", FieldKind::text, true},
        FieldRule{"device_label", FieldKind::text, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(request.body, rules, errors);
    if (!body)
        return Answer::invalid(errors);

    // Gives the same message twice, as the error's main text and under the field it concerns.
    const auto refuse = [](std::string_view field, std::string message) {
        FieldErrors details;
        details.add(field, message);
        return Answer::error(400, std::move(message), details);
    };
    const auto found = codes_.find(*body->text("code"));
    if (found == codes_.end())
        return refuse("code", "The authorization code is invalid.");
    // A reference, not a copy: setting used below must reach the stored code.
    AuthorizationCode& code = found->second;
    // A code is spent by its first exchange attempt, successful or not.
    if (code.used)
        return refuse("code", "The authorization code was already used.");
    // Set before the remaining checks, so a wrong verifier can't be followed by a second guess
    // with the same code.
    code.used = true;
    // The expiry instant itself counts as expired: a code issued at 10:00:00.000 works up to
    // 10:09:59.999 and fails at 10:10:00.000.
    if (now() >= code.expiresAt)
        return refuse("code", "The authorization code has expired.");
    if (*body->text("redirect_uri") != code.redirectUri)
        return refuse("redirect_uri", "The redirect_uri does not match the authorization request.");
    if (lowerAscii(*body->text("device_id")) != code.deviceId)
        return refuse("device_id", "The device_id does not match the authorization request.");
    const auto verifier = *body->text("code_verifier");
    if (!isValidVerifier(verifier))
        return refuse("code_verifier", "The code_verifier must be 43 to 128 unreserved characters.");
    // The PKCE proof: hashing the verifier must give the challenge from the authorize page, which
    // shows that the same client started the sign-in.
    if (s256Challenge(verifier) != code.challenge)
        return refuse("code_verifier", "The code_verifier does not match the code challenge.");

    const std::string token = mintToken();
    // The expiry is read back from the stored token, so the client is told the same instant that
    // authenticate will compare against.
    Answer answer =
        Answer::data(200, Json::object({{"access_token", token},
                                        {"token_type", "Bearer"},
                                        {"expires_at", formatInstant(tokens_[token].expiresAt)}}));
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

// Adds a token for the account's user and returns its text, which is also its key in tokens_.
// Without a lifetime it lasts 30 days; a given lifetime counts in seconds from now().
std::string DemoService::mintToken(std::optional<seconds> lifetime) {
    std::string token = randomUrlSafeToken(32);
    tokens_[token] = AccessToken{account_.user.id, now() + lifetime.value_or(tokenLifetime), false};
    return token;
}

// Reads the token from the Authorization header and looks it up. The text is written to the token
// parameter only on success, so on failure the caller's string stays untouched.
DemoService::AuthResult DemoService::authenticate(const ApiRequest& request, std::string* token) {
    const std::string_view header = request.authorization;
    // "bearer " is 7 characters, so a header of 7 or fewer can't hold a token. The scheme is
    // compared without regard to case.
    if (header.size() <= 7 || lowerAscii(header.substr(0, 7)) != "bearer ")
        return AuthResult::missing;
    const std::string presented = trimmed(header.substr(7));
    const auto found = tokens_.find(presented);
    // Revoked and unknown tokens give the same result. This test precedes the expiry test, so a
    // token that is both revoked and expired is reported as missing, with 401 and not 419.
    if (found == tokens_.end() || found->second.revoked)
        return AuthResult::missing;
    if (now() >= found->second.expiresAt)
        return AuthResult::expired;
    if (token != nullptr)
        *token = presented;
    return AuthResult::ok;
}

// Returns nothing when the request may go on; otherwise the returned answer is what the caller
// should send back.
std::optional<Answer> DemoService::authenticationFailure(const ApiRequest& request, std::string* token) {
    switch (authenticate(request, token)) {
    case AuthResult::ok:
        return std::nullopt;
    case AuthResult::missing:
        return Answer::error(401, "Unauthenticated.");
    case AuthResult::expired:
        return Answer::error(419, "Your session has expired. Please sign in again.");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Session and today

Json DemoService::teamSummary(const Team& team) const {
    return Json::object(
        {{"id", team.id}, {"name", team.name}, {"slug", team.slug}, {"timezone", team.timezone}});
}

// Teams the user doesn't belong to are left out, in line with the 403 that handleApi gives for
// them.
Json DemoService::memberTeams() const {
    Json teams = Json::array();
    for (const auto& team : account_.teams) {
        if (team.userIsMember)
            teams.push(teamSummary(team));
    }
    return teams;
}

Answer DemoService::session(const ApiRequest& request) {
    if (auto failure = authenticationFailure(request))
        return *failure;
    const Team* defaultTeam = account_.findTeam(account_.defaultTeamId);
    // Falls back to the first team with membership when the default is unknown or no longer
    // joined. With no such team, default_team is sent as null.
    if (defaultTeam == nullptr || !defaultTeam->userIsMember) {
        const auto member = std::find_if(account_.teams.begin(), account_.teams.end(),
                                         [](const Team& team) { return team.userIsMember; });
        defaultTeam = member == account_.teams.end() ? nullptr : &*member;
    }
    const auto& user = account_.user;
    return Answer::data(
        200,
        Json::object({{"user", Json::object({{"id", user.id}, {"name", user.name}, {"email", user.email}})},
                      {"default_team", defaultTeam ? teamSummary(*defaultTeam) : Json(nullptr)},
                      {"teams", memberTeams()},
                      {"links", Json::object({{"account", baseUrl_ + "account"}})}}));
}

Answer DemoService::endSession(const ApiRequest& request) {
    std::string token;
    if (auto failure = authenticationFailure(request, &token))
        return *failure;
    // The token was just found under the same lock, so this changes an existing record and adds
    // none. It stays in the map, marked as revoked.
    tokens_[token].revoked = true;
    return Answer::data(200, Json::object({{"revoked", true}}));
}

// Gives JSON null when nothing runs. Names are looked up by id without null checks, so the timer's
// team, project and task must stay in the account as long as it runs.
Json DemoService::runningTimerJson() const {
    if (!account_.timer)
        return nullptr;
    const Timer& timer = *account_.timer;
    const Team* team = account_.findTeam(timer.teamId);
    const Project* project = team->findProject(timer.projectId);
    const Task* task = project->findTask(timer.taskId);
    const Instant instant = now();
    // The timezone falls back to "UTC" here, whereas teamSummary passes the team's optional value
    // on as it is. The state_version is the number a client must send back as
    // expected_state_version.
    return Json::object({{"id", timer.id},
                         {"identity", workIdentity(team->id, project->id, task->id)},
                         {"team_id", team->id},
                         {"team_name", team->name},
                         {"team_slug", team->slug},
                         {"team_timezone", team->timezone.value_or("UTC")},
                         {"project_id", project->id},
                         {"project_name", project->name},
                         {"project_code", project->code},
                         {"client_name", project->clientName},
                         {"task_id", task->id},
                         {"task_name", task->name},
                         {"notes", timer.notes},
                         {"billable", timer.billable},
                         {"started_at", formatInstant(timer.startedAt)},
                         {"paused_at", timer.pausedAt ? Json(formatInstant(*timer.pausedAt)) : Json(nullptr)},
                         {"total_pause_duration_seconds", timer.totalPauseSeconds},
                         {"effective_duration_seconds", timer.effectiveSecondsAt(instant)},
                         {"state_version", account_.timerStateVersion},
                         {"is_paused", timer.pausedAt.has_value()}});
}

// Like the running timer, an entry must refer to a team, project and task that still exist, since
// the lookups are dereferenced directly.
Json DemoService::entryJson(const TimeEntry& entry) const {
    const Team* team = account_.findTeam(entry.teamId);
    const Project* project = team->findProject(entry.projectId);
    const Task* task = project->findTask(entry.taskId);
    const auto instantOrNull = [](const std::optional<Instant>& instant) {
        return instant ? Json(formatInstant(*instant)) : Json(nullptr);
    };
    return Json::object({{"id", entry.id},
                         {"team_id", entry.teamId},
                         {"project_id", project->id},
                         {"project_name", project->name},
                         {"project_code", project->code},
                         {"client_name", project->clientName},
                         {"task_id", task->id},
                         {"task_name", task->name},
                         {"entry_date", entry.entryDate},
                         {"started_at", instantOrNull(entry.startedAt)},
                         {"ended_at", instantOrNull(entry.endedAt)},
                         {"duration_seconds", entry.durationSeconds},
                         {"notes", entry.notes},
                         {"billable", entry.billable},
                         {"status", entry.status},
                         {"is_locked", entry.isLocked},
                         {"updated_at", instantOrNull(entry.updatedAt)},
                         {"state_version", entry.stateVersion},
                         {"can_edit", entry.canEdit}});
}

// Work counts as billable only when the project is billable and the task is so by default.
Json DemoService::workChoice(const Team& team, const Project& project, const Task& task) const {
    return Json::object({{"identity", workIdentity(team.id, project.id, task.id)},
                         {"team_id", team.id},
                         {"team_name", team.name},
                         {"team_slug", team.slug},
                         {"project_id", project.id},
                         {"project_name", project.name},
                         {"project_code", project.code},
                         {"client_name", project.clientName},
                         {"task_id", task.id},
                         {"task_name", task.name},
                         {"billable", task.billableByDefault && project.isBillable}});
}

// A match on the project or client name brings in all active tasks of that project; otherwise each
// task must match by its own name. For example, a client name containing the query lists every
// active task there, even those whose names don't contain it.
Json DemoService::searchResults(const Team& team, const std::string& query) const {
    Json results = Json::array();
    // The query and the names go through the same folding, so " ÉTUDE " finds "Étude": both become
    // "étude".
    const std::string needle = foldForSearch(trimmed(query));
    // An empty needle would be found in every name, so a blank query returns no results here.
    if (needle.empty())
        return results;
    std::size_t count = 0;
    for (const auto& project : team.projects) {
        if (project.archived)
            continue;
        const bool projectMatches = foldForSearch(project.name).find(needle) != std::string::npos ||
                                    foldForSearch(project.clientName).find(needle) != std::string::npos;
        for (const auto& task : project.tasks) {
            if (!task.active)
                continue;
            if (!projectMatches && foldForSearch(task.name).find(needle) == std::string::npos)
                continue;
            results.push(workChoice(team, project, task));
            // The limit counts tasks across all projects, so the search may end in the middle of
            // one.
            if (++count == searchLimit)
                return results;
        }
    }
    return results;
}

// Collects one team's view of the current day. The running timer is reported even when it belongs
// to another team, as the account has just one.
Answer DemoService::today(const ApiRequest& request, Team& team) {
    // Taken once, so the day used to filter entries and the server_time sent belong to the same
    // instant, even around midnight.
    const Instant instant = now();
    const std::string day = formatDay(instant);

    Json entries = Json::array();
    std::int64_t dailyTotal = 0;
    for (const auto& entry : account_.entries) {
        if (entry.teamId != team.id || entry.entryDate != day)
            continue;
        entries.push(entryJson(entry));
        // Sums finished entries only: 1800 and 2700 seconds give 4500, and a running timer's time
        // is not added.
        dailyTotal += entry.durationSeconds;
    }

    Json projects = Json::array();
    for (const auto& project : team.projects) {
        if (project.archived)
            continue;
        Json tasks = Json::array();
        for (const auto& task : project.tasks) {
            if (task.active)
                tasks.push(Json::object({{"id", task.id},
                                         {"name", task.name},
                                         {"code", task.code},
                                         {"billable_by_default", task.billableByDefault}}));
        }
        projects.push(Json::object({{"id", project.id},
                                    {"name", project.name},
                                    {"code", project.code},
                                    {"client_name", project.clientName},
                                    {"is_billable", project.isBillable},
                                    {"tasks", std::move(tasks)}}));
    }

    // Pinned items carry their pin id and note (null when none); recent ones an explicit null pin id;
    // search results leave both out. All three forms are valid, so each is served somewhere.
    Json pinned = Json::array();
    for (const auto& pin : account_.pins) {
        // A pin of another team gets a null project and so a null task, which lets the single
        // isBookable test drop foreign, dangling and archived pins alike.
        const Project* project = pin.teamId == team.id ? team.findProject(pin.projectId) : nullptr;
        const Task* task = project ? project->findTask(pin.taskId) : nullptr;
        if (!isBookable(project, task))
            continue;
        Json choice = workChoice(team, *project, *task);
        choice.set("pin_id", pin.id).set("notes", pin.notes);
        pinned.push(std::move(choice));
    }
    Json recent = Json::array();
    std::size_t recentCount = 0;
    for (const auto& work : account_.recentFor(team.id)) {
        const Project* project = team.findProject(work.projectId);
        const Task* task = project ? project->findTask(work.taskId) : nullptr;
        // Only items that pass the bookable test count towards the limit, so unbookable ones don't
        // use up places: 12 stored items, 3 of them unbookable, still yield 9.
        if (recentCount == recentLimit)
            break;
        if (!isBookable(project, task))
            continue;
        ++recentCount;
        Json choice = workChoice(team, *project, *task);
        choice.set("pin_id", nullptr);
        recent.push(std::move(choice));
    }
    const std::string* query = request.queryValue("query");

    return Answer::data(200,
                        Json::object({{"selected_team", teamSummary(team)},
                                      {"teams", memberTeams()},
                                      {"today", day},
                                      {"running_timer", runningTimerJson()},
                                      {"entries", std::move(entries)},
                                      {"daily_total_seconds", dailyTotal},
                                      {"available_projects", std::move(projects)},
                                      {"pinned", std::move(pinned)},
                                      {"recent", std::move(recent)},
                                      {"search", query ? searchResults(team, *query) : Json::array()},
                                      {"server_time", formatInstant(instant)},
                                      {"synchronization_interval_seconds", syncIntervalSeconds_},
                                      {"links", Json::object({{"advanced_entry", baseUrl_ + "time/advanced"},
                                                              {"account", baseUrl_ + "account"}})}}));
}

// ---------------------------------------------------------------------------------------------
// Timer and entries

Json DemoService::timerMutation(std::optional<std::int64_t> stoppedEntryId,
                                bool writeNullStoppedEntry) const {
    // The stopped entry id has three forms: a number when a timer was stopped, null when the
    // caller asks for it, and otherwise no key at all.
    Json data = Json::object({{"running_timer", runningTimerJson()}});
    if (stoppedEntryId)
        data.set("stopped_entry_id", *stoppedEntryId);
    else if (writeNullStoppedEntry)
        data.set("stopped_entry_id", nullptr);
    data.set("server_time", formatInstant(now()));
    return data;
}

// Turns the running timer into a time entry and returns its id. A timer must be running, which
// callers check first. The state version is left to the callers, so that a switch, which stops one
// timer and starts another, counts as one change.
std::int64_t DemoService::finishTimer(Instant endedAt, std::optional<std::string> notes) {
    // Copied before the reset below, which destroys the stored timer.
    const Timer timer = *account_.timer;
    account_.timer.reset();
    const Project* project = account_.findTeam(timer.teamId)->findProject(timer.projectId);
    TimeEntry entry;
    entry.id = account_.nextEntryId++;
    entry.teamId = timer.teamId;
    entry.projectId = timer.projectId;
    entry.taskId = timer.taskId;
    // Uses the server's current day, as today() does, so the new entry shows up in today's list at
    // once.
    entry.entryDate = formatDay(now());
    entry.startedAt = timer.startedAt;
    entry.endedAt = endedAt;
    entry.durationSeconds = timer.effectiveSecondsAt(endedAt);
    // Given notes replace the timer's; no value keeps them. With "Call" on the timer, stopping
    // with "Mail" stores "Mail", and stopping with an empty note stores "Call".
    entry.notes = notes ? notes : timer.notes;
    entry.billable = timer.billable && project->isBillable;
    entry.updatedAt = now();
    account_.entries.push_back(entry);
    return entry.id;
}

// Finds the answer already given for an operation id, or nothing if the id is new. The lookup goes
// by id and kind alone, so a repeat gets the first answer even if the rest of its body differs.
std::optional<Answer> DemoService::rememberedAnswer(const std::string& operationKey,
                                                    std::string_view kind) const {
    const auto seen = operations_.find(operationKey);
    if (seen == operations_.end())
        return std::nullopt;
    // The same id used for both a start and a stop is refused. This refusal isn't stored, so the
    // first operation's answer remains available.
    if (seen->second.kind != kind) {
        FieldErrors reused;
        reused.add("operation_id", "The operation_id was already used for another request.");
        return Answer::invalid(reused);
    }
    return seen->second.answer;
}

// Starts a timer, stopping the current one first if asked. Validation errors return before the
// operation id is recorded, so a corrected request may reuse its id; from the project check
// onwards, refusals are remembered too and a new try needs a new id.
Answer DemoService::startTimer(const ApiRequest& request, Team& team) {
    static constexpr std::array rules = {FieldRule{"project_id", FieldKind::integer, true},
                                         FieldRule{"task_id", FieldKind::integer, true},
                                         FieldRule{"notes", FieldKind::text, false},
                                         FieldRule{"billable", FieldKind::boolean, true},
                                         FieldRule{"stop_current", FieldKind::boolean, true},
                                         FieldRule{"operation_id", FieldKind::text, true},
                                         FieldRule{"state_observed", FieldKind::boolean, true},
                                         FieldRule{"expected_active_timer_id", FieldKind::integer, false}};
    FieldErrors errors;
    const auto body = RequestBody::read(request.body, rules, errors);
    if (body && !isCanonicalUuid(*body->text("operation_id")))
        errors.add("operation_id", "The operation_id field must be a UUID.");
    // Past this point body is dereferenced freely, which relies on RequestBody::read leaving at
    // least one error whenever it returns nothing.
    if (!errors.empty())
        return Answer::invalid(errors);

    // Lower-cased so that a retry writing the same UUID in capitals still finds its first answer.
    const std::string operationKey = lowerAscii(*body->text("operation_id"));
    if (auto first = rememberedAnswer(operationKey, "start"))
        return std::move(*first);
    // Each return from here on goes through this, so that refusals and successes alike can be
    // replayed.
    const auto remember = [&](Answer answer) {
        operations_[operationKey] = RememberedOperation{"start", answer};
        return answer;
    };

    const Project* project = team.findProject(*body->integer("project_id"));
    // The task is looked up only within the chosen project, so a task id from another project
    // counts as not found.
    const Task* task = project ? project->findTask(*body->integer("task_id")) : nullptr;
    if (project == nullptr || project->archived) {
        FieldErrors refused;
        refused.add("project_id", "The selected project can’t be booked in this team.");
        return remember(Answer::invalid(refused));
    }
    if (task == nullptr || !task->active) {
        FieldErrors refused;
        refused.add("task_id", "The selected task can’t be booked on this project.");
        return remember(Answer::invalid(refused));
    }

    // A reference to the stored optional, so it becomes empty once finishTimer has run below.
    const auto& running = account_.timer;
    const bool stopCurrent = *body->boolean("stop_current");
    if (*body->boolean("state_observed")) {
        const auto expectedId = body->integer("expected_active_timer_id");
        // The client's picture must fit exactly. With timer 7 running it must send stop_current
        // true and expected id 7; id 6 or no id gives 409. With none running it must send
        // stop_current false and no id.
        const bool sawCurrentState =
            running ? stopCurrent && expectedId && *expectedId == running->id : !stopCurrent && !expectedId;
        if (!sawCurrentState)
            return remember(Answer::error(409, std::string(timerChangedMessage)));
    } else if (running && !stopCurrent) {
        // Without an observed state, only an unrequested switch is refused; stop_current true with
        // nothing running simply starts the new timer.
        return remember(
            Answer::error(409, "A timer is already running. Stop it or switch to start another."));
    }

    std::optional<std::int64_t> stoppedEntryId;
    // The old timer may belong to another team; finishTimer books it under its own team and keeps
    // its notes.
    if (running)
        stoppedEntryId = finishTimer(now(), std::nullopt);
    account_.timer = Timer{account_.nextTimerId++,
                           team.id,
                           project->id,
                           task->id,
                           nonEmpty(body->text("notes")),
                           *body->boolean("billable") && project->isBillable,
                           now(),
                           std::nullopt,
                           0};
    // Raised before the answer is built, so the client receives the version it must send with its
    // next change.
    ++account_.timerStateVersion;

    auto& recent = account_.recentFor(team.id);
    // Removing the pair before putting it in front keeps the list free of duplicates, newest
    // first: A, B, C becomes B, A, C after starting B.
    std::erase_if(recent, [&](const RecentWork& work) {
        return work.projectId == project->id && work.taskId == task->id;
    });
    recent.insert(recent.begin(), RecentWork{project->id, task->id});

    return remember(Answer::data(201, timerMutation(stoppedEntryId, false)));
}

// Ends the running timer at the time the client gives, not at the time the request arrives. Once
// the id is recorded, a retry returns the same entry id instead of failing because the timer is
// gone.
Answer DemoService::stopTimer(const ApiRequest& request, Team& team) {
    static constexpr std::array rules = {FieldRule{"operation_id", FieldKind::text, true},
                                         FieldRule{"ended_at", FieldKind::text, true},
                                         FieldRule{"expected_state_version", FieldKind::integer, true},
                                         FieldRule{"notes", FieldKind::text, false}};
    FieldErrors errors;
    const auto body = RequestBody::read(request.body, rules, errors);
    std::optional<Instant> endedAt;
    if (body) {
        if (!isCanonicalUuid(*body->text("operation_id")))
            errors.add("operation_id", "The operation_id field must be a UUID.");
        endedAt = parseInstant(*body->text("ended_at"));
        if (!endedAt)
            errors.add("ended_at", "The ended_at field must be a UTC time with milliseconds, like "
                                   "2026-12-16T09:30:00.250Z.");
    }
    // A malformed id and a malformed time are reported together, because both are checked before
    // returning.
    if (!errors.empty())
        return Answer::invalid(errors);

    const std::string operationKey = lowerAscii(*body->text("operation_id"));
    if (auto first = rememberedAnswer(operationKey, "stop"))
        return std::move(*first);
    const auto remember = [&](Answer answer) {
        operations_[operationKey] = RememberedOperation{"stop", answer};
        return answer;
    };

    if (!account_.timer)
        return remember(Answer::error(409, std::string(noTimerMessage)));
    // Tested before the version, so a client looking at the wrong team gets that reason rather
    // than a message about a changed timer.
    if (account_.timer->teamId != team.id)
        return remember(Answer::error(409, std::string(otherTeamTimerMessage)));
    // At version 5 only a request expecting 5 passes; any start, stop or note change in between
    // has raised it and leads to 409.
    if (*body->integer("expected_state_version") != account_.timerStateVersion)
        return remember(Answer::error(409, std::string(timerChangedMessage)));

    const std::int64_t entryId = finishTimer(*endedAt, nonEmpty(body->text("notes")));
    ++account_.timerStateVersion;
    return remember(Answer::data(200, timerMutation(entryId, false)));
}

// Replaces the running timer's note. It takes no operation id, so repeating a request that
// succeeded gives 409: the first one already raised the version.
Answer DemoService::changeNote(const ApiRequest& request, Team& team) {
    static constexpr std::array rules = {FieldRule{"notes", FieldKind::text, false},
                                         FieldRule{"expected_state_version", FieldKind::integer, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(request.body, rules, errors);
    if (!body)
        return Answer::invalid(errors);
    if (!account_.timer)
        return Answer::error(409, std::string(noTimerMessage));
    if (account_.timer->teamId != team.id)
        return Answer::error(409, std::string(otherTeamTimerMessage));
    if (*body->integer("expected_state_version") != account_.timerStateVersion)
        return Answer::error(409, std::string(timerChangedMessage));
    // Null, missing or empty notes clear the stored note, unlike a stop, where they keep it.
    account_.timer->notes = nonEmpty(body->text("notes"));
    ++account_.timerStateVersion;
    return Answer::data(200, timerMutation(std::nullopt, true));
}

// Changes a finished entry's duration, notes and billable flag. It compares the entry's own
// version, not the timer's, so timer changes don't interfere with it.
Answer DemoService::correctEntry(const ApiRequest& request, Team& team, const std::string& entryId) {
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so std::stoll below
    // can't throw. Signs, blanks and letters count as no such entry.
    const bool isNumber =
        !entryId.empty() && entryId.size() <= 18 &&
        std::all_of(entryId.begin(), entryId.end(), [](char c) { return c >= '0' && c <= '9'; });
    TimeEntry* entry = isNumber ? account_.findEntry(std::stoll(entryId)) : nullptr;
    // An entry of another team gets the same 404 as one that doesn't exist.
    if (entry == nullptr || entry->teamId != team.id)
        return Answer::error(404, "Time entry not found.");

    static constexpr std::array rules = {FieldRule{"duration_seconds", FieldKind::integer, true},
                                         FieldRule{"notes", FieldKind::text, false},
                                         FieldRule{"billable", FieldKind::boolean, true},
                                         FieldRule{"expected_state_version", FieldKind::integer, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(request.body, rules, errors);
    // Zero and 86400 are both allowed; -1 and 86401 are refused.
    if (body &&
        (*body->integer("duration_seconds") < 0 || *body->integer("duration_seconds") > longestEntrySeconds))
        errors.add("duration_seconds", "The duration_seconds field must be between 0 and 86400.");
    if (!errors.empty())
        return Answer::invalid(errors);

    // The lock is tested before the version, and both refusals use 422, where the timer endpoints
    // answer a version conflict with 409.
    if (!entry->canEdit)
        return Answer::error(422, "This entry is locked and can’t be changed.");
    if (*body->integer("expected_state_version") != entry->stateVersion)
        return Answer::error(422, "This entry was changed after you opened it.");

    const Project* project = team.findProject(entry->projectId);
    entry->durationSeconds = *body->integer("duration_seconds");
    entry->notes = nonEmpty(body->text("notes"));
    entry->billable = *body->boolean("billable") && project->isBillable;
    // Keeps the end in step with the new duration: a start at 09:00 and 5400 seconds give an end
    // at 10:30. An entry lacking either time keeps its times as they are.
    if (entry->startedAt && entry->endedAt)
        entry->endedAt = *entry->startedAt + seconds{entry->durationSeconds};
    entry->updatedAt = now();
    // Raised before entryJson runs, so the returned entry carries the version needed for the next
    // correction.
    ++entry->stateVersion;
    return Answer::data(200, Json::object({{"entry", entryJson(*entry)}}));
}

} // namespace quenvarel::demo
