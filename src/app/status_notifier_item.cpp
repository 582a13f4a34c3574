/*
 * Puts the item on the session bus, claims a bus name for it and registers that name with the
 * watcher. The constructor exports the object and queues claimNameAndRegister, which goes on to
 * registerWithWatcher and then readHostRegistered. Their answers land in m_accepted and
 * m_hostRegistered, and the item counts as registered only while both hold. m_registrationAttempt
 * and m_hostReading number the calls, so an answer overtaken by a newer call or signal is dropped.
 * Hosts see the item through the adaptor, which reads its text fields directly; fields are
 * therefore changed first and announced afterwards.
 */
#include "app/status_notifier_item.h"

#include "ui/qml/desktop_appearance.h"

#include <QCoreApplication>
#include <QCoroDBus>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <array>
#include <cstdio>

// The wire forms of the item's icon and tooltip.
namespace quenvarel::sni {

// One size of an icon: ARGB32, not premultiplied, each pixel in network byte order.
struct IconPixmap {
    // The size must agree with argb, which holds width * height * 4 bytes, row after row without
    // padding.
    qint32 width = 0;
    qint32 height = 0;
    QByteArray argb;
};
using IconPixmapList = QList<IconPixmap>;

// The fields stand in the order of the wire signature (sa(iiay)ss), the one the introspection text
// gives for ToolTip.
struct ToolTip {
    QString iconName;
    IconPixmapList iconPixmaps;
    QString title;
    QString body;
};

// Gives the wire form (iiay). The field order is the format: changing it here means changing the
// reading operator and the introspection text too.
QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

// Nothing here reads a pixmap off the bus, but qDBusRegisterMetaType needs both operators to
// register a type.
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

// The pixmap list goes through Qt's own list operator, which looks up the element's signature even
// for an empty list, so IconPixmap has to be registered as well.
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmaps << toolTip.title << toolTip.body;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmaps >> toolTip.title >> toolTip.body;
    argument.endStructure();
    return argument;
}

} // namespace quenvarel::sni

// The macro must stand in the global namespace. IconPixmapList needs no line of its own, since Qt
// derives a QList's metatype from that of its element.
Q_DECLARE_METATYPE(quenvarel::sni::IconPixmap)
Q_DECLARE_METATYPE(quenvarel::sni::ToolTip)

