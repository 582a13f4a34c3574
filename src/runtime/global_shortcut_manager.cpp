/*
 * Turns the two saved shortcut choices into backend registrations and hands presses to a single
 * handler. The choices live in the preferences, with no copy here; a setter saves first because
 * the rebuild it then starts reads them back. A rebuild can suspend at each registration, so
 * several may overlap, and the counter m_rebuild decides which one may still touch the
 * registration list and the status message. Presses take a separate path, from the backend through
 * the event loop to deliver.
 */
#include "runtime/global_shortcut_manager.h"

#include "store/preferences.h"

#include <QMetaObject>
#include <array>
#include <utility>

namespace quenvarel {

GlobalShortcutManager::GlobalShortcutManager(std::unique_ptr<ShortcutBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {
    Preferences& preferences = Preferences::shared();
    // Signal to signal: a choice written straight to the preferences is announced here too, but
    // does not rebuild the registrations; only the setters do that.
    connect(&preferences, &Preferences::globalShortcutStartChanged, this,
            &GlobalShortcutManager::startChoiceChanged);
    connect(&preferences, &Preferences::globalShortcutStopChanged, this,
            &GlobalShortcutManager::stopChoiceChanged);
}

GlobalShortcutManager::~GlobalShortcutManager() = default;

ShortcutChoice GlobalShortcutManager::startChoice() const {
    return Preferences::shared().globalShortcutStart();
}

void GlobalShortcutManager::setStartChoice(ShortcutChoice choice) {
    Preferences::shared().setGlobalShortcutStart(choice);
    registerSavedShortcuts();
}

ShortcutChoice GlobalShortcutManager::stopChoice() const {
    return Preferences::shared().globalShortcutStop();
}

void GlobalShortcutManager::setStopChoice(ShortcutChoice choice) {
    Preferences::shared().setGlobalShortcutStop(choice);
    registerSavedShortcuts();
}

void GlobalShortcutManager::setActionHandler(ActionHandler handler) {
    m_actionHandler = std::move(handler);
}

void GlobalShortcutManager::installEventHandler() {
    if (m_eventHandlerInstalled) {
        return;
    }
    m_eventHandlerInstalled = true;
    connect(m_backend.get(), &ShortcutBackend::pressed, this, [this](const ShortcutPress& press) {
        // The action may run a long workflow: never inside the backend's reading of its events.
        QMetaObject::invokeMethod(
            this, [this, press] { deliver(press); }, Qt::QueuedConnection);
    });
}

void GlobalShortcutManager::deliver(const ShortcutPress& press) {
    // Looked up on delivery, so a press queued before the handler was replaced goes to the new
    // one.
    if (m_actionHandler) {
        m_actionHandler(press);
    }
}

QCoro::Task<> GlobalShortcutManager::registerSavedShortcuts() {
    return rebuild(this);
}

QCoro::Task<> GlobalShortcutManager::rebuild(QPointer<GlobalShortcutManager> manager) {
    // Raised before anything is released, so a rebuild still suspended finds itself outdated when
    // it resumes.
    const quint64 ours = ++manager->m_rebuild;
    for (const quint64 registration : std::exchange(manager->m_registrations, {})) {
        manager->m_backend->unregisterShortcut(registration);
    }
    manager->setStatusMessage({});

    static constexpr std::array kActions{ShortcutAction::startOrSwitch, ShortcutAction::stop};
    for (const ShortcutAction action : kActions) {
        const ShortcutChoice choice =
            action == ShortcutAction::stop ? manager->stopChoice() : manager->startChoice();
        if (choice == ShortcutChoice::disabled) {
            continue;
        }
        const ShortcutRegistration registration =
            co_await manager->m_backend->registerShortcut(action, choice);
        // Must come before any other use of the manager, which may have been destroyed during the
        // wait.
        if (!manager) {
            co_return; // the backend went with it, and its registrations
        }
        // Say rebuild 1 is waiting when a setter starts rebuild 2: on resuming, 1 finds the
        // counter at 2, gives back what it just got and leaves list and message to 2.
        if (manager->m_rebuild != ours) {
            manager->m_backend->unregisterShortcut(registration.id);
            co_return;
        }
        switch (registration.outcome) {
        case ShortcutRegistrationOutcome::registered:
            manager->m_registrations.push_back(registration.id);
            break;
        case ShortcutRegistrationOutcome::alreadyUsed:
            manager->setStatusMessage(alreadyUsedMessage(choice));
            break;
        case ShortcutRegistrationOutcome::unavailable:
            manager->setStatusMessage(unavailableMessage());
            break;
        }
    }
}

void GlobalShortcutManager::setStatusMessage(const QString& message) {
    // A repeated refusal still signals twice, since the rebuild clears the message before setting
    // it again.
    if (message != m_statusMessage) {
        m_statusMessage = message;
        emit statusMessageChanged();
    }
}

QString GlobalShortcutManager::alreadyUsedMessage(ShortcutChoice choice) {
    return label(choice) + QStringLiteral(" is already used by another app or shortcut.");
}

QString GlobalShortcutManager::unavailableMessage() {
    return QStringLiteral("Global shortcuts aren’t available in this session.");
}

} // namespace quenvarel
