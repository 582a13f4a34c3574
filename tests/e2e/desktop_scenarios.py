#!/usr/bin/python3
# End-to-end scenarios on real Wayland desktops: the real client against the demo server, driven with the
# desktop's own input and judged by the compositor's answers (see desktop_world.py). Each group runs its
# scenarios in sequence in one session of one desktop (tests/e2e/in-desktop-world starts it):
#
#   desktop_scenarios.py GROUP
#
# A scenario's failure is reported with what the compositor answered, and the group goes on with the
# next scenario where it can: each failure is a finding of its own.
import os
import re
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_world import APP_TITLE, DesktopWorld, desktop_from_environment  # noqa: E402
from world import ScenarioFailed, bus_has_owner, expect, main_window, panel_window, wait_until  # noqa: E402

ELAPSED = r"^\d\d:\d\d:\d\d$"
SEARCH = "Search permitted work"
GROUPS = {}


def group(function):
    GROUPS[function.__name__.replace("_", "-")] = function
    return function


class Scenarios:
    """Runs named scenarios one after another and keeps each one's outcome."""

    def __init__(self, world):
        self.world = world
        self.failed = []

    def run(self, name, body, *arguments):
        """Runs body(*arguments); its failure is reported, with the compositor's view, and kept."""
        print(f"--- {name}", flush=True)
        started = time.monotonic()
        try:
            result = body(*arguments)
        except (ScenarioFailed, AssertionError, subprocess.CalledProcessError) as failure:
            detail = failure.stderr if isinstance(failure, subprocess.CalledProcessError) else ""
            print(f"FAILED: {name}: {failure} {detail}".rstrip(), flush=True)
            self.world.report_desktop()
            self.failed.append(name)
            return None
        except Exception:
            traceback.print_exc()
            self.failed.append(name)
            return None
        print(f"passed: {name} ({time.monotonic() - started:.1f} s)", flush=True)
        return result


def panel_of(world, client):
    """The compositor's window of the timer panel, while it shows: the client's window titled after the
    app that has no menu bar (the accessibility tree tells them apart)."""
    for frame in client.frames(panel_window):
        window, _ = client.window_of(frame, world.desktop.windows())
        return window
    return None


def wait_for_panel(world, client, what="the panel dropped down"):
    try:
        return wait_until(lambda: panel_of(world, client), what, 15)
    except ScenarioFailed as failure:
        item = world.desktop.status_item(APP_TITLE)
        raise ScenarioFailed(f"{failure}; the item is {f'shown at {item[0]}' if item else 'not shown'} in the "
                             f"desktop's panel; the client {'runs' if client.running() else 'exited'}")


def expect_beside(world, window, point, host):
    """The panel's nearest edge within 48 px of the click point, and the panel inside the screen's work
    area (clear of the desktop's panels)."""
    screen, work_area = world.desktop.screen()
    distance = window.frame.distance_to(point)
    print(f"the panel at {window.frame}: {distance} px from the click at {point} on {host}; "
          f"screen {screen}, work area {work_area}")
    expect(distance <= 48, f"the panel opened {distance} px from the click at {point} (at {window.frame}); "
                           f"the compositor shows:\n{world.desktop.describe()}")
    expect(screen.contains(window.frame), f"the panel at {window.frame} is not inside the screen {screen}")
    expect(work_area.contains(window.frame),
           f"the panel at {window.frame} reaches over the desktop's panels (work area {work_area})")


def wait_for_item(world, pattern=None):
    """The status item as the desktop's host shows it (its rectangle and the text beside it)."""
    def shown():
        item = world.desktop.status_item(APP_TITLE)
        if item and (pattern is None or re.match(pattern, item[1] or "")):
            return item
        return None
    return wait_until(shown, "the status item in the desktop's panel", 30)


def start_signed_in(world, *arguments, preferences=None):
    """The client as the login item starts it, with an account from an earlier day and the timer running."""
    world.sign_in_ahead()
    if preferences:
        world.set_preferences(preferences)
    client = world.start_client(*arguments)

    def running():
        if not client.running():
            raise ScenarioFailed(f"the client exited at start:\n{client.output()}")
        return client.status_title() == "Quenvarel, Running"
    wait_until(running, "the status item running", 60)
    return client


def expect_no_window_at_login(world, client):
    """Started at login with a status-item host, the client shows no window until the user opens one."""
    wait_for_item(world)
    time.sleep(2)  # a window that is coming
    shown = [w for w in world.desktop.windows() if w.pid == client.pid and w.shown]
    expect(not shown, f"started at login beside the status item, the client shows {shown}")