namespace quenvarel {
namespace {

// Registration hands over a bus name without a path, and hosts then look for the item at this
// conventional one.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
// Serves as both the bus name and the interface name in the calls to the watcher.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// The symbol a new item starts with, and the one setPresentation falls back on when a name has no
// SVG.
const QString kStoppedSymbol = QStringLiteral("timer");

// Hosts pick the size nearest to their panel's.
constexpr std::array kIconSizes{16, 22, 24, 32, 48};

// Draws the SVG anew at each size rather than scaling one bitmap. A file that does not load still
// gives one entry for each size, fully transparent.
sni::IconPixmapList renderIcon(const QString& svgPath) {
    QSvgRenderer renderer(svgPath);
    sni::IconPixmapList pixmaps;
    for (const int size : kIconSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so what the SVG leaves uncovered would
        // otherwise show as noise.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // The painter has to let go of the image before its pixels are converted.
        painter.end();
        // Painting works on premultiplied pixels, the wire wants plain ones: half-transparent
        // white is 0x80808080 before this and 0x80FFFFFF after.
        image.convertTo(QImage::Format_ARGB32);
        // 16 x 16 takes 1024 bytes, 48 x 48 takes 9216. The loops below write each byte, so the
        // buffer can start uninitialised.
        QByteArray argb(size * size * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<uchar*>(argb.data());
        for (int y = 0; y < size; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < size; ++x, out += 4) {
                // Writes alpha, red, green, blue whatever the machine's byte order: 0x80FF0000
                // becomes the bytes 80 FF 00 00.
                qToBigEndian<quint32>(line[x], out);
            }
        }
        pixmaps.append({size, size, argb});
    }
    return pixmaps;
}

// Without this QtDBus cannot marshal the icon and tooltip properties, so it runs before the object
// is exported. Running it again for a later item does no harm.
void registerWireTypes() {
    qDBusRegisterMetaType<sni::IconPixmap>();
    qDBusRegisterMetaType<sni::IconPixmapList>();
    qDBusRegisterMetaType<sni::ToolTip>();
}

// A call to the bus daemon itself, still without arguments: the caller appends them in the order
// the method expects.
QDBusMessage busDaemonCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// Hosts drop the item when its name goes; nothing to wait for.
void releaseName(const QString& name) {
    QDBusConnection::sessionBus().send(busDaemonCall(QStringLiteral("ReleaseName")) << name);
}

// With process id 4242 the first item is org.kde.StatusNotifierItem-4242-1 and the next ends in
// -2. A number is not reused, so a new item cannot collide with the name a destroyed one is still
// releasing.
QString nextServiceName() {
    static int itemsMade = 0;
    return QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(++itemsMade);
}

// Whether `message` comes from GNOME Shell, where the AppIndicator extension hosts status items.
bool sentByGnomeShell(const QDBusMessage& message) {
    // interface() is null when there is no session bus connection.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A message carries its sender's unique name, such as :1.42, so the shell's well-known name
    // has to be resolved to its owner first. It is looked up on each call because a restarted
    // shell has another unique name.
    const QDBusReply<QString> shell =
        bus ? bus->serviceOwner(QStringLiteral("org.gnome.Shell")) : QDBusReply<QString>();
    // A default-constructed reply counts as valid and holds an empty string. Without the isEmpty
    // check it would match a message that has no sender.
    return shell.isValid() && !shell.value().isEmpty() && shell.value() == message.service();
}

} // namespace

// The item's D-Bus face: the properties hosts read and the calls they make.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.kde.StatusNotifierItem\">\n"
                "    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
                "    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
                "    <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
                "    <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
                "    <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
                "    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
                "    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
                "    <property name=\"XAyatanaLabel\" type=\"s\" access=\"read\"/>\n"
                "    <property name=\"XAyatanaLabelGuide\" type=\"s\" access=\"read\"/>\n"
                "    <method name=\"Activate\">\n"
                "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"SecondaryActivate\">\n"
                "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"ContextMenu\">\n"
                "      <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"Scroll\">\n"
                "      <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <signal name=\"NewTitle\"/>\n"
                "    <signal name=\"NewIcon\"/>\n"
                "    <signal name=\"NewAttentionIcon\"/>\n"
                "    <signal name=\"NewOverlayIcon\"/>\n"
                "    <signal name=\"NewToolTip\"/>\n"
                "    <signal name=\"NewStatus\">\n"
                "      <arg name=\"status\" type=\"s\"/>\n"
                "    </signal>\n"
                "    <signal name=\"XAyatanaNewLabel\">\n"
                "      <arg name=\"label\" type=\"s\"/>\n"
                "      <arg name=\"guide\" type=\"s\"/>\n"
                "    </signal>\n"
                "  </interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(quenvarel::sni::IconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(quenvarel::sni::IconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(quenvarel::sni::IconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(quenvarel::sni::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    // Wide enough for the longest elapsed time we expect, so the host does not resize as it counts.
    static inline const QString kLabelGuide = QStringLiteral("000:00:00");

    // Being the item's child makes this adaptor visible to ExportAdaptors and has it deleted with
    // the item, so m_item does not outlive its target in normal use.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("quenvarel"); }
    QString title() const { return QStringLiteral("Quenvarel"); }
    // Never Passive: some hosts hide passive items.
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Hosts are encouraged to prefer a named icon over pixmaps; leaving IconName empty makes them
    // use IconPixmap.
    QString emptyText() const { return {}; }
    sni::IconPixmapList iconPixmap() const { return m_iconPixmap; }
    sni::IconPixmapList noPixmaps() const { return {}; }
    // Hosts read the tooltip's body as markup: it stays what it says.
    sni::ToolTip toolTip() const {
        // The empty icon name and pixmap list leave the tooltip without an icon of its own.
        return {{}, {}, m_item->m_accessibilityLabel, m_item->m_labelText.toHtmlEscaped()};
    }
    // Clicks come to Activate and ContextMenu; there is no D-Bus menu.
    bool itemIsMenu() const { return false; }
    // D-Bus does not allow an empty object path, so an item without a menu names a path where it
    // exports nothing.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }
    QString label() const { return m_item->m_labelText; }
    QString labelGuide() const { return kLabelGuide; }

