#pragma once

// The state of the user's server timer at a glance, as the status item and the panel header show it:
// the status derived from the store at an instant, what each status looks like, and the elapsed time.

#include "records/today_records.h"
#include "store/app_store.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

namespace quenvarel {

// Also declared (without its values) in app_store.h, for the store's query.
enum class MenuBarStatus { stopped, running, pending, needsReconciling, signInRequired };

inline constexpr std::array kMenuBarStatuses{MenuBarStatus::stopped, MenuBarStatus::running,
                                             MenuBarStatus::pending, MenuBarStatus::needsReconciling,
                                             MenuBarStatus::signInRequired};

// The colour a status is drawn in (the panel header). The views turn it into a colour: `secondary` is the
// palette's secondary text colour, `accent` is kAccentRgb, `orange` and `red` the desktop's warning and
// error colours.
enum class StatusColour { secondary, accent, orange, red };

// The accent colour, sRGB red 13, green 148, blue 136 (#0D9488), fully opaque; as 0xRRGGBB, so
// QColor::fromRgb(kAccentRgb) gives it.
inline constexpr unsigned int kAccentRgb = 0x0D9488;

struct MenuBarStatusPresentation {
    // The symbol's identifier ("timer.circle.fill"): the key of the status icon.
    QString symbolName;
    // What the status says in full ("Waiting for confirmation"); also the accessibility text.
    QString statusWord;
    // One word that reveals no time and no work ("Pending").
    QString privateWord;
    StatusColour colour;
};

const MenuBarStatusPresentation& presentation(MenuBarStatus status);

// What the status rule reads of the store, as plain values.
struct MenuBarStatusInputs {
    bool hasToken = false;
    Phase phase = Phase::launching;
    bool isMutating = false;
    bool hasPendingStop = false;
    bool isOnline = true;
    std::optional<QDateTime> lastConfirmedAt;
    // The snapshot's synchronizationIntervalSeconds as received; absent without a snapshot.
    std::optional<qint64> synchronizationIntervalSeconds;
    bool hasRunningTimer = false;
};

// Seconds a server confirmation stays fresh: 3 × the interval (5 without a snapshot), never less than
// 15. The product saturates instead of overflowing: an interval beyond any real one never goes stale.
qint64 stalenessThresholdSeconds(std::optional<qint64> synchronizationIntervalSeconds);

// The last instant at which a confirmation at `lastConfirmedAt` is still fresh (one millisecond later it
// is stale); absent without a confirmation, or when that instant lies beyond any date.
std::optional<QDateTime> confirmationGoesStaleAt(const std::optional<QDateTime>& lastConfirmedAt,
                                                 std::optional<qint64> synchronizationIntervalSeconds);

// The status at wall-clock instant `at`; the first rule that holds decides: no token → signInRequired;
// launching, loading, a change in flight or a queued stop → pending; offline, never confirmed or the
// confirmation older than the threshold (equal is still fresh) → needsReconciling; a running timer →
// running; otherwise stopped.
MenuBarStatus menuBarStatus(const MenuBarStatusInputs& inputs, const QDateTime& at);

// The running timer's elapsed time at server instant `serverInstant` as "HH:MM:SS" (a negative count
// shows as 00:00:00, hours do not wrap); absent without a running timer.
std::optional<QString> elapsedTimeText(const std::optional<RunningTimer>& timer,
                                       const QDateTime& serverInstant);

} // namespace quenvarel