def timer_command_forward(world, client, what):
    """Timer Command shows, with the compositor's focus and its search field focused within."""
    def forward():
        focused = world.desktop.focused()
        return focused if focused and focused.pid == client.pid and focused.is_titled("Timer Command") else None
    try:
        window = wait_until(forward, what, 15)
    except ScenarioFailed:
        raise ScenarioFailed(f"{what}: the compositor's focus is on {world.desktop.focused()}; it shows:\n"
                             f"{world.desktop.describe()}")
    search = wait_until(lambda: client.focused_control(), "a focused control in Timer Command", 10)
    expect(search.name == SEARCH, f"Timer Command came forward with “{search.name}” focused, not its search")
    return window


# GNOME Shell 43 with the AppIndicator extension.

@group
def gnome(world):
    scenarios = Scenarios(world)
    desktop = world.desktop
    client = start_signed_in(world, "--autostart")
    state = {}

    def the_top_bar_shows_the_elapsed_time():
        rect, label = wait_for_item(world, ELAPSED)
        print(f"the item in the top bar at {rect}, showing “{label}”")
        _, work_area = desktop.screen()
        expect(rect.y + rect.h <= work_area.y, f"the item at {rect} is in the top bar (above {work_area})")
        world.screenshot("gnome-top-bar")
        state["item"] = rect

    def a_click_drops_the_panel_beside_the_item():
        point = state["item"].center()
        desktop.click(*point)
        panel = wait_for_panel(world, client)
        world.screenshot("gnome-panel")
        expect_beside(world, panel, point, "the top bar")

    def a_pinned_row_starts_work():
        client.press(desktop, "Internal Tools, Meetings", window=panel_window)
        starts = wait_until(lambda: world.bodies("POST", "/acme/timer"), "the start request at the server")
        expect(len(starts) == 1 and starts[0]["project_id"] == 1002 and starts[0]["task_id"] == 10007,
               f"the pinned row started {starts}")
        wait_until(lambda: client.label() and re.match(ELAPSED, client.label()), "the item counting the new work")

    def a_second_click_closes_the_panel():
        point = state["item"].center()
        if not panel_of(world, client):
            print("(the panel closed by itself after the start; opening it again)")
            desktop.click(*point)
            wait_for_panel(world, client)
        desktop.click(*point)
        wait_until(lambda: not panel_of(world, client), "the panel closed by the second click", 10)
        time.sleep(1.5)  # a toggle that reopens it at once is no close
        expect(not panel_of(world, client), f"the panel opened again: {panel_of(world, client)}")

    def start_or_switch_from_a_launcher_brings_timer_command_forward():
        # Another application has the focus, as when the user presses the launcher's key.
        other = subprocess.Popen(["xmessage", "-geometry", "+80+120", "Another application"])
        try:
            wait_until(lambda: getattr(desktop.focused(), "title", None) == "xmessage",
                       "the other application focused", 15)
            token = desktop.activation_token(APP_TITLE)
            print(f"the launcher's token: {token}")
            command = world.start_client("--start-or-switch",
                                         environment={"XDG_ACTIVATION_TOKEN": token, "DESKTOP_STARTUP_ID": token})
            expect(command.wait(60) == 0, f"--start-or-switch hands over and exits: {command.output()}")
            timer_command_forward(world, client, "Timer Command focused over the other application")
            world.screenshot("gnome-timer-command")
            # The window came with the launcher's token: the shell no longer waits for the launch.
            wait_until(lambda: token not in desktop.pending_launches(), "the launch completed with its token", 10)
        finally:
            other.kill()

    for name, body in (("the top bar shows the elapsed time", the_top_bar_shows_the_elapsed_time),
                       ("started at login beside the item, no window shows",
                        lambda: expect_no_window_at_login(world, client)),
                       ("a click on the item drops the panel beside it", a_click_drops_the_panel_beside_the_item),
                       ("a pinned row clicked in the panel starts work", a_pinned_row_starts_work),
                       ("a second click on the item closes the panel", a_second_click_closes_the_panel),
                       ("--start-or-switch with a launcher's token brings Timer Command forward focused",
                        start_or_switch_from_a_launcher_brings_timer_command_forward)):
        if name != "the top bar shows the elapsed time" and "item" not in state:
            print(f"--- {name}\nnot run: the item never showed in the top bar")
            scenarios.failed.append(name)
            continue
        scenarios.run(name, body)
    client.terminate()
    return scenarios.failed


# GNOME Shell 43 as Debian and Fedora ship it: no AppIndicator extension, nothing to click in the top bar.