    // The icon of `svgPath`, each file rendered once.
    void showIcon(const QString& svgPath) {
        // Rendered lists are kept for the adaptor's lifetime, so going back to an earlier symbol
        // or shade costs a lookup. This does not tell hosts; updateIcon does so afterwards.
        auto rendered = m_rendered.find(svgPath);
        if (rendered == m_rendered.end()) {
            rendered = m_rendered.insert(svgPath, renderIcon(svgPath));
        }
        m_iconPixmap = *rendered;
    }

public slots:
    void Activate(int x, int y) {
        // Emitted before any answer goes out, so directly connected slots have already run when
        // the host hears back, even if it hears an error.
        emit m_item->activated(QPoint(x, y));
        // GNOME's AppIndicator extension takes a successful answer to Activate as "this item activates on
        // a double click", and from then on opens the item's menu (there is none) on a single click, so
        // single clicks would do nothing after the first. GNOME Shell gets an error answer instead: its
        // single clicks go on activating. Other hosts get the usual answer (KDE's would show a menu on an
        // error).
        // (A call's context is the exported object's, not the adaptor's.)
        if (m_item->calledFromDBus() && sentByGnomeShell(m_item->message())) {
            // sendErrorReply also marks the call as answered later by hand, which keeps Qt from
            // sending its automatic success reply as well.
            m_item->sendErrorReply(
                QStringLiteral("com.quenvarel.Error.KeepSingleClickActivation"),
                QStringLiteral("Activated; answered as an error so that a single click goes on "
                               "activating this item."));
        }
    }
    // Middle clicks and scrolling do nothing, but the methods exist so that a host calling them
    // gets a normal reply instead of an unknown-method error.
    void SecondaryActivate(int, int) {}
    // With no menu to show, a request for one opens the item just as a click does.
    void ContextMenu(int x, int y) { emit m_item->activated(QPoint(x, y)); }
    void Scroll(int, const QString&) {}

signals:
    // Qt relays these to the bus once the item is exported. Most carry no value: hosts answer them
    // by reading the property again. NewTitle, NewStatus and the attention and overlay signals are
    // not emitted here, since what they stand for stays constant.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
    // What the IconPixmap property answers now; the lists in m_rendered are keyed by SVG path.
    sni::IconPixmapList m_iconPixmap;
    QHash<QString, sni::IconPixmapList> m_rendered;
};

// An early return leaves an object that can still be given a presentation but stays unregistered
// for good, since nothing tries the bus again.
StatusNotifierItem::StatusNotifierItem(QObject* parent)
    : QObject(parent), m_serviceName(nextServiceName()), m_symbolName(kStoppedSymbol),
      m_accessibilityLabel(QStringLiteral("Quenvarel")) {
    registerWireTypes();
    // Made before the first early return because setPresentation and updateIcon use it unchecked,
    // and before registerObject so that there is an interface to export.
    m_adaptor = new StatusNotifierItemAdaptor(this);
    updateIcon();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportNoHost();
        return;
    }
    // Fails when the path is taken, for instance by another living item of this process, since
    // both share one session connection. The destructor relies on m_exported to know whether there
    // is anything to undo.
    m_exported = bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors);
    if (!m_exported) {
        std::fprintf(stderr, "quenvarel: cannot export the status item on the session bus\n");
        return;
    }
    // Only an explicit light preference means a light panel: with none, the common panels (GNOME's top
    // bar, Xfce's default) are dark.
    m_appearance = std::make_unique<DesktopAppearance>();
    // The shade starts dark and changes only through this signal.
    connect(m_appearance.get(), &DesktopAppearance::colorSchemeChanged, this,
            [this] { setPanelShade(m_appearance->prefersLight() ? PanelShade::light : PanelShade::dark); });
    // Whichever process owns the watcher's name: a panel that starts or stops hosting says so.
    bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    // These connections find their handlers by name at run time: renaming a slot without its SLOT
    // text still compiles, but the signal no longer arrives.
    bus.connect(kWatcherService, kWatcherPath, kWatcherService,
                QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(onHostUnregistered()));
    // Reports a watcher that appears, one that vanishes and one that replaces another; the new
    // owner is empty when none is left.
    m_watcherOwner =
        std::make_unique<QDBusServiceWatcher>(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange);
    connect(
        m_watcherOwner.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) { onWatcherOwnerChanged(newOwner); });
    // From the event loop: an answer already in may let the work run to its end at once, and its
    // signals must not fire before the caller could connect to them.
    QMetaObject::invokeMethod(
        this, [this] { claimNameAndRegister(this); }, Qt::QueuedConnection);
}

