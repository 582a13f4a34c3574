/*
 * Turns the store's state into enabled flags for the timer menu and sends the menu's actions back
 * to the store. Changes of phase, day, mutation or connection lead to update(), which takes a new
 * snapshot through itemsNow() and signals only when it differs from the last one. The title and
 * the guards in the actions read that snapshot, not the store, so what the menu shows and what it
 * allows agree.
 */
#include "ui/timer_menu_model.h"

#include "store/app_store.h"

namespace quenvarel {

// The first snapshot calls itemsNow(), which reads m_store, so m_store must stay declared before
// m_items.
TimerMenuModel::TimerMenuModel(AppStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_items(itemsNow()) {
    for (const auto changed :
         {&AppStore::phaseChanged, &AppStore::todayChanged, &AppStore::isMutatingChanged}) {
        connect(&m_store, changed, this, &TimerMenuModel::update);
    }
    connect(&m_store.network(), &Reachability::isOnlineChanged, this, &TimerMenuModel::update);
}

TimerMenuModel::~TimerMenuModel() = default;

TimerMenuModel::Items TimerMenuModel::itemsNow() const {
    const auto& today = m_store.today();
    // Without a day there is no running timer, so canStop is false as well.
    const bool timerRuns = today && today->runningTimer;
    return {
        .timerRuns = timerRuns,
        .canStartOrSwitch = m_store.phase() == Phase::ready && m_store.network().isOnline(),
        .canStop = timerRuns && !m_store.isMutating(),
        .canOpenFull = today.has_value(),
    };
}

void TimerMenuModel::update() {
    Items items = itemsNow();
    if (items != m_items) {
        // The new snapshot is stored before the signal, so a slot that reads the getters back gets
        // the new values.
        m_items = items;
        emit itemsChanged();
    }
}

QString TimerMenuModel::startOrSwitchTitle() const {
    return m_items.timerRuns ? QStringLiteral("Switch Timer\u2026") : QStringLiteral("Start Timer\u2026");
}

QString TimerMenuModel::timerMenuTitle() {
    return QStringLiteral("Timer");
}

QString TimerMenuModel::stopTitle() {
    return QStringLiteral("Stop Timer");
}

QString TimerMenuModel::openFullTitle() {
    return QStringLiteral("Open Full Quenvarel");
}

QString TimerMenuModel::appMenuTitle() {
    return QStringLiteral("Quenvarel");
}

QString TimerMenuModel::settingsTitle() {
    return QStringLiteral("Settings\u2026");
}

QString TimerMenuModel::settingsShortcut() {
    return QStringLiteral("Ctrl+,");
}

QString TimerMenuModel::quitTitle() {
    return QStringLiteral("Quit Quenvarel");
}

QString TimerMenuModel::quitShortcut() {
    return QStringLiteral("Ctrl+Q");
}

void TimerMenuModel::startOrSwitch() {
    if (canStartOrSwitch()) {
        m_store.setPresentedSheet(SheetDestination::workPicker());
    }
}

void TimerMenuModel::stop() {
    if (canStop()) {
        // The stop runs on by itself; the store outlives it.
        [[maybe_unused]] auto task = m_store.stopTimer();
    }
}

void TimerMenuModel::openFull() {
    if (canOpenFull()) {
        m_store.openAdvancedEntry();
    }
}

void TimerMenuModel::openSettings() {
    emit settingsRequested();
}

void TimerMenuModel::quit() {
    emit quitRequested();
}

} // namespace quenvarel
