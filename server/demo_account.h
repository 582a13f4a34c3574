/*
 * Plain value types nest teams, projects and tasks, while pins, recent work, entries and the timer
 * point into that tree by id. Nothing here checks those ids, so a change to the tree has to keep
 * them in step. DemoAccount owns all of it, its finders return pointers or references into its
 * vectors, and it has no lock of its own.
 */
#pragma once

// The in-memory account the demo server serves: one user, a few teams, their work and today's time.

#include "time_text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenvarel::demo {

// The seed data fills these structs by position, so reordering members of the same type would swap
// values without an error.
struct Task {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> code;
    bool billableByDefault = true;
    bool active = true;
};

struct Project {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> code;
    std::string clientName;
    bool isBillable = true;
    bool archived = false;
    std::vector<Task> tasks;

    const Task* findTask(std::int64_t taskId) const;
};

struct Team {
    std::int64_t id = 0;
    std::string name;
    std::string slug;
    std::optional<std::string> timezone;
    bool userIsMember = true;
    std::vector<Project> projects;

    const Project* findProject(std::int64_t projectId) const;
};

struct Pin {
    std::int64_t id = 0;
    std::int64_t teamId = 0;
    std::int64_t projectId = 0;
    std::int64_t taskId = 0;
    std::optional<std::string> notes;
};

struct RecentWork {
    std::int64_t projectId = 0;
    std::int64_t taskId = 0;
};

struct TimeEntry {
    std::int64_t id = 0;
    std::int64_t teamId = 0;
    std::int64_t projectId = 0;
    std::int64_t taskId = 0;
    std::string entryDate;
    // Start and end are empty for entries that have only a duration.
    std::optional<Instant> startedAt;
    std::optional<Instant> endedAt;
    std::int64_t durationSeconds = 0;
    std::optional<std::string> notes;
    bool billable = true;
    std::string status = "draft";
    bool isLocked = false;
    std::optional<Instant> updatedAt;
    std::int64_t stateVersion = 1;
    bool canEdit = true;
};

struct Timer {
    std::int64_t id = 0;
    std::int64_t teamId = 0;
    std::int64_t projectId = 0;
    std::int64_t taskId = 0;
    std::optional<std::string> notes;
    bool billable = true;
    Instant startedAt;
    std::optional<Instant> pausedAt;
    // Seconds of pauses already over; a pause still running shows only in pausedAt and would be
    // taken off twice if added here.
    std::int64_t totalPauseSeconds = 0;

    // Tracked seconds up to the instant (frozen while paused), never below 0.
    std::int64_t effectiveSecondsAt(Instant instant) const;
};

struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
};

struct DemoAccount {
    User user;
    std::vector<Team> teams;
    std::int64_t defaultTeamId = 0;
    std::vector<Pin> pins;
    std::vector<std::pair<std::int64_t, std::vector<RecentWork>>> recentByTeam;
    std::vector<TimeEntry> entries;
    // At most one timer for the user, whichever team it belongs to.
    std::optional<Timer> timer;
    std::int64_t timerStateVersion = 0; // one counter for the user's timer state across teams
    std::int64_t nextTimerId = 0;
    std::int64_t nextEntryId = 0;

    Team* findTeamBySlug(std::string_view slug);
    Team* findTeam(std::int64_t teamId);
    const Team* findTeam(std::int64_t teamId) const;
    TimeEntry* findEntry(std::int64_t entryId);
    // Adds an empty list when the team has none, so a lookup can change the account.
    std::vector<RecentWork>& recentFor(std::int64_t teamId);
};

// The seeded account, with times laid out relative to now (the server's clock).
DemoAccount seedDemoAccount(Instant now);

} // namespace quenvarel::demo
