// The running timer's note, corrections of today's entries, and the web application's pages.

#include "api/base_url.h"
#include "records/text_format.h"
#include "store/app_store.h"
#include "store/endpoints.h"

namespace quenvarel {

QCoro::Task<bool> AppStore::updateTimerNote(QString text) {
    if (!m_network->isOnline()) {
        setAlertMessage(QStringLiteral("Reconnect before editing the timer note."));
        co_return false;
    }
    if (!m_today || !m_today->runningTimer || !m_token) {
        co_return false;
    }
    setMutating(true);
    const RunningTimer& timer = *m_today->runningTimer;
    // The note belongs to the running timer's team, which need not be the selected one.
    const QString slug = timer.teamSlug;
    const NotePayload payload{nonBlankTrimmed(text), timer.stateVersion};
    // The note belongs to the account's timer, not to the selected team.
    const RequestScope scope = accountScope();

    const auto changed = co_await api().request<TimerMutationData>(
        teamEndpoint(slug, QStringLiteral("timer/note")), "PATCH", {}, json::encode(payload));
    if (changed) {
        if (scope.holds()) {
            co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
        }
    } else {
        co_await handleMutationError(changed.error(), slug, scope);
    }
    if (scope.storeAlive()) {
        setMutating(false);
    }
    co_return changed.hasValue();
}

QCoro::Task<bool> AppStore::correctEntry(TimeEntrySummary entry, qint64 durationSeconds, QString notes,
                                         bool billable) {
    if (!m_network->isOnline() || !m_selectedTeam || !m_token) {
        setAlertMessage(QStringLiteral("Reconnect before correcting an entry."));
        co_return false;
    }
    if (!entry.canEdit) {
        setAlertMessage(QStringLiteral("This entry can’t be corrected from the desktop app."));
        co_return false;
    }
    const QString slug = m_selectedTeam->slug;
    const UpdateEntryPayload payload{durationSeconds, nonBlankTrimmed(notes), billable, entry.stateVersion};
    // The entry is one of the selected team's day.
    const RequestScope scope = teamScope();

    const auto corrected = co_await api().request<EntryMutationData>(
        teamEndpoint(slug, QStringLiteral("time-entries/%1").arg(entry.id)), "PATCH", {},
        json::encode(payload));
    if (corrected) {
        if (scope.holds()) {
            co_await refreshToday(std::nullopt, {.reportsErrors = true, .replaysPendingStop = true});
        }
        co_return true;
    }
    const bool conflict = corrected.error().kind() == APIError::Kind::conflict;
    co_await handleMutationError(corrected.error(), slug, scope);
    if (conflict && scope.holds()) {
        // Show the entry as the server has it now, without a second alert.
        co_await refreshToday(std::nullopt, {.reportsErrors = false, .replaysPendingStop = true});
    }
    co_return false;
}

void AppStore::openAdvancedEntry() {
    if (m_today) {
        openWebPage(m_today->links.advancedEntry);
    }
}

void AppStore::openAccount() {
    if (m_today) {
        openWebPage(m_today->links.account);
    } else if (m_session) {
        if (const QUrl* account = m_session->links.find(u"account")) {
            openWebPage(*account);
        }
    }
}

void AppStore::openWebPage(const QUrl& url) {
    // Links come from the server: only web pages are opened, never another kind of handler.
    if (isHttpsOrLoopbackURL(url)) {
        m_openURL(url);
    }
}

} // namespace quenvarel
