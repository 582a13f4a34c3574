/*
 * Plain value records that the JSON decoder fills field by field, with TodayData as the root
 * holding the others. A snapshot decodes as a whole: a missing non-optional field or a value of
 * the wrong type, even deep inside a list, rejects all of it, while unknown keys are skipped. The
 * list after each struct names the fields that are decoded and hashed, whereas equality compares
 * the struct's own members, so the two must be kept in step.
 */
#pragma once

// The today snapshot: everything the server tells about the signed-in user's day in one team.

#include "records/json_codec.h"
#include "records/record_hash.h"
#include "records/team_summary.h"

namespace quenvarel {

struct RunningTimer {
    qint64 id = 0;
    QString identity;
    qint64 teamId = 0;
    QString teamName;
    QString teamSlug;
    QString teamTimezone;
    qint64 projectId = 0;
    QString projectName;
    std::optional<QString> projectCode;
    QString clientName;
    qint64 taskId = 0;
    QString taskName;
    std::optional<QString> notes;
    bool billable = false;
    // Decoding accepts any string here; the form of the time is first checked when elapsed time is
    // worked out.
    QString startedAt;
    std::optional<QString> pausedAt;
    qint64 totalPauseDurationSeconds = 0;
    qint64 effectiveDurationSeconds = 0;
    qint64 stateVersion = 0;
    bool isPaused = false;

    // Counters take part too, so two snapshots of one timer differ as soon as
    // `effectiveDurationSeconds` or `stateVersion` does.
    bool operator==(const RunningTimer&) const = default;

    // Whole seconds tracked at `instant` (server time): from the start to the pause, or to the instant,
    // less earlier pauses, never below 0. The server's own count when the start cannot be read.
    qint64 elapsedSeconds(const QDateTime& instant) const;
};
// The decoder tries the field after the last match first, so keys in this order match at once. If
// `projectCode` (index 8) is left out, `clientName` (index 9) is found on the second try.
QUENVAREL_JSON_RECORD(RunningTimer, id, identity, teamId, teamName, teamSlug, teamTimezone, projectId,
                      projectName, projectCode, clientName, taskId, taskName, notes, billable, startedAt,
                      pausedAt, totalPauseDurationSeconds, effectiveDurationSeconds, stateVersion, isPaused)

struct TimeEntrySummary {
    qint64 id = 0;
    qint64 teamId = 0;
    qint64 projectId = 0;
    QString projectName;
    std::optional<QString> projectCode;
    QString clientName;
    qint64 taskId = 0;
    QString taskName;
    QString entryDate;
    // Absent and null both decode to an empty optional.
    std::optional<QString> startedAt;
    std::optional<QString> endedAt;
    // Must be a JSON integer: 90 decodes, but 90.0 fails and takes the whole snapshot with it.
    qint64 durationSeconds = 0;
    std::optional<QString> notes;
    bool billable = false;
    QString status;
    bool isLocked = false;
    std::optional<QString> updatedAt;
    qint64 stateVersion = 0;
    bool canEdit = false;

    bool operator==(const TimeEntrySummary&) const = default;
};
// A member added to the struct but not here would still be compared, yet neither read from JSON
// nor hashed. The decoder allows at most 64 fields.
QUENVAREL_JSON_RECORD(TimeEntrySummary, id, teamId, projectId, projectName, projectCode, clientName, taskId,
                      taskName, entryDate, startedAt, endedAt, durationSeconds, notes, billable, status,
                      isLocked, updatedAt, stateVersion, canEdit)

// One startable work item, identified by `identity` within a list.
struct WorkChoice {
    QString identity;
    std::optional<qint64> pinId;
    qint64 teamId = 0;
    QString teamName;
    QString teamSlug;
    qint64 projectId = 0;
    QString projectName;
    std::optional<QString> projectCode;
    QString clientName;
    qint64 taskId = 0;
    QString taskName;
    bool billable = false;
    std::optional<QString> notes;

    bool operator==(const WorkChoice&) const = default;
};
QUENVAREL_JSON_RECORD(WorkChoice, identity, pinId, teamId, teamName, teamSlug, projectId, projectName,
                      projectCode, clientName, taskId, taskName, billable, notes)

struct AvailableTask {
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
    bool billableByDefault = false;

    bool operator==(const AvailableTask&) const = default;
};
QUENVAREL_JSON_RECORD(AvailableTask, id, name, code, billableByDefault)

struct AvailableProject {
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
    QString clientName;
    bool isBillable = false;
    // Must be present, though it may be `[]`; one bad task rejects the project and the snapshot.
    QList<AvailableTask> tasks;

    bool operator==(const AvailableProject&) const = default;

    // Every task of the project as a startable choice in `team`, in task order.
    QList<WorkChoice> workChoices(const TeamSummary& team) const;
};
QUENVAREL_JSON_RECORD(AvailableProject, id, name, code, clientName, isBillable, tasks)

// The server's web pages for what the client does not do itself.
struct DestinationLinks {
    QUrl advancedEntry;
    QUrl account;

    bool operator==(const DestinationLinks&) const = default;
};
QUENVAREL_JSON_RECORD(DestinationLinks, advancedEntry, account)

struct TodayData {
    TeamSummary selectedTeam;
    QList<TeamSummary> teams;
    QString today;
    std::optional<RunningTimer> runningTimer;
    QList<TimeEntrySummary> entries;
    qint64 dailyTotalSeconds = 0;
    // Null or absent stays distinct from an empty list: they compare unequal, and contribute 0 and
    // 0x9e3779b9 to the hash.
    std::optional<QList<AvailableProject>> availableProjects;
    QList<WorkChoice> pinned;
    QList<WorkChoice> recent;
    QList<WorkChoice> search;
    QString serverTime;
    qint64 synchronizationIntervalSeconds = 0;
    DestinationLinks links;

    bool operator==(const TodayData&) const = default;
};
QUENVAREL_JSON_RECORD(TodayData, selectedTeam, teams, today, runningTimer, entries, dailyTotalSeconds,
                      availableProjects, pinned, recent, search, serverTime, synchronizationIntervalSeconds,
                      links)

} // namespace quenvarel

// Declared for the root alone; the nested records are decoded through its fields.
QUENVAREL_JSON_CODEC_DECLARE(quenvarel::TodayData)
