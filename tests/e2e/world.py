# The world an end-to-end scenario runs in, and the hands and eyes of its user.
#
# A scenario runs inside a private network namespace, a private desktop session (own HOME and XDG
# directories, a D-Bus session bus with an unlocked keyring) and an X display of its own
# (tests/e2e/CMakeLists.txt chains the repo's wrappers). Here it starts the rest: xfce4-panel as the
# status-item host, the demo server with its control API on the port the client was built for, a
# stand-in browser that follows the sign-in page's redirect through xdg-open, and the real client,
# registered as the quenvarel: handler. The user clicks and types through the X server (xdotool);
# controls are found by their accessible names in the tree the client publishes over AT-SPI.
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import pyatspi

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECRET_SERVICE = "com.quenvarel.ios"
TOKEN_ACCOUNT = "access-token"
# The tray is the panel bar's only plugin, at the top left of the screen.
STATUS_ITEM_POINT = (13, 13)


class ScenarioFailed(Exception):
    pass


def wait_until(condition, what, timeout=30.0, interval=0.1):
    """Polls until condition() returns something truthy and returns it; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise ScenarioFailed(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*command, check=True, **kwargs):
    return subprocess.run(command, check=check, text=True, capture_output=True, **kwargs)


class Client:
    """One run of the quenvarel executable."""

    def __init__(self, world, arguments, log_name):
        self.world = world
        self.log_path = os.path.join(world.dir, log_name)
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([world.client_path, *arguments], env=self.environment(),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.process.pid

    def environment(self):
        """On X11 here; a world of a Wayland desktop lets the client choose (desktop_world.py)."""
        return dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=60):
        return self.process.wait(timeout)

    def terminate(self):
        """Asks the client to quit as the desktop does at logout; its exit status must be 0."""
        if self.running():
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(60)
        self.log.close()
        if status != 0:
            raise ScenarioFailed(f"the client exited with status {status}; its output:\n{self.output()}")

    def kill(self):
        self.process.kill()
        self.process.wait(30)
        self.log.close()

    def output(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    # The accessibility tree.

    def application(self):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # an application that went away while listed
                continue
        return None

    def showing(self, name=None, role=None, pattern=None, window=None):
        """The showing accessible objects, optionally with this name, a name matching pattern or role,
        within the windows for which window(frame) is true."""
        app = self.application()
        if app is None:
            return []
        found = []

        def visit(accessible, depth=0):
            if accessible is None or depth > 60:
                return
            try:
                states = accessible.getState()
                if not states.contains(pyatspi.STATE_SHOWING) and accessible.getRole() != pyatspi.ROLE_FRAME:
                    return
                matches = ((name is None or accessible.name == name)
                           and (pattern is None or re.search(pattern, accessible.name or ""))
                           and (role is None or accessible.getRole() == role))
                if matches and states.contains(pyatspi.STATE_SHOWING):
                    found.append(accessible)
                for child in accessible:
                    visit(child, depth + 1)
            except Exception:  # a node that went away while walked
                return

        for frame in app:
            try:
                if window is None or window(frame):
                    visit(frame)
            except Exception:
                continue
        return found

    def find(self, name=None, role=None, pattern=None, timeout=30.0, window=None):
        what = f"a showing control named “{name or pattern}”"
        return wait_until(lambda: (self.showing(name, role, pattern, window) or [None])[0], what, timeout)

    def window_titles(self):
        app = self.application()
        titles = []
        for window in app or []:
            try:
                if window.getState().contains(pyatspi.STATE_SHOWING):
                    titles.append(window.name)
            except Exception:
                continue
        return titles

    def names(self):
        """Every showing name, for the failure report."""
        return [a.name for a in self.showing() if a.name]

    def click(self, name=None, pattern=None, role=None, timeout=30.0, window=None):
        """Clicks the middle of the showing control with this accessible name, as the user's pointer."""
        control = self.find(name, role, pattern, timeout, window)
        extents = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click_at(extents.x + extents.width // 2, extents.y + extents.height // 2)
        return control

    def close_window(self, title):
        """Closes each of the client's windows with this title as a user would (WM_DELETE_WINDOW). The X
        title carries the application's name after the window's ("… — Quenvarel"), and xdotool's search
        also matches more than the title: each window found is told by its whole name."""
        found = run("xdotool", "search", "--onlyvisible", "--pid", str(self.pid), "--name", re.escape(title),
                    check=False).stdout.split()
        for window_id in found:
            name = run("xdotool", "getwindowname", window_id, check=False).stdout.rstrip("\n")
            if name in (title, f"{title} \u2014 Quenvarel"):
                ask_window_to_close(int(window_id))

    def move_main_window_clear_of_the_panel_bar(self):
        """No window manager here keeps the main window off the panel bar at the top of the screen, as a
        desktop's would."""
        run("xdotool", "search", "--onlyvisible", "--pid", str(self.pid), "--name", "^Quenvarel$",
            "windowmove", "%@", "0", "60")

    def status_item_property(self, name):
        """The texts in a property of the status item, as the panel host reads it."""
        prefix = f"org.kde.StatusNotifierItem-{self.pid}-"
        names = run("busctl", "--user", "list", "--no-legend", "--no-pager").stdout.split()
        for bus_name in names:
            if bus_name.startswith(prefix):
                reply = run("busctl", "--user", "get-property", bus_name, "/StatusNotifierItem",
                            "org.kde.StatusNotifierItem", name, check=False).stdout
                return re.findall(r'"((?:[^"\\]|\\.)*)"', reply)
        return None

    def label(self):
        """The text beside the status item's icon."""
        texts = self.status_item_property("XAyatanaLabel")
        return texts[0] if texts else None

    def status_title(self):
        """The title of the status item's tooltip (icon name, title, body): the app and its timer's status."""
        texts = self.status_item_property("ToolTip")
        return texts[1] if texts else None


def keyring_token():
    """The access token the client keeps in the Secret Service; empty without one."""
    return run("secret-tool", "lookup", "service", SECRET_SERVICE, "account", TOKEN_ACCOUNT, check=False).stdout


def main_window(frame):
    """The main window: the one with a menu bar."""
    return frame.name == "Quenvarel" and any(child.getRole() == pyatspi.ROLE_MENU_BAR for child in frame)


def panel_window(frame):
    """The timer panel: the other window titled after the app, the one without a menu bar."""
    return frame.name == "Quenvarel" and not main_window(frame)


def click_at(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")


class _ClientMessage(ctypes.Structure):
    """Xlib's XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("padding", ctypes.c_long * 12)]


def ask_window_to_close(window_id):
    """What a window manager sends when the user closes a window (WM_DELETE_WINDOW); this display has
    none. xdotool's windowclose destroys the window under its owner instead."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_ClientMessage)]
    xlib.XFlush.argtypes = xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise ScenarioFailed("no X display to send the close to")
    try:
        event = _ClientMessage(type=33, display=display, window=window_id,  # ClientMessage
                               message_type=xlib.XInternAtom(display, b"WM_PROTOCOLS", 0), format=32)
        event.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def press_keys(*keys):
    run("xdotool", "key", *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "20", text)


class World:
    def __init__(self, name):
        self.name = name
        self.client_path = os.environ["QUENVAREL_CLIENT"]
        self.server_path = os.environ["QUENVAREL_DEMO_SERVER"]
        self.base_url = os.environ["QUENVAREL_BASE_URL"]
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", self.base_url)
        if not match:
            raise ScenarioFailed(f"the client must be built for a loopback base URL, not {self.base_url}")
        self.port = match.group(1)
        self.dir = tempfile.mkdtemp(prefix=f"quenvarel-e2e-{name}.")
        self.server = None
        self.panel = None
        self.clients = []
        self.helpers = []
        self.register_handlers()

    # Setup and teardown.

    def __enter__(self):
        self.start_server()
        self.start_panel()
        return self

    def __exit__(self, kind, error, trace):
        if error is not None:
            self.report_failure()
        for client in self.clients:
            if client.running():
                client.kill()
        for process in (self.panel, self.server, *self.helpers):
            if process and process.poll() is None:
                process.terminate()
                process.wait(30)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def report_failure(self):
        print("--- what the failing scenario's world looked like", file=sys.stderr)
        for client in self.clients:
            if client.running():
                print(f"client {client.pid}: windows {client.window_titles()}", file=sys.stderr)
                print(f"  showing: {client.names()}", file=sys.stderr)
                print(f"  label: {client.label()!r}", file=sys.stderr)
            print(f"client {client.pid} output:\n{client.output()}", file=sys.stderr)
            if client.running() and shutil.which("gdb"):
                # Where each of its threads waits: a client that stopped moving shows what it waits for.
                try:
                    stacks = run("gdb", "-p", str(client.pid), "-batch", "-nx", "-ex", "thread apply all bt 30",
                                 check=False, timeout=120).stdout
                except subprocess.TimeoutExpired:
                    stacks = "(gdb did not finish)"
                print(f"client {client.pid} threads:\n{stacks}", file=sys.stderr)
        try:
            for request in self.requests():
                print(f"request: {request['received_at']} {request['method']} {request['target']} "
                      f"{request['body']} -> {request['answer'] or 'no answer yet'}", file=sys.stderr)
        except Exception as error:  # the server may be down on purpose
            print(f"(no request log: {error})", file=sys.stderr)
        shots = os.environ.get("QUENVAREL_E2E_SCREENSHOT_DIR")
        if shots:
            run("import", "-window", "root", os.path.join(shots, f"{self.name}.png"), check=False)

    def register_handlers(self):
        """The client as the quenvarel: handler, and a stand-in browser for http pages."""
        applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(ROOT, "packaging", "quenvarel.desktop")) as packaged:
            entry = packaged.read().replace("Exec=quenvarel %u", f"Exec={self.client_path} %u")
        with open(os.path.join(applications, "quenvarel.desktop"), "w") as desktop_file:
            desktop_file.write(entry)
        browser = os.path.join(os.path.dirname(os.path.abspath(__file__)), "follow-redirect")
        with open(os.path.join(applications, "e2e-browser.desktop"), "w") as desktop_file:
            desktop_file.write("[Desktop Entry]\nType=Application\nName=Browser\n"
                               f"Exec={browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        for scheme, handler in (("quenvarel", "quenvarel.desktop"), ("http", "e2e-browser.desktop"),
                                ("https", "e2e-browser.desktop")):
            run("xdg-mime", "default", handler, f"x-scheme-handler/{scheme}")

    def start_server(self):
        log = open(os.path.join(self.dir, "server.log"), "a")
        self.server = subprocess.Popen([self.server_path, "--listen", f"127.0.0.1:{self.port}", "--control",
                                        "--auto-approve"], stdout=subprocess.PIPE, stderr=log, text=True)
        first_line = self.server.stdout.readline().strip()
        if first_line != self.base_url:
            raise ScenarioFailed(f"the demo server did not start at {self.base_url}: {first_line!r}")

    def stop_server(self):
        self.server.terminate()
        self.server.wait(30)

    def start_panel(self):
        log = open(os.path.join(self.dir, "panel.log"), "w")
        self.panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], stdout=log, stderr=log)
        wait_until(lambda: bus_has_owner("org.kde.StatusNotifierWatcher"), "the panel's tray")

    def start_notifications(self):
        """A notification server on the session bus; returns the file where it logs each Notify."""
        log = os.path.join(self.dir, "notifications.jsonl")
        open(log, "w").close()
        server = subprocess.Popen([os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake-notifications"),
                                   log], stdout=subprocess.PIPE, text=True)
        self.helpers.append(server)
        if server.stdout.readline().strip() != "ready":
            raise ScenarioFailed("the notification server did not start")
        return log

    def start_client(self, *arguments):
        client = Client(self, list(arguments), f"client-{len(self.clients)}.log")
        self.clients.append(client)
        return client

    def sign_in_ahead(self):
        """Stores a token for the demo user, as a sign-in of an earlier day left it."""
        token = self.control("POST", "tokens")["token"]
        subprocess.run(["secret-tool", "store", "--label=Quenvarel access token", "service", SECRET_SERVICE,
                        "account", TOKEN_ACCOUNT], input=token, text=True, check=True)
        return token

    def set_preferences(self, values):
        directory = os.path.join(os.environ["XDG_CONFIG_HOME"], "Quenvarel")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "Quenvarel.conf"), "a") as conf:
            conf.write("[General]\n" + "".join(f"{key}={value}\n" for key, value in values.items()))

    # The demo server's control API.

    def control(self, method, path, body=None):
        data = json.dumps(body if body is not None else {}).encode() if method != "GET" else None
        request = urllib.request.Request(f"{self.base_url}_control/{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())

    def requests(self, method=None, path_suffix=None):
        found = self.control("GET", "requests")["requests"]
        return [r for r in found if (method is None or r["method"] == method)
                and (path_suffix is None or r["path"].endswith(path_suffix))]

    def bodies(self, method, path_suffix):
        return [json.loads(r["body"]) for r in self.requests(method, path_suffix)]


def bus_has_owner(name):
    reply = run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", f"string:{name}", check=False).stdout
    return "boolean true" in reply


def files_containing(root, needle):
    """Every file under root whose bytes contain needle."""
    needle = needle.encode()
    hits = []
    for directory, _, files in os.walk(root):
        for file in files:
            path = os.path.join(directory, file)
            try:
                with open(path, "rb") as handle:
                    if needle in handle.read():
                        hits.append(path)
            except OSError:
                continue
    return hits


def expect(condition, message):
    if not condition:
        raise ScenarioFailed(message)
