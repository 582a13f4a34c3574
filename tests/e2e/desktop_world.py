# The world of an end-to-end scenario on a real Wayland desktop, and the hands and eyes of its user there.
#
# tests/e2e/in-desktop-world starts the desktop (tests/e2e/desktops/: GNOME Shell 43 headless with or
# without the AppIndicator extension, or KDE Plasma 5.27 with KWin on an Xvfb of its own) inside a network
# namespace of its own, with the desktop's own session bus and an unlocked keyring on it, and runs the
# scenarios in that session's environment. Here, as in world.py: the demo server on the client's loopback
# port, the client registered as the quenvarel: handler, and the client itself — left to choose its Qt
# platform, as it does on a user's desktop.
#
# The user's hands are the desktop's own input: mutter's virtual devices through org.gnome.Shell.Eval, and
# xdotool on the Xvfb that KWin reads its input from. The eyes are the compositor's answers (window
# rectangles, focus, the status item's place in the top bar or the tray), its screenshots, the demo
# server's request log and the client's accessibility tree.
import json
import math
import os
import re
import sys
import tempfile
import time
import uuid

import pyatspi
from gi.repository import Gio, GLib

from world import Client, ScenarioFailed, World, bus_has_owner, run, wait_until

DESKTOPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "desktops")
APP_TITLE = "Quenvarel"


class Rect:
    def __init__(self, x, y, w, h):
        self.x, self.y, self.w, self.h = int(x), int(y), int(w), int(h)

    def center(self):
        return self.x + self.w // 2, self.y + self.h // 2

    def distance_to(self, point):
        """How far `point` is from the nearest edge of this rectangle (0 inside it)."""
        px, py = point
        dx = max(self.x - px, 0, px - (self.x + self.w))
        dy = max(self.y - py, 0, py - (self.y + self.h))
        return round(math.hypot(dx, dy))

    def contains(self, other):
        return (other.x >= self.x and other.y >= self.y and other.x + other.w <= self.x + self.w
                and other.y + other.h <= self.y + self.h)

    def __repr__(self):
        return f"({self.x}, {self.y}) {self.w}×{self.h}"


class Window:
    """A window as the compositor manages it."""

    def __init__(self, title, pid, frame, client_rect, focus, shown, skip_taskbar):
        self.title, self.pid, self.frame, self.client_rect = title, pid, frame, client_rect
        self.focus, self.shown, self.skip_taskbar = focus, shown, skip_taskbar

    def is_titled(self, title):
        # Qt on Wayland appends the application's name to a window's title ("Timer Command — Quenvarel"),
        # and KWin numbers windows that share a title ("Quenvarel <2>").
        suffix = f"( — {re.escape(APP_TITLE)})?( <\\d+>)?"
        return re.fullmatch(re.escape(title) + suffix, self.title or "") is not None

    def __repr__(self):
        flags = "".join((" focused" if self.focus else "", "" if self.shown else " hidden",
                         " no-taskbar" if self.skip_taskbar else ""))
        return f"“{self.title}” pid {self.pid} at {self.frame}{flags}"


class Desktop:
    """A running desktop session: its compositor's input, windows, screen and status-item host."""

    has_status_item_host = True

    def __init__(self, session_dir):
        self.session_dir = session_dir

    def windows(self):
        raise NotImplementedError

    def screen(self):
        """The screen's rectangle and its work area (without the panels' space)."""
        raise NotImplementedError

    def status_item(self, title):
        """Where the host shows the status item titled `title`, and the text beside its icon (None where
        the host shows none); None while it is not shown."""
        raise NotImplementedError

    def click(self, x, y):
        raise NotImplementedError

    def key(self, combination):
        """Presses a combination such as "ctrl+alt+super+t" on the compositor's keyboard."""
        raise NotImplementedError

    def screenshot(self, path):
        raise NotImplementedError

    def wait_until_ready(self):
        if self.has_status_item_host:
            wait_until(host_registered, "the status-item host", 60)

    def focused(self):
        return next((w for w in self.windows() if w.focus), None)

    def describe(self):
        """The compositor's view, for a failure report."""
        return "\n".join(f"  {window}" for window in self.windows())


