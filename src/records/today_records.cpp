/*
 * Derives values from the decoded snapshot: the running timer's elapsed time and the startable
 * choices of a project. Also generates the snapshot's JSON codec.
 */
#include "records/today_records.h"

#include "records/json_decoder.h"
#include "records/json_encoder.h"
#include "records/server_time.h"

#include <QtNumeric>
#include <limits>

namespace quenvarel {

qint64 RunningTimer::elapsedSeconds(const QDateTime& instant) const {
    const auto start = parseServerTime(startedAt);
    if (!start) {
        return effectiveDurationSeconds;
    }
    // A pause time that cannot be read counts as no pause, so the count then runs to `instant`.
    const auto paused = pausedAt ? parseServerTime(*pausedAt) : std::nullopt;
    const QDateTime end = paused ? *paused : instant;
    const qint64 tracked = start->msecsTo(end) / 1000; // truncates toward zero
    // The pause total is the server's number, of any size: the difference saturates rather than overflows.
    qint64 seconds = 0;
    // Started 09:00:00, paused 09:10:00, with 120 s of earlier pauses: 600 - 120 = 480. On
    // overflow the sign of the pause total tells the direction: a negative one pushes the result
    // past the maximum, a positive one below zero.
    if (qSubOverflow(tracked, totalPauseDurationSeconds, &seconds)) {
        seconds = totalPauseDurationSeconds < 0 ? std::numeric_limits<qint64>::max() : 0;
    }
    return std::max<qint64>(seconds, 0);
}

QList<WorkChoice> AvailableProject::workChoices(const TeamSummary& team) const {
    QList<WorkChoice> choices;
    choices.reserve(tasks.size());
    for (const AvailableTask& task : tasks) {
        WorkChoice choice;
        choice.identity = QStringLiteral("team:%1:project:%2:task:%3").arg(team.id).arg(id).arg(task.id);
        choice.teamId = team.id;
        choice.teamName = team.name;
        choice.teamSlug = team.slug;
        choice.projectId = id;
        choice.projectName = name;
        choice.projectCode = code;
        choice.clientName = clientName;
        choice.taskId = task.id;
        choice.taskName = task.name;
        // Both the task and its project must be billable. `pinId` and `notes` stay empty in
        // choices built here.
        choice.billable = task.billableByDefault && isBillable;
        choices.append(std::move(choice));
    }
    return choices;
}

} // namespace quenvarel

QUENVAREL_JSON_CODEC_INSTANTIATE(quenvarel::TodayData)
