#pragma once

// Launch at login, as the desktop's session starts applications: an entry in this user's autostart
// directory ($XDG_CONFIG_HOME/autostart/quenvarel.desktop). The controller only mirrors that file; the
// user may edit or remove it elsewhere, and a refresh shows what is there. Main thread only; every call
// is a few short file operations.

#include <QObject>
#include <QString>

namespace quenvarel {

// The argument the entry starts the app with, so a start at login can tell itself apart.
inline const QString kStartedAtLoginArgument = QStringLiteral("--autostart");

class LoginItemController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    // This user's entry, starting the running executable.
    explicit LoginItemController(QObject* parent = nullptr);
    // The entry at `entryPath`, starting `executablePath` (absolute).
    LoginItemController(QString entryPath, QString executablePath, QObject* parent = nullptr);

    // "$XDG_CONFIG_HOME/autostart/quenvarel.desktop" ($XDG_CONFIG_HOME: ~/.config when unset or relative).
    static QString userEntryPath();

    // Whether the session will start the app: the entry exists and neither hides nor disables itself
    // (Hidden=true, X-GNOME-Autostart-enabled=false). As last read.
    bool isEnabled() const { return m_isEnabled; }
    // The system's words for the last failed change (never empty then); empty after a successful change
    // or when none was made.
    QString errorMessage() const { return m_errorMessage; }

    // Reads the entry again; the error message stays as it is.
    void refreshStatus();
    // Writes the entry (atomically; missing directories are made) or removes it (an entry that is not
    // there is removed already), then reads it again: isEnabled ends on what is on disk, whatever was
    // asked.
    void setEnabled(bool on);

    // The entry as written for `executablePath`.
    static QByteArray entryText(const QString& executablePath);

signals:
    void isEnabledChanged();
    void errorMessageChanged();

private:
    void setErrorMessage(QString message);

    QString m_entryPath;
    QString m_executablePath;
    bool m_isEnabled = false;
    QString m_errorMessage;
};

} // namespace quenvarel
