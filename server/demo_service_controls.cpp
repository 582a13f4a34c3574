// The control API's state changes: what tests and demos do to the account "from elsewhere".

#include "demo_service.h"

#include <array>
#include <utility>

namespace quenvarel::demo {

using namespace std::chrono;

namespace {

// Passing a document replaces the default one whole, so an answer such as renameTeam's carries no
// "ok" key unless that document has it.
Answer controlOk(Json document = Json::object({{"ok", true}})) {
    return Answer::json(200, document);
}

Answer controlInvalid(const FieldErrors& errors) {
    return Answer::invalid(errors);
}

// Lets issueToken be called with no body at all. Only a zero-length string is replaced; the other
// controls pass their text to the parser unchanged.
std::string bodyOrEmptyObject(const std::string& body) {
    return body.empty() ? "{}" : body;
}

} // namespace

Answer DemoService::issueToken(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"expires_in_seconds", FieldKind::integer, false}};
    FieldErrors errors;
    const auto body = RequestBody::read(bodyOrEmptyObject(text), rules, errors);
    if (!body)
        return controlInvalid(errors);
    // The body is parsed before locking, so a refused one never takes the mutex. std::mutex is not
    // recursive: helpers called from here on, such as mintToken, now and entryJson, must not lock
    // it again.
    const std::lock_guard lock(mutex_);
    const auto lifetime = body->integer("expires_in_seconds");
    // An absent field becomes nullopt, which leaves the lifetime to mintToken's default; 60 asks
    // for a token lasting one minute.
    const std::string token = mintToken(lifetime ? std::optional(seconds{*lifetime}) : std::nullopt);
    // Relies on mintToken having stored the record under this same string, since operator[] would
    // insert a blank record for an unknown key.
    return controlOk(
        Json::object({{"token", token}, {"expires_at", formatInstant(tokens_[token].expiresAt)}}));
}

// An unknown token is still a 200 answer, with "revoked" false. The record stays in tokens_ and is
// only flagged, so revoking the same token twice answers true both times.
Answer DemoService::revokeToken(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"token", FieldKind::text, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    const auto found = tokens_.find(*body->text("token"));
    const bool known = found != tokens_.end();
    if (known)
        found->second.revoked = true;
    return controlOk(Json::object({{"revoked", known}}));
}

Answer DemoService::revokeMembership(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"slug", FieldKind::text, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    Team* team = account_.findTeamBySlug(*body->text("slug"));
    if (team == nullptr)
        return Answer::error(404, "Team not found.");
    team->userIsMember = false;
    // Time can no longer be booked there, so a timer running in that team ends without an entry.
    if (account_.timer && account_.timer->teamId == team->id) {
        // A timer in another team keeps running and the version stays put. Reset and increment
        // belong together, so that state_version moves whenever the timer does.
        account_.timer.reset();
        ++account_.timerStateVersion;
    }
    return controlOk();
}

Answer DemoService::renameTeam(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"slug", FieldKind::text, true},
                                         FieldRule{"name", FieldKind::text, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    Team* team = account_.findTeamBySlug(*body->text("slug"));
    if (team == nullptr)
        return Answer::error(404, "Team not found.");
    // Changes the stored team in place. Its id and slug stay the same, so a running timer still
    // points to it and the next call can use the same slug.
    team->name = *body->text("name");
    return controlOk(teamSummary(*team));
}

Answer DemoService::renameProject(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"slug", FieldKind::text, true},
                                         FieldRule{"project_id", FieldKind::integer, true},
                                         FieldRule{"name", FieldKind::text, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    Team* team = account_.findTeamBySlug(*body->text("slug"));
    if (team == nullptr)
        return Answer::error(404, "Team not found.");
    const std::int64_t projectId = *body->integer("project_id");
    // Only this team's projects are searched, so an id belonging to another team ends in the 404
    // below. The loop variable must be a reference, or the new name would go into a copy.
    for (Project& project : team->projects) {
        if (project.id == projectId) {
            project.name = *body->text("name");
            return controlOk();
        }
    }
    return Answer::error(404, "Project not found.");
}

Answer DemoService::setSyncInterval(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"seconds", FieldKind::integer, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    syncIntervalSeconds_ = *body->integer("seconds");
    return controlOk(Json::object({{"seconds", syncIntervalSeconds_}}));
}

Answer DemoService::advanceClock(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"seconds", FieldKind::integer, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    // Adds to the offset instead of replacing it: 60 and then 30 leave the clock 90 seconds
    // further on. The seconds convert to milliseconds without loss.
    clockOffset_ += seconds{*body->integer("seconds")};
    return controlOk(Json::object({{"server_time", formatInstant(now())}}));
}

