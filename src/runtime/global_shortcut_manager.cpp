#include "runtime/global_shortcut_manager.h"

#include "runtime/preferences.h"

#include <QMetaObject>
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
    const quint64 ours = ++manager->m_rebuild;
    for (const quint64 registration : std::exchange(manager->m_registrations, {})) {
        manager->m_backend->unregisterShortcut(registration);
    }
    manager->setStatusMessage({});

    // Both are asked for before either answer is awaited: a backend then takes up again, at once, what
    // was just let go of unchanged, while the other one waits for the desktop (a portal keeps the session
    // of the shortcut that did not change). Only a combination chosen for both waits for the start's
    // answer, so that it goes to the start action.
    const ShortcutChoice startChoice = manager->startChoice();
    const ShortcutChoice stopChoice = manager->stopChoice();
    std::optional<QCoro::Task<ShortcutRegistration>> start =
        manager->ask(ShortcutAction::startOrSwitch, startChoice);
    std::optional<QCoro::Task<ShortcutRegistration>> stop;
    if (stopChoice != startChoice) {
        stop = manager->ask(ShortcutAction::stop, stopChoice);
    }
    if (start) {
        const ShortcutRegistration registration = co_await std::move(*start);
        if (!manager) {
            co_return; // the backend went with it, and its registrations
        }
        manager->take(ours, startChoice, registration);
    }
    if (stopChoice == startChoice && manager->m_rebuild == ours) {
        stop = manager->ask(ShortcutAction::stop, stopChoice);
    }
    if (stop) {
        const ShortcutRegistration registration = co_await std::move(*stop);
        if (!manager) {
            co_return;
        }
        manager->take(ours, stopChoice, registration);
    }
}

std::optional<QCoro::Task<ShortcutRegistration>> GlobalShortcutManager::ask(ShortcutAction action,
                                                                            ShortcutChoice choice) {
    if (choice == ShortcutChoice::disabled) {
        return std::nullopt;
    }
    return m_backend->registerShortcut(action, choice);
}

void GlobalShortcutManager::take(quint64 rebuild, ShortcutChoice choice,
                                 const ShortcutRegistration& registration) {
    if (m_rebuild != rebuild) {
        m_backend->unregisterShortcut(registration.id); // a later rebuild has asked again
        return;
    }
    switch (registration.outcome) {
    case ShortcutRegistrationOutcome::registered:
        m_registrations.push_back(registration.id);
        break;
    case ShortcutRegistrationOutcome::alreadyUsed:
        setStatusMessage(alreadyUsedMessage(choice));
        break;
    case ShortcutRegistrationOutcome::unavailable:
        setStatusMessage(unavailableMessage());
        break;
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
