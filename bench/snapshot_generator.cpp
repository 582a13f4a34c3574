/*
 * Builds a synthetic day as records and encodes it to JSON, so the benchmarks read the same field
 * layout that the record types define. The values are computed from loop counters and constants,
 * with no clock or random source, so equal arguments give equal bytes. A request looks in a static
 * cache keyed by both arguments and generates the text only when the entry is still empty. The
 * cache has no lock, so calls must not overlap between threads.
 */
#include "snapshot_generator.h"

#include "records/today_records.h"

#include <map>
#include <utility>

namespace quenvarel::bench {
namespace {

// The ids follow from `n`: for team 3 and n = 17 the key is "team:3:project:17:task:1700".
// `pinned` fills the optional second field and the note, which are otherwise left empty.
WorkChoice choice(const TeamSummary& team, qint64 n, bool pinned) {
    return WorkChoice{QStringLiteral("team:%1:project:%2:task:%3").arg(team.id).arg(n).arg(n * 100),
                      pinned ? std::optional<qint64>(n) : std::nullopt,
                      team.id,
                      team.name,
                      team.slug,
                      n,
                      QStringLiteral("Project %1 — client work").arg(n),
                      QStringLiteral("P%1").arg(n),
                      QStringLiteral("Client %1").arg(n % 40),
                      n * 100,
                      QStringLiteral("Task %1").arg(n * 100),
                      n % 2 == 0,
                      pinned ? std::optional<QString>(QStringLiteral("Pinned note %1").arg(n))
                             : std::nullopt};
}

QByteArray snapshotJson(int projects, int synchronizationIntervalSeconds) {
    const TeamSummary team{3, "Acme Studio", "acme", QString("Europe/Berlin")};
    TodayData today;
    today.selectedTeam = team;
    today.teams = {team, TeamSummary{4, "Northwind", "northwind", std::nullopt}};
    today.today = "2026-12-16";
    today.runningTimer = RunningTimer{501,
                                      "team:3:project:17:task:250",
                                      3,
                                      "Acme Studio",
                                      "acme",
                                      "Europe/Berlin",
                                      17,
                                      "Website Relaunch",
                                      QString("WEB"),
                                      "Acme Corp",
                                      250,
                                      "Design",
                                      QString("Hero section"),
                                      true,
                                      "2026-12-16T09:30:00.250Z",
                                      std::nullopt,
                                      120,
                                      1380,
                                      42,
                                      false};
    // The entries grow with the size but never drop below five: 200 projects give 25.
    for (int i = 0; i < projects / 10 + 5; ++i) {
        today.entries.append(TimeEntrySummary{
            9000 + i, 3, 17, "Website Relaunch", QString("WEB"), "Acme Corp", 251, "Development",
            "2026-12-16", QString("2026-12-16T07:00:00.000Z"), QString("2026-12-16T08:30:00.000Z"), 5400,
            QString("Standup, then ticket %1").arg(i), true, "draft", false,
            QString("2026-12-16T08:30:01.000Z"), 3, i % 3 != 0});
    }
    today.dailyTotalSeconds = 6300;
    QList<AvailableProject> available;
    available.reserve(projects);
    for (int p = 0; p < projects; ++p) {
        // Each third project has no code, so the optional field occurs both filled and empty.
        AvailableProject project{1000 + p,
                                 QStringLiteral("Project %1 — client work").arg(p),
                                 p % 3 ? std::optional<QString>(QStringLiteral("P-%1").arg(p)) : std::nullopt,
                                 QStringLiteral("Client %1").arg(p % 40),
                                 p % 5 != 0,
                                 {}};
        for (int t = 0; t < 25; ++t) {
            // The factor 25 equals the number of tasks per project, which keeps the ids unique:
            // project 2, task 3 gets 100053. Change both together.
            project.tasks.append(AvailableTask{
                100000 + p * 25 + t,
                QStringLiteral("Task %1 of project %2 — design, implementation, code review, testing and "
                               "delivery of the agreed scope")
                    .arg(t)
                    .arg(p),
                t % 4 ? std::optional<QString>(QStringLiteral("TSK-%1-%2").arg(p).arg(t)) : std::nullopt,
                t % 2 == 0});
        }
        available.append(std::move(project));
    }
    today.availableProjects = std::move(available);
    // The three lists take separate ranges of n (0–19, 20–39 and 40–59), so no choice appears in
    // two of them.
    for (int i = 0; i < 20; ++i) {
        today.pinned.append(choice(team, i, true));
        today.recent.append(choice(team, i + 20, false));
        today.search.append(choice(team, i + 40, false));
    }
    today.serverTime = "2026-12-16T09:53:00.125Z";
    today.synchronizationIntervalSeconds = synchronizationIntervalSeconds;
    today.links = DestinationLinks{QUrl("https://app.quenvarel.com/time/advanced"),
                                   QUrl("https://app.quenvarel.com/account")};
    // The envelope is put on as text around the encoded data; its key must stay the one that
    // DataEnvelope decodes.
    return "{\"data\":" + json::encode(today) + "}";
}

const QByteArray& todaySnapshotJsonCached(int projects, int synchronizationIntervalSeconds) {
    static std::map<std::pair<int, int>, QByteArray> cache;
    // References into a std::map stay valid when other entries are added, so the result can be
    // handed out by reference. Empty can stand for "not generated yet" because a generated text
    // holds at least its envelope.
    auto& json = cache[{projects, synchronizationIntervalSeconds}];
    if (json.isEmpty()) {
        json = snapshotJson(projects, synchronizationIntervalSeconds);
    }
    return json;
}

} // namespace

const QByteArray& todaySnapshotJson(int projects, int synchronizationIntervalSeconds) {
    return todaySnapshotJsonCached(projects, synchronizationIntervalSeconds);
}

} // namespace quenvarel::bench
