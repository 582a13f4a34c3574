#pragma once

// What the hosted service decides: sign-in, tokens, the user's day, the timer and entry rules.
// Independent of the HTTP library; every call takes one lock, so requests apply one at a time.

#include "answer.h"
#include "demo_account.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenvarel::demo {

struct ApiRequest {
    std::string method;
    std::vector<std::string> segments;                      // decoded path segments below the base path
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    std::string body;
    std::string contentType;
    std::string authorization;

    const std::string* queryValue(std::string_view name) const;
};

class DemoService {
public:
    // baseUrl ends with "/"; links and pages are built under it.
    DemoService(std::string baseUrl, bool autoApprove);

    Answer handle(const ApiRequest& request);

    // Controls for tests and demos: plain JSON answers; refusals use the error envelope.
    void reset();
    Answer issueToken(const std::string& body);
    Answer revokeToken(const std::string& body);
    Answer revokeMembership(const std::string& body);
    Answer renameTeam(const std::string& body);
    Answer renameProject(const std::string& body);
    Answer setSyncInterval(const std::string& body);
    Answer advanceClock(const std::string& body);
    Answer setTimer(const std::string& body);
    Answer touchEntry(const std::string& body);

private:
    struct AccessToken {
        std::int64_t userId = 0;
        Instant expiresAt;
        bool revoked = false;
    };
    struct AuthorizationCode {
        std::string challenge;
        std::string redirectUri;
        std::string deviceId; // lower case
        Instant expiresAt;
        bool used = false;
    };
    struct RememberedOperation {
        std::string kind;
        Answer answer;
    };
    enum class AuthResult { ok, missing, expired };

    Instant now() const;
    AuthResult authenticate(const ApiRequest& request, std::string* token);
    std::optional<Answer> authenticationFailure(const ApiRequest& request, std::string* token = nullptr);
    std::string mintToken(std::optional<std::chrono::seconds> lifetime = std::nullopt); // 30 days by default

    Answer handleApi(const ApiRequest& request, std::span<const std::string> route);
    Answer authorizePage(const ApiRequest& request);
    Answer exchangeCode(const ApiRequest& request);
    Answer session(const ApiRequest& request);
    Answer endSession(const ApiRequest& request);
    Answer today(const ApiRequest& request, Team& team);
    Answer startTimer(const ApiRequest& request, Team& team);
    Answer stopTimer(const ApiRequest& request, Team& team);
    Answer changeNote(const ApiRequest& request, Team& team);
    Answer correctEntry(const ApiRequest& request, Team& team, const std::string& entryId);

    std::string issueAuthorizationCode(const std::string& challenge, const std::string& deviceId);
    std::int64_t finishTimer(Instant endedAt, std::optional<std::string> notes);

    // The first answer given to an operation id; reusing one for another kind of request is refused.
    std::optional<Answer> rememberedAnswer(const std::string& operationKey, std::string_view kind) const;

    Json teamSummary(const Team& team) const;
    Json memberTeams() const;
    Json runningTimerJson() const;
    Json entryJson(const TimeEntry& entry) const;
    Json workChoice(const Team& team, const Project& project, const Task& task) const;
    // TimerMutationData; stopped_entry_id is left out, or written as null, when no timer was stopped.
    Json timerMutation(std::optional<std::int64_t> stoppedEntryId, bool writeNullStoppedEntry) const;
    Json searchResults(const Team& team, const std::string& query) const;

    const std::string baseUrl_;
    const bool autoApprove_;

    mutable std::mutex mutex_;
    DemoAccount account_;
    std::chrono::milliseconds clockOffset_{0};
    std::int64_t syncIntervalSeconds_ = 15;
    std::map<std::string, AccessToken, std::less<>> tokens_;
    std::map<std::string, AuthorizationCode, std::less<>> codes_;
    std::map<std::string, RememberedOperation, std::less<>> operations_; // by lower-case operation id
};

} // namespace quenvarel::demo