// If the name request is still unanswered, m_ownsName is false and nothing is released here;
// claimNameAndRegister then finds the item gone and releases the name itself.
StatusNotifierItem::~StatusNotifierItem() {
    if (!m_exported) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(kWatcherService, kWatcherPath, kWatcherService,
                   QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onHostRegistered()));
    bus.disconnect(kWatcherService, kWatcherPath, kWatcherService,
                   QStringLiteral("StatusNotifierHostUnregistered"), this, SLOT(onHostUnregistered()));
    // Frees the path, so that a later item of this process can be exported there.
    bus.unregisterObject(kItemPath);
    if (m_ownsName) {
        releaseName(m_serviceName);
    }
}

void StatusNotifierItem::setPresentation(const QString& symbolName, const QString& labelText,
                                         const QString& accessibilityLabel) {
    // The fallback is settled before the comparison below, so an unknown name given while "timer"
    // shows neither renders nor announces anything.
    const QString shownSymbol =
        statusSymbolPath(symbolName, m_panelShade).isEmpty() ? kStoppedSymbol : symbolName;
    // Both comparisons must come before the fields are overwritten. The label is also the
    // tooltip's body, so going from "0:01" to "0:02" sends XAyatanaNewLabel and NewToolTip, but no
    // NewIcon.
    const bool labelChanged = labelText != m_labelText;
    const bool toolTipChanged = labelChanged || accessibilityLabel != m_accessibilityLabel;
    m_labelText = labelText;
    m_accessibilityLabel = accessibilityLabel;
    if (shownSymbol != m_symbolName) {
        m_symbolName = shownSymbol;
        updateIcon();
    }
    if (labelChanged) {
        emit m_adaptor->XAyatanaNewLabel(m_labelText, StatusNotifierItemAdaptor::kLabelGuide);
    }
    if (toolTipChanged) {
        emit m_adaptor->NewToolTip();
    }
}

// Needed after a change of symbol or shade, as both decide the SVG path. The new pixmaps are in
// place before NewIcon makes hosts read them.
void StatusNotifierItem::updateIcon() {
    m_adaptor->showIcon(statusSymbolPath(m_symbolName, m_panelShade));
    emit m_adaptor->NewIcon();
}

void StatusNotifierItem::setPanelShade(PanelShade shade) {
    if (shade != m_panelShade) {
        m_panelShade = shade;
        updateIcon();
    }
}

void StatusNotifierItem::onWatcherOwnerChanged(const QString& newOwner) {
    // A reply still on its way speaks for the watcher that was.
    ++m_registrationAttempt;
    // A host reading may be on its way with no registration pending, so it has its own number to
    // advance.
    ++m_hostReading;
    // A new watcher holds nothing of ours until it has answered.
    m_accepted = false;
    m_hostRegistered = false;
    // Reports the item as unregistered even when one watcher directly replaces another; it becomes
    // registered again once the new one has answered.
    updateRegistered();
    // Without the name there is nothing to register yet: if claimNameAndRegister is still waiting
    // for it, it will do the registering itself.
    if (!newOwner.isEmpty() && m_ownsName) {
        // The coroutine runs at once up to its first wait and goes on after the returned task is
        // dropped.
        registerWithWatcher(this);
    }
}

void StatusNotifierItem::onHostRegistered() {
    // The signal is newer than any reading on its way; without this, a late "no host" answer would
    // overwrite it.
    ++m_hostReading;
    setHostRegistered(true);
}

// m_hostRegistered keeps its value until the answer is in, so an item that another host still
// draws does not briefly turn unregistered.
void StatusNotifierItem::onHostUnregistered() {
    // Another host may still be there: the watcher knows.
    readHostRegistered(this);
}

