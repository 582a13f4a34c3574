/*
 * Looks up records in the demo account, computes tracked timer time and builds the seed data. The
 * find functions scan the vectors in order and return a pointer into them, or null when nothing
 * matches. seedDemoAccount takes its first team from largeTeam, which adds projects generated from
 * a fixed seed, so ids and names are the same in each run and only the times follow the now passed
 * in. Pins, recent work, entries and the timer refer to projects and tasks by id, so those ids
 * must agree with the teams.
 */
#include "demo_account.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quenvarel::demo {

using namespace std::chrono;

// The result points into tasks, so it dangles once that vector grows or is replaced.
const Task* Project::findTask(std::int64_t taskId) const {
    const auto found =
        std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id == taskId; });
    return found == tasks.end() ? nullptr : &*found;
}

const Project* Team::findProject(std::int64_t projectId) const {
    const auto found =
        std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == projectId; });
    return found == projects.end() ? nullptr : &*found;
}

// Counts from startedAt to the end and takes off the finished pauses. Started at 10:00 and paused
// at 10:30 with 300 seconds of earlier pauses: at 10:45 the end is still 10:30, so the result is
// 1800 - 300 = 1500.
std::int64_t Timer::effectiveSecondsAt(Instant instant) const {
    // A pause that begins after the asked instant does not count yet, so the earlier of the two is
    // the end.
    const Instant end = pausedAt && *pausedAt < instant ? *pausedAt : instant;
    const auto tracked = duration_cast<seconds>(end - startedAt).count() - totalPauseSeconds;
    return std::max<std::int64_t>(tracked, 0);
}

// The slug is compared byte for byte, so a percent-encoded or differently cased slug finds
// nothing.
Team* DemoAccount::findTeamBySlug(std::string_view slug) {
    const auto found =
        std::find_if(teams.begin(), teams.end(), [&](const Team& t) { return t.slug == slug; });
    return found == teams.end() ? nullptr : &*found;
}

Team* DemoAccount::findTeam(std::int64_t teamId) {
    const auto found =
        std::find_if(teams.begin(), teams.end(), [&](const Team& t) { return t.id == teamId; });
    return found == teams.end() ? nullptr : &*found;
}

const Team* DemoAccount::findTeam(std::int64_t teamId) const {
    // The cast only lets the search above be shared: that overload changes nothing, and the result
    // is const again on return. An overload that wrote to the account would break this.
    return const_cast<DemoAccount*>(this)->findTeam(teamId);
}

// Searches the entries of every team; a caller working for one team must compare teamId itself.
TimeEntry* DemoAccount::findEntry(std::int64_t entryId) {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const TimeEntry& e) { return e.id == entryId; });
    return found == entries.end() ? nullptr : &*found;
}

// An unknown team id gets a new empty list. That append can move the pairs of the outer vector, so
// a reference from an earlier call must not be kept across a call for another team.
std::vector<RecentWork>& DemoAccount::recentFor(std::int64_t teamId) {
    for (auto& [id, recent] : recentByTeam) {
        if (id == teamId)
            return recent;
    }
    return recentByTeam.emplace_back(teamId, std::vector<RecentWork>{}).second;
}