// Puts the timer directly into the requested state, either cleared or replaced. A timer that was
// running is dropped without passing through finishTimer.
Answer DemoService::setTimer(const std::string& text) {
    static constexpr std::array rules = {
        FieldRule{"running", FieldKind::boolean, false},
        FieldRule{"slug", FieldKind::text, false},
        FieldRule{"project_id", FieldKind::integer, false},
        FieldRule{"task_id", FieldKind::integer, false},
        FieldRule{"notes", FieldKind::text, false},
        FieldRule{"billable", FieldKind::boolean, false},
        FieldRule{"started_seconds_ago", FieldKind::integer, false},
        FieldRule{"paused_seconds_ago", FieldKind::integer, false},
        FieldRule{"total_pause_duration_seconds", FieldKind::integer, false}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    // Captures by reference and reads the account when called, so call it only after the timer and
    // its version have been updated.
    const auto answer = [&] {
        return controlOk(Json::object(
            {{"running_timer", runningTimerJson()}, {"state_version", account_.timerStateVersion}}));
    };

    // A missing "running" counts as true, so an empty object takes the start path and is refused
    // for its three missing fields.
    if (!body->boolean("running").value_or(true)) {
        // Goes through the rule table, so a field added there is refused here too. Every offending
        // key is collected before answering: false with "notes" and "slug" gives two errors.
        for (const auto& rule : rules) {
            if (rule.key != "running" && body->has(rule.key))
                errors.add(rule.key,
                           "The " + std::string(rule.key) + " field goes only with a running timer.");
        }
        if (!errors.empty())
            return controlInvalid(errors);
        // Clearing when nothing runs still succeeds but leaves the version unchanged.
        if (account_.timer) {
            account_.timer.reset();
            ++account_.timerStateVersion;
        }
        return answer();
    }

    // The table marks these as optional because a clearing request must omit them; a start needs
    // all three.
    for (const auto key : {"slug", "project_id", "task_id"}) {
        if (!body->has(key))
            errors.add(key, "The " + std::string(key) + " field is required.");
    }
    if (!errors.empty())
        return controlInvalid(errors);
    // Each lookup runs only if the one before it succeeded, and the chain below reports just the
    // first level that failed.
    const Team* team = account_.findTeamBySlug(*body->text("slug"));
    const Project* project = team ? team->findProject(*body->integer("project_id")) : nullptr;
    const Task* task = project ? project->findTask(*body->integer("task_id")) : nullptr;
    if (team == nullptr)
        errors.add("slug", "No team has this slug.");
    else if (project == nullptr)
        errors.add("project_id", "The team has no such project.");
    else if (task == nullptr)
        errors.add("task_id", "The project has no such task.");
    if (!errors.empty())
        return controlInvalid(errors);

    // Read once, so start and pause are measured from the same moment. With 3600 and 600 seconds
    // ago, the pause falls exactly 50 minutes after the start.
    const Instant instant = now();
    Timer timer;
    // Taken after all checks, so a refused request uses up no id.
    timer.id = account_.nextTimerId++;
    timer.teamId = team->id;
    timer.projectId = project->id;
    timer.taskId = task->id;
    // Empty notes are treated like absent ones.
    if (auto notes = body->text("notes"); notes && !notes->empty())
        timer.notes = std::move(notes);
    // An explicit value wins, even against the project. Otherwise both must agree: a task billable
    // by default in a non-billable project gives false.
    timer.billable = body->boolean("billable").value_or(task->billableByDefault && project->isBillable);
    timer.startedAt = instant - seconds{body->integer("started_seconds_ago").value_or(0)};
    // Zero is a present value and pauses the timer as of now; only leaving the key out keeps it
    // unpaused.
    if (const auto pausedAgo = body->integer("paused_seconds_ago"))
        timer.pausedAt = instant - seconds{*pausedAgo};
    timer.totalPauseSeconds = body->integer("total_pause_duration_seconds").value_or(0);
    account_.timer = timer;
    ++account_.timerStateVersion;
    return answer();
}

Answer DemoService::touchEntry(const std::string& text) {
    static constexpr std::array rules = {FieldRule{"id", FieldKind::integer, true}};
    FieldErrors errors;
    const auto body = RequestBody::read(text, rules, errors);
    if (!body)
        return controlInvalid(errors);
    const std::lock_guard lock(mutex_);
    TimeEntry* entry = account_.findEntry(*body->integer("id"));
    if (entry == nullptr)
        return Answer::error(404, "Time entry not found.");
    // Raises the version and update time without altering what was booked, so the entry looks
    // edited elsewhere. Both change before entryJson builds the answer.
    ++entry->stateVersion;
    entry->updatedAt = now();
    return controlOk(Json::object({{"entry", entryJson(*entry)}}));
}

} // namespace quenvarel::demo