void StatusNotifierItem::setHostRegistered(bool hostRegistered) {
    m_hostRegistered = hostRegistered;
    updateRegistered();
    // Before acceptance a missing host says nothing yet; a refused registration is reported by
    // registerWithWatcher.
    if (m_accepted && !m_hostRegistered) {
        reportNoHost();
    }
}

// Has to follow each change of m_accepted or m_hostRegistered, as m_registered is derived from the
// two.
void StatusNotifierItem::updateRegistered() {
    setRegistered(m_accepted && m_hostRegistered);
}

void StatusNotifierItem::setRegistered(bool registered) {
    if (registered != m_registered) {
        // Stored before the signal, so a slot calling isRegistered() sees the new state.
        m_registered = registered;
        emit registeredChanged();
    }
}

void StatusNotifierItem::reportNoHost() {
    // One notice in the item's lifetime, however often hosts come and go.
    if (!m_reportedNoHost) {
        m_reportedNoHost = true;
        std::fprintf(stderr, "quenvarel: no status notifier host; the main window is the way in\n");
    }
}

// Static with a weak pointer, because a member coroutine would resume on a dangling this if the
// item were destroyed during the wait.
QCoro::Task<> StatusNotifierItem::claimNameAndRegister(QPointer<StatusNotifierItem> item) {
    // Copied into the coroutine, as the name may have to be released after the item is gone.
    const QString name = item->m_serviceName;
    QDBusMessage request = busDaemonCall(QStringLiteral("RequestName"));
    // The method takes an unsigned argument; a plain int would go out with another type signature.
    request << name << uint(4); // do not queue
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(request);
    // 1: now the primary owner, 4: already was.
    const uint answer = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                            ? reply.arguments().first().toUInt()
                            : 0;
    const bool primaryOwner = answer == 1 || answer == 4;
    if (!item) {
        // Nobody else would give this name back, and the process would hold it as long as its bus
        // connection lasts.
        if (primaryOwner) {
            releaseName(name);
        }
        co_return;
    }
    if (!primaryOwner) {
        std::fprintf(stderr, "quenvarel: cannot own %s on the session bus\n", qPrintable(name));
        co_return;
    }
    // Set before registering: from here on a new watcher makes onWatcherOwnerChanged register, and
    // the destructor releases the name.
    item->m_ownsName = true;
    co_await registerWithWatcher(item);
}

QCoro::Task<> StatusNotifierItem::registerWithWatcher(QPointer<StatusNotifierItem> item) {
    // Suppose attempt 5 is waiting when the watcher is replaced: onWatcherOwnerChanged moves the
    // number to 6 and the new registration takes 7, so the answer to 5 no longer matches and is
    // dropped.
    const quint64 attempt = ++item->m_registrationAttempt;
    QDBusMessage request = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                          QStringLiteral("RegisterStatusNotifierItem"));
    request << item->m_serviceName;
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(request);
    // The item is tested first because the number is read through it.
    if (!item || attempt != item->m_registrationAttempt) {
        co_return;
    }
    // An error reply counts as refusal, and that includes there being no watcher on the bus.
    item->m_accepted = reply.type() == QDBusMessage::ReplyMessage;
    // This can already turn the item registered, if a host signal came in while the watcher was
    // answering.
    item->updateRegistered();
    if (!item->m_accepted) {
        item->reportNoHost();
        co_return;
    }
    co_await readHostRegistered(item);
}

QCoro::Task<> StatusNotifierItem::readHostRegistered(QPointer<StatusNotifierItem> item) {
    // Works like the attempt number, but onHostRegistered advances it too, so the latest word on
    // hosts wins.
    const quint64 reading = ++item->m_hostReading;
    QDBusMessage request = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
    // Get takes the interface first, then the property.
    request << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(request);
    if (!item || reading != item->m_hostReading) {
        co_return;
    }
    // A watcher without the property cannot say: it took the item, which is all that was known before.
    const bool answered = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    // Get wraps its value in a variant, hence the two steps to reach the bool. The test of
    // answered comes first, so an empty argument list is not touched; a failed reading counts as a
    // host being there.
    item->setHostRegistered(!answered || reply.arguments().first().value<QDBusVariant>().variant().toBool());
}

} // namespace quenvarel

#include "status_notifier_item.moc"