namespace {

// Deterministic numbers for the generated part of the large team (splitmix64).
class SeedSequence {
public:
    explicit SeedSequence(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        // The state moves on by a fixed step and the mixing works on a copy, so the n-th number
        // depends only on the seed.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Both ends are included: between(3, 12) is 3 plus a remainder of 0 to 9. With high = low - 1
    // the divisor would be zero.
    int between(int low, int high) {
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t state_;
};

constexpr std::array<std::string_view, 26> generatedClients = {
    "Alder & Finch",      "Bright Harbor Foods", "Copperline Rail",    "Dunmore Health",
    "Eastgate Logistics", "Fennwick Books",      "Greystone Bank",     "Hollow Pine Outdoors",
    "Ironbridge Energy",  "Juniper Labs",        "Kestrel Aviation",   "Larkspur Hotels",
    "Meridian Insurance", "Northfield Schools",  "Oakhaven Clinic",    "Pebble Creek Farms",
    "Quarry Lane Media",  "Redwood Analytics",   "Silverleaf Wines",   "Tidewater Shipping",
    "Upland Coffee",      "Vantage Motors",      "Willowbrook Museum", "Yellowfield Solar",
    "Zephyr Telecom",     "Bluecrest Pharma"};

constexpr std::array<std::string_view, 20> projectAreas = {
    "Brand",     "Website",  "Mobile",         "Data",         "Customer Portal",
    "Intranet",  "Campaign", "Analytics",      "Onboarding",   "Checkout",
    "Reporting", "Search",   "Billing",        "Support Desk", "Loyalty",
    "Content",   "Security", "Infrastructure", "Localization", "Accessibility"};

constexpr std::array<std::string_view, 14> projectDeliverables = {
    "Redesign", "Audit",        "Migration",   "Launch",  "Maintenance", "Discovery", "Prototype",
    "Rollout",  "Optimization", "Integration", "Refresh", "Strategy",    "Upgrade",   "Research"};

struct TaskKind {
    std::string_view name;
    std::string_view code;
    bool billable;
};

constexpr std::array<TaskKind, 16> taskKinds = {{{"Design", "DES", true},
                                                 {"Development", "DEV", true},
                                                 {"Testing", "TST", true},
                                                 {"Project Management", "PM", true},
                                                 {"Meetings", "MTG", false},
                                                 {"Documentation", "DOC", true},
                                                 {"Research", "RES", true},
                                                 {"Support", "SUP", true},
                                                 {"Planning", "PLN", true},
                                                 {"Code Review", "REV", true},
                                                 {"Deployment", "DEP", true},
                                                 {"Copywriting", "CPY", true},
                                                 {"Training", "TRN", false},
                                                 {"Travel", "TRV", false},
                                                 {"Analysis", "ANL", true},
                                                 {"Workshops", "WSH", true}}};

// Takes the first three ASCII letters in upper case and skips the rest, so "Alder & Finch" becomes
// ALD. A name with fewer letters gives a shorter prefix.
std::string clientPrefix(std::string_view client) {
    std::string prefix;
    for (const char c : client) {
        if (prefix.size() == 3)
            break;
        if (c >= 'a' && c <= 'z')
            prefix += static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            prefix += c;
    }
    return prefix;
}

Team largeTeam() {
    Team team{1, "Acme Studio", "acme", "Europe/Berlin", true, {}};
    // These projects have fixed ids that the pins, recent work, entries and timer below refer to.
    // They include an inactive task (10005) and an archived project (1099).
    team.projects = {
        {1001,
         "Website Relaunch",
         "WEB",
         "Globex Corporation",
         true,
         false,
         {{10001, "Design", "DES", true, true},
          {10002, "Development", "DEV", true, true},
          {10003, "Project Management", std::nullopt, true, true},
          {10004, "Internal Review", std::nullopt, false, true},
          {10005, "Legacy Migration", std::nullopt, true, false}}},
        {1002,
         "Internal Tools",
         std::nullopt,
         "Acme Studio",
         false,
         false,
         {{10006, "Maintenance", std::nullopt, true, true}, {10007, "Meetings", std::nullopt, false, true}}},
        {1003,
         "Mobile App",
         "APP",
         "Initech",
         true,
         false,
         {{10008, "iOS", std::nullopt, true, true},
          {10009, "Android", std::nullopt, true, true},
          {10010, "QA", "QA", true, true}}},
        {1004,
         "Café Lumière Rebrand",
         "LUM",
         "Lumière & Fils",
         true,
         false,
         {{10011, "Brand Strategy", std::nullopt, true, true},
          {10012, "Illustration", std::nullopt, true, true}}},
        {1099,
         "Old Intranet",
         std::nullopt,
         "Globex Corporation",
         true,
         true,
         {{10099, "Support", std::nullopt, true, true}}},
    };

    // A constant seed, not the clock: another value changes the task counts and kinds and, through
    // the counts, the task ids.
    SeedSequence numbers(20261216);
    // Generated ids start above the hand-written ones and stay below those of team 2: 26 * 14 =
    // 364 projects end at 1463, and at most 12 tasks each keep the task ids below 15369.
    std::int64_t projectId = 1100;
    std::int64_t taskId = 11001;
    for (std::size_t client = 0; client < generatedClients.size(); ++client) {
        for (std::size_t index = 0; index < 14; ++index) {
            Project project;
            project.id = projectId++;
            // Within a client the deliverable differs for each of the 14 indexes, so names do not
            // repeat there. Client 1 with index 2 gives area 13 and deliverable 3: "Support Desk
            // Launch".
            project.name = std::string(projectAreas[(client * 7 + index * 3) % projectAreas.size()]) + " " +
                           std::string(projectDeliverables[(client + index) % projectDeliverables.size()]);
            project.clientName = std::string(generatedClients[client]);
            // Indexes 0, 3, 6, 9 and 12 get a code, such as ALD-103 for index 3 of the first
            // client; the others keep none.
            if (index % 3 == 0)
                project.code = clientPrefix(project.clientName) + "-" + std::to_string(100 + index);
            project.isBillable = (client + index) % 7 != 0;
            project.archived = project.id % 50 == 0;
            const bool tasksHaveCodes = index % 2 == 0;
            // The count is drawn before the first kind. Swapping the two draws, or adding another,
            // shifts all later numbers and so the rest of the team.
            const int taskCount = numbers.between(3, 12);
            const std::size_t firstKind = numbers.next() % taskKinds.size();
            for (int t = 0; t < taskCount; ++t) {
                // Wraps round the table of 16; with at most 12 tasks no kind appears twice in a
                // project.
                const auto& kind = taskKinds[(firstKind + static_cast<std::size_t>(t)) % taskKinds.size()];
                Task task{taskId++, std::string(kind.name), std::nullopt, kind.billable, true};
                if (tasksHaveCodes)
                    task.code = std::string(kind.code);
                task.active = task.id % 17 != 0;
                project.tasks.push_back(std::move(task));
            }
            team.projects.push_back(std::move(project));
        }
    }
    return team;
}

} // namespace

DemoAccount seedDemoAccount(Instant now) {
    DemoAccount account;
    account.user = {1, "Ada Demo", "ada@example.com"};
    account.teams.push_back(largeTeam());
    account.teams.push_back({2,
                             "Harbor Design",
                             "harbor",
                             "America/New_York",
                             true,
                             {{2001,
                               "Listing Photos",
                               "SEA-1",
                               "Seaside Realty",
                               true,
                               false,
                               {{20001, "Photography", std::nullopt, true, true},
                                {20002, "Retouching", std::nullopt, true, true}}},
                              {2002,
                               "Spring Catalogue",
                               std::nullopt,
                               "Lighthouse Books",
                               true,
                               false,
                               {{20003, "Layout", "LAY", true, true},
                                {20004, "Proofreading", std::nullopt, true, true},
                                {20005, "Client Calls", std::nullopt, false, true}}},
                              {2003,
                               "Studio Admin",
                               std::nullopt,
                               "Harbor Design",
                               false,
                               false,
                               {{20006, "Bookkeeping", std::nullopt, false, true},
                                {20007, "Equipment", std::nullopt, false, true}}}}});
    // This team has a non-ASCII slug and no timezone, so it exercises percent-encoded paths and
    // the empty zone.
    account.teams.push_back(
        {3,
         "Café Ops",
         "café-ops",
         std::nullopt,
         true,
         {{3001,
           "Espresso Bar Fit-out",
           std::nullopt,
           "Café Ops",
           true,
           false,
           {{30001, "Carpentry", std::nullopt, true, true}, {30002, "Electrical", std::nullopt, true, true}}},
          {3002,
           "Menu Design",
           "MENU",
           "Boulangerie Étoile",
           true,
           false,
           {{30003, "Illustration", std::nullopt, true, true},
            {30004, "Print", std::nullopt, true, true}}}}});
    account.teams.push_back({4,
                             "Orbital Labs",
                             "orbital",
                             "Asia/Tokyo",
                             false,
                             {{4001,
                               "Satellite Telemetry",
                               "SAT",
                               "Orbital Labs",
                               true,
                               false,
                               {{40001, "Firmware", std::nullopt, true, true}}}}});
    account.defaultTeamId = 1;

    account.pins = {{501, 1, 1001, 10002, std::nullopt},
                    {502, 1, 1003, 10010, "Regression pass"},
                    {503, 1, 1002, 10007, "Weekly sync"},
                    {511, 2, 2001, 20001, std::nullopt}};
    account.recentByTeam = {
        {1, {{1001, 10001}, {1004, 10011}, {1003, 10008}, {1002, 10006}}}, {2, {{2002, 20003}}}, {3, {}}};

    const std::string today = formatDay(now);
    const Instant timerStart = now - minutes{25};
    // The gap keeps the design entry and the timer from overlapping. With now at 12:00 the timer
    // starts at 11:35, and the design entry runs from 9:55 to 11:25.
    const Instant designEnd = timerStart - minutes{10};
    const Instant qaStart = now - hours{5};
    // Where start and end are set, their span equals the stored duration, as 45 minutes and 2700
    // seconds in 7003; the entries without them have a duration only. The approved ones are
    // locked, and 7004 is an unlocked draft with canEdit false.
    account.entries = {
        {7001, 1, 1001, 10001, today, designEnd - minutes{90}, designEnd, 5400, "Homepage wireframes", true,
         "draft", false, designEnd, 3, true},
        {7002, 1, 1002, 10007, today, std::nullopt, std::nullopt, 1800, std::nullopt, false, "submitted",
         false, std::nullopt, 1, true},
        {7003, 1, 1003, 10010, today, qaStart, qaStart + minutes{45}, 2700, "Release 2.3 smoke test", true,
         "approved", true, qaStart + hours{1}, 2, false},
        {7004, 1, 1004, 10011, today, std::nullopt, std::nullopt, 900, "Imported from calendar", true,
         "draft", false, std::nullopt, 1, false},
        {7101, 2, 2001, 20001, today, now - hours{3}, now - hours{2}, 3600, "Shoot prep", true, "draft",
         false, now - hours{2}, 1, true},
        {7102, 2, 2002, 20003, today, std::nullopt, std::nullopt, 1200, std::nullopt, true, "approved", true,
         std::nullopt, 4, false},
        {7201, 3, 3002, 30003, today, now - hours{2}, now - hours{2} + minutes{40}, 2400, std::nullopt, true,
         "draft", false, now - hours{1}, 1, true},
    };

    // A running timer with no pauses: at now it shows 25 * 60 = 1500 seconds.
    account.timer = Timer{9001, 1, 1001, 10002, "Checkout flow", true, timerStart, std::nullopt, 0};
    account.timerStateVersion = 7;
    // Both counters must lie above the seeded ids, 9001 for the timer and 7201 for the last entry,
    // or a new record could repeat one.
    account.nextTimerId = 9002;
    account.nextEntryId = 8001;
    return account;
}

} // namespace quenvarel::demo