class Gnome(Desktop):
    def __init__(self, session_dir, appindicator=True):
        super().__init__(session_dir)
        self.has_status_item_host = appindicator

    def eval(self, *arguments):
        return run(os.path.join(DESKTOPS, "gnome-eval"), self.session_dir, *arguments).stdout.strip()

    def windows(self):
        found = []
        for w in json.loads(self.eval("windows")):
            if w["title"] == "gnome-shell" and (w["w"], w["h"]) == (1, 1):  # the shell's own X11 helper
                continue
            found.append(Window(w["title"], w["pid"], Rect(w["x"], w["y"], w["w"], w["h"]), Rect(*w["client_rect"]),
                                w["focus"], w["shown"], w["skip_taskbar"]))
        return found

    def screen(self):
        answer = json.loads(self.eval("screen"))
        return Rect(answer["x"], answer["y"], answer["w"], answer["h"]), Rect(*answer["work_area"])

    def status_item(self, title):
        for item in json.loads(self.eval("status-items")):
            if item["title"] == title and item["shown"]:
                return Rect(item["x"], item["y"], item["w"], item["h"]), item["label"]
        return None

    def click(self, x, y):
        self.eval("clear-notices")
        self.eval("click", str(x), str(y))

    KEYVALS = {"ctrl": "Control_L", "alt": "Alt_L", "super": "Super_L", "shift": "Shift_L"}

    def key(self, combination):
        self.eval("key", *(self.KEYVALS.get(part, part) for part in combination.split("+")))

    def screenshot(self, path):
        self.eval("clear-notices")
        self.eval("screenshot", path)

    def activation_token(self, app_name):
        """What a launcher of the shell hands the program it starts, stamped now (after the user's last
        input): an id of mutter's startup notification, which it also takes as an XDG activation token."""
        return self.eval("activation-token", app_name)

    def pending_launches(self):
        """The startup ids and activation tokens the shell still waits for a window to use."""
        return json.loads(self.eval("startup-sequences"))