@group
def gnome_without_appindicator(world):
    scenarios = Scenarios(world)

    def the_main_window_shows_at_autostart():
        client = start_signed_in(world, "--autostart")
        expect(not bus_has_owner("org.kde.StatusNotifierWatcher"), "no status-item watcher in this session")
        try:
            window = wait_until(lambda: next((w for w in world.desktop.windows() if w.pid == client.pid
                                              and w.is_titled(APP_TITLE) and w.shown), None),
                                "the main window shown by the start at login", 30)
            client.find("Today’s personal entries", window=main_window, timeout=30)
            # It says, once, how to get the item into the top bar.
            client.find(pattern=r"^No panel shows Quenvarel’s status item\. On GNOME, turn on the “AppIndicator "
                        r"and KStatusNotifierItem Support” extension", window=main_window, timeout=30)
            print(f"the main window at {window.frame}, focused: {window.focus}")
            world.screenshot("gnome-without-appindicator")
        finally:
            client.terminate()

    scenarios.run("without the extension the main window shows at --autostart", the_main_window_shows_at_autostart)
    return scenarios.failed


# KDE Plasma 5.27 on Wayland.

def settings_window(frame):
    return frame.name == "Quenvarel Settings"


@group
def kde(world):
    scenarios = Scenarios(world)
    desktop = world.desktop
    client = start_signed_in(world, "--autostart", preferences={"global-shortcut-start": "controlOptionCommandT",
                                                                 "global-shortcut-stop": "controlOptionCommandS"})

    def the_tray_icons_click_drops_the_panel_beside_it():
        rect, _ = wait_for_item(world)
        print(f"the tray icon at {rect}")
        world.screenshot("kde-tray")
        point = rect.center()
        desktop.click(*point)
        panel = wait_for_panel(world, client)
        world.screenshot("kde-panel")
        expect_beside(world, panel, point, "the tray")
        expect(panel.skip_taskbar, f"the panel has an entry of its own in the task manager: {panel}")

    def the_settings_bind_the_shortcuts_without_already_used():
        if not panel_of(world, client):
            desktop.click(*wait_for_item(world)[0].center())
            wait_for_panel(world, client)
        client.press(desktop, "Settings", window=panel_window)
        client.press(desktop, "Shortcuts", window=settings_window)
        client.find("Global shortcuts", window=settings_window, timeout=10)
        time.sleep(2)  # the portal's answer to the binding
        world.screenshot("kde-settings-shortcuts")
        used = client.showing(pattern="already used")
        expect(not used, f"the settings say: {[a.name for a in used]}; kglobalaccel holds: {desktop.shortcuts()}")
        unavailable = client.showing(pattern="aren’t available")
        expect(not unavailable, f"the settings say: {[a.name for a in unavailable]}")
        pages = [w for w in desktop.windows() if "System Settings" in (w.title or "")]
        expect(not pages, f"a settings page of the desktop opened: {pages}")

    def ctrl_alt_super_t_brings_timer_command_forward():
        desktop.key("ctrl+alt+super+t")
        try:
            timer_command_forward(world, client, "Timer Command focused by Ctrl+Alt+Super+T")
        finally:
            world.screenshot("kde-timer-command")
            print(f"kglobalaccel holds: {desktop.shortcuts()}")

    def ctrl_alt_super_s_stops_the_timer_once():
        world.control("DELETE", "requests")
        desktop.key("ctrl+alt+super+s")
        wait_until(lambda: world.bodies("POST", "/acme/timer/stop"), "the stop request at the server", 15)
        wait_until(lambda: client.status_title() == "Quenvarel, Stopped", "the status item stopped")
        time.sleep(2)  # a second stop from the same press would come now
        stops = world.bodies("POST", "/acme/timer/stop")
        expect(len(stops) == 1, f"one stop request, not {len(stops)}: {stops}")

    for name, body in (("started at login beside the tray icon, no window shows",
                        lambda: expect_no_window_at_login(world, client)),
                       ("the tray icon's click drops the panel beside it", the_tray_icons_click_drops_the_panel_beside_it),
                       ("the settings bind the shortcuts without “already used”",
                        the_settings_bind_the_shortcuts_without_already_used),
                       ("Ctrl+Alt+Super+T brings Timer Command forward with its search focused",
                        ctrl_alt_super_t_brings_timer_command_forward),
                       ("Ctrl+Alt+Super+S stops the timer exactly once", ctrl_alt_super_s_stops_the_timer_once)):
        scenarios.run(name, body)
    client.terminate()
    return scenarios.failed


def main():
    name = sys.argv[1]
    if name not in GROUPS:
        print(f"no group {name}; there are: {', '.join(GROUPS)}", file=sys.stderr)
        return 2
    started = time.monotonic()
    with DesktopWorld(name, desktop_from_environment()) as world:
        failed = GROUPS[name](world)
        if failed:
            world.report_failure()
    print(f"{name}: {time.monotonic() - started:.1f} s")
    if failed:
        print(f"{name}: failed: " + "; ".join(failed))
        return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