class KWinScripts:
    """Questions to KWin, answered by a KWin script over org.kde.kwin.Scripting: the script calls back a
    D-Bus object of this process with its answer as JSON."""

    NAME = "org.quenvarel.E2eProbe"
    XML = (f"<node><interface name='{NAME}'><method name='Report'><arg type='s' name='key' direction='in'/>"
           "<arg type='s' name='answer' direction='in'/></method></interface></node>")

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.answers = {}
        self.bus.register_object("/probe", Gio.DBusNodeInfo.new_for_xml(self.XML).interfaces[0], self._called)
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                           GLib.Variant("(su)", (self.NAME, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)

    def _called(self, connection, sender, path, interface, method, parameters, invocation):
        key, answer = parameters.unpack()
        self.answers[key] = answer
        invocation.return_value(None)

    def _kwin(self, path, interface, method, parameters):
        return self.bus.call_sync("org.kde.KWin", path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def ask(self, expression):
        key = "q" + uuid.uuid4().hex
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
            script.write(f"callDBus('{self.NAME}', '/probe', '{self.NAME}', 'Report', '{key}', "
                         f"JSON.stringify({expression}));\n")
        try:
            number = self._kwin("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                GLib.Variant("(ss)", (script.name, key)))[0]
            self._kwin(f"/{number}", "org.kde.kwin.Script", "run", None)
            context = GLib.MainContext.default()
            deadline = time.monotonic() + 10
            while key not in self.answers:
                if time.monotonic() > deadline:
                    raise ScenarioFailed(f"KWin did not answer {expression}")
                context.iteration(False)
                time.sleep(0.01)
            return json.loads(self.answers.pop(key))
        finally:
            self._kwin("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (key,)))
            os.unlink(script.name)


class Kde(Desktop):
    def __init__(self, session_dir):
        super().__init__(session_dir)
        with open(os.path.join(session_dir, "xvfb.display")) as display:
            # KWin's own X server: its output window, and the keyboard and pointer it reads.
            self.xvfb = dict(os.environ, DISPLAY=":" + display.read().strip())
        self.scripts = KWinScripts()

    def windows(self):
        # For a Wayland window KWin's buffer geometry is its surface: the client area.
        answer = self.scripts.ask("workspace.clientList().map(c => ({title: c.caption, pid: c.pid, "
                                  "frame: [c.frameGeometry.x, c.frameGeometry.y, c.frameGeometry.width, c.frameGeometry.height], "
                                  "buffer: [c.bufferGeometry.x, c.bufferGeometry.y, c.bufferGeometry.width, c.bufferGeometry.height], "
                                  "focus: c === workspace.activeClient, shown: !c.minimized && !c.hidden, "
                                  "skipTaskbar: c.skipTaskbar, plasma: String(c.resourceClass) == 'org.kde.plasmashell'}))")
        return [Window(w["title"], w["pid"], Rect(*w["frame"]), Rect(*w["buffer"]), w["focus"], w["shown"],
                       w["skipTaskbar"]) for w in answer if not w["plasma"]]

    def screen(self):
        answer = self.scripts.ask("(() => { const a = workspace.clientArea(KWin.MaximizeArea, workspace.activeScreen, "
                                  "workspace.currentDesktop); return {size: [workspace.displaySize.width, "
                                  "workspace.displaySize.height], area: [a.x, a.y, a.width, a.height]}; })()")
        return Rect(0, 0, *answer["size"]), Rect(*answer["area"])

    def status_item(self, title):
        # plasmashell runs with its accessibility on (kde-wayland-session): the tray's icons are buttons
        # named after the items' titles, at the places the shell put them, each followed by the label of
        # its name. The task manager's buttons carry window titles too, but no such label.
        pump()
        shell = next((app for app in pyatspi.Registry.getDesktop(0) if safe(lambda: app.name) == "plasmashell"), None)
        found = []

        def visit(accessible, depth=0):
            children = safe(lambda: list(accessible)) or []
            for index, child in enumerate(children):
                if (safe(child.getRole) == pyatspi.ROLE_PUSH_BUTTON and safe(lambda: child.name) == title
                        and index + 1 < len(children) and safe(children[index + 1].getRole) == pyatspi.ROLE_LABEL
                        and safe(lambda: children[index + 1].name) == title):
                    extents = safe(lambda: child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
                    if extents and extents.width > 0:
                        found.append(Rect(extents.x, extents.y, extents.width, extents.height))
                if depth < 40:
                    visit(child, depth + 1)

        if shell is not None:
            visit(shell)
        return (found[0], None) if found else None

    def click(self, x, y):
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1", env=self.xvfb)

    def key(self, combination):
        run("xdotool", "key", combination, env=self.xvfb)

    def screenshot(self, path):
        run("import", "-window", "root", path, env=self.xvfb)

    def shortcuts(self):
        """The global shortcuts kglobalaccel holds for components other than KDE's own, for a report."""
        found = []
        components = run("gdbus", "call", "--session", "-d", "org.kde.kglobalaccel", "-o", "/kglobalaccel", "-m",
                         "org.kde.KGlobalAccel.allComponents", check=False).stdout
        for path in re.findall(r"'(/component/[^']+)'", components):
            if re.search(r"/component/(kwin|plasmashell|kmix|ksmserver|org_kde_|mediacontrol|KDE_Keyboard|"
                         r"kcm_touchpad|khotkeys|kaccess|org\.kde\.)", path):
                continue
            infos = run("gdbus", "call", "--session", "-d", "org.kde.kglobalaccel", "-o", path, "-m",
                        "org.kde.kglobalaccel.Component.allShortcutInfos", check=False).stdout
            found.append(f"{path}: {infos.strip()[:400]}")
        return found


def pump():
    """Lets the accessibility library take in what the bus told it (applications that came and went):
    nothing here runs a main loop."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def safe(function):
    """function(), or None where the accessible object went away or lacks the interface."""
    try:
        return function()
    except Exception:
        return None


def host_registered():
    """Whether the status-item watcher is on the bus and says a host (a panel that draws items) is there."""
    if not bus_has_owner("org.kde.StatusNotifierWatcher"):
        return False
    reply = run("busctl", "--user", "get-property", "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered", check=False).stdout
    return reply.strip() == "b true"


def desktop_from_environment():
    session = os.environ["QUENVAREL_DESKTOP_SESSION"]
    kind = os.environ["QUENVAREL_DESKTOP"]
    if kind == "kde":
        return Kde(session)
    return Gnome(session, appindicator=(kind == "gnome"))


class DesktopClient(Client):
    """The client as the desktop starts it: Qt's platform left to its own choice."""

    def __init__(self, world, arguments, log_name, extra_environment=None):
        self.extra_environment = extra_environment or {}
        super().__init__(world, arguments, log_name)

    # Qt's platforms keep allocations of their own to the end of the process (the stacks end in these
    # libraries): the Wayland connection and its keymap, and on Xwayland the input devices that come and
    # go while it runs (the compositor's virtual pointer). A leak check of the client passes over them.
    PLATFORM_LEAKS = ("leak:libwayland-client.so", "leak:libxkbcommon.so", "leak:libQt6XcbQpa.so")

    def environment(self):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **self.extra_environment)
        env.pop("QT_QPA_PLATFORM", None)
        options = env.get("LSAN_OPTIONS", "")
        match = re.search(r"(?:^|:)suppressions=([^:]+)", options)
        if match:
            merged = os.path.join(self.world.dir, "lsan.supp")
            with open(match.group(1)) as given, open(merged, "w") as out:
                out.write(given.read() + "\n" + "\n".join(self.PLATFORM_LEAKS) + "\n")
            env["LSAN_OPTIONS"] = options.replace(f"suppressions={match.group(1)}", f"suppressions={merged}")
        return env

    def application(self):
        pump()
        return super().application()

    def frames(self, predicate):
        """The client's showing top-level windows for which predicate(frame) is true."""
        app = self.application()
        return [frame for frame in (safe(lambda: list(app)) or [] if app else [])
                if safe(lambda: frame.getState().contains(pyatspi.STATE_SHOWING)) and safe(lambda: predicate(frame))]

    def frame_of(self, accessible):
        """The top-level accessible window that holds `accessible`."""
        node = accessible
        while node is not None and safe(node.getRole) not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW,
                                                              pyatspi.ROLE_DIALOG):
            node = safe(lambda: node.parent)
        return node

    def window_of(self, accessible, windows):
        """The compositor's window that shows `accessible`: this process's window with the title and the
        size of the accessible top-level window that holds it."""
        frame = self.frame_of(accessible)
        extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        candidates = [w for w in windows if w.pid == self.pid and w.is_titled(frame.name) and w.shown]
        sized = [w for w in candidates if abs(w.client_rect.w - extents.width) <= 2
                 and abs(w.client_rect.h - extents.height) <= 2]
        window = (sized or candidates or [None])[0]
        if window is None:
            raise ScenarioFailed(f"the compositor shows no window “{frame.name}” of the client; it shows:\n"
                                 + "\n".join(f"  {w}" for w in windows))
        return window, extents

    def point_of(self, accessible, desktop):
        """The middle of `accessible` on the screen, as the compositor placed its window: the place Qt
        reports inside the window, moved to where the compositor shows the window (a Wayland client does
        not know where its windows are)."""
        window, frame = self.window_of(accessible, desktop.windows())
        control = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (window.client_rect.x + control.x - frame.x + control.width // 2,
                window.client_rect.y + control.y - frame.y + control.height // 2)

    def press(self, desktop, name=None, pattern=None, window=None, timeout=30.0):
        """Clicks the showing control with this accessible name with the desktop's pointer."""
        control = self.find(name, pattern=pattern, window=window, timeout=timeout)
        desktop.click(*self.point_of(control, desktop))
        return control

    def focused_control(self):
        found = [a for a in self.showing() if safe(lambda: a.getState().contains(pyatspi.STATE_FOCUSED))]
        return found[0] if found else None


class DesktopWorld(World):
    """A world on the running desktop: the desktop's session bus, keyring and status-item host."""

    def __init__(self, name, desktop):
        self.desktop = desktop
        self.failures = 0
        super().__init__(name)
        self.artifacts = os.environ.get("QUENVAREL_E2E_ARTIFACTS") or self.dir
        os.makedirs(self.artifacts, exist_ok=True)

    def __enter__(self):
        self.start_server()
        started = time.monotonic()
        self.desktop.wait_until_ready()
        if self.desktop.has_status_item_host:
            print(f"the status-item host came {time.monotonic() - started:.1f} s after the session")
        return self

    def start_client(self, *arguments, environment=None):
        client = DesktopClient(self, list(arguments), f"client-{len(self.clients)}.log", environment)
        self.clients.append(client)
        return client

    def screenshot(self, name):
        path = os.path.join(self.artifacts, f"{name}.png")
        self.desktop.screenshot(path)
        print(f"screenshot: {path}")
        return path

    def report_failure(self):
        super().report_failure()
        self.report_desktop()
        for log in ("shell.log", "kwin.log", "plasmashell.log"):
            path = os.path.join(self.desktop.session_dir, log)
            if os.path.exists(path):
                with open(path, errors="replace") as text:
                    lines = text.readlines()
                # What the status-item host said of the items, and the end.
                hosts = [line for line in lines[:-15] if re.search(r"AppIndicator|systemtray|StatusNotifier", line)]
                print(f"--- {log}:\n" + "".join(hosts[-20:] + lines[-15:]), file=sys.stderr)

    def report_desktop(self):
        try:
            print(f"--- the compositor's windows:\n{self.desktop.describe()}")
            self.failures += 1
            self.screenshot(f"{self.name}-failed-{self.failures}")
        except Exception as error:  # the desktop itself may be what failed
            print(f"(the desktop did not answer: {error})")
