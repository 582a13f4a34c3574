#!/usr/bin/python3
# End-to-end scenarios: the real client, as a user runs it, against the demo server, through the
# real desktop (see world.py). Each runs in a world of its own:
#
#   scenarios.py NAME
import json
import os
import re
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import (STATUS_ITEM_POINT, ScenarioFailed, World, click_at, expect, files_containing,  # noqa: E402
                   keyring_token, main_window, panel_window, press_keys, run, wait_until)

ELAPSED = r"^\d\d:\d\d:\d\d$"
SCENARIOS = {}


def scenario(function):
    SCENARIOS[function.__name__.replace("_", "-")] = function
    return function


def wait_for_today(client):
    """The Today window, filled from the server: its toolbar and the day's entries are showing."""
    client.find("Today’s personal entries", timeout=60)
    client.find(pattern=r"^Website Relaunch, \d\d:\d\d:\d\d$")
    client.move_main_window_clear_of_the_panel_bar()


def open_panel(client):
    """Clicks the status item in the panel bar until the timer panel drops down."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        click_at(*STATUS_ITEM_POINT)
        try:
            return client.find(pattern=r"^(Start|Switch)$", timeout=1.5, window=panel_window)
        except ScenarioFailed:
            continue
    raise ScenarioFailed("the panel did not drop down from the status item")


@scenario
def first_launch_signs_in_through_the_browser(world):
    client = world.start_client()
    client.click("Sign in to Quenvarel", timeout=60)
    wait_for_today(client)

    exchanges = world.requests("POST", "authorization-codes/exchange")
    expect(len(exchanges) == 1, f"one code exchange, not {len(exchanges)}")
    token = keyring_token()
    expect(len(token) > 20, "the token is in the keyring")
    sessions = world.requests("GET", "session")
    expect(sessions and sessions[-1]["headers"].get("authorization") == f"Bearer {token}",
           "the client presents the token from the keyring")
    client.terminate()
    # Not anywhere under the test home in clear: configuration, data, cache and runtime files alike.
    home = os.path.dirname(os.environ["HOME"])
    leaks = files_containing(home, token)
    expect(not leaks, f"the token is in clear in {leaks}")


@scenario
def start_from_the_picker_switch_from_the_panel_stop_with_the_shortcut(world):
    world.control("POST", "timer", {"running": False})
    world.sign_in_ahead()
    world.set_preferences({"global-shortcut-stop": "controlOptionCommandS"})
    client = world.start_client()
    wait_for_today(client)

    # Start: the toolbar's button opens the work picker; a search finds the task; its row starts it.
    client.click("Start timer")
    client.find("Choose work")
    client.click(pattern=r"^Mobile App\b.*\biOS\b")
    starts = wait_until(lambda: world.bodies("POST", "/acme/timer"), "the start request")
    expect(starts[0]["project_id"] == 1003 and starts[0]["task_id"] == 10008, f"started {starts[0]}")
    client.find(pattern=r"^Stop timer$")
    wait_until(lambda: re_match(ELAPSED, client.label()), "the elapsed time on the status item")

    # Switch: the panel's pinned row.
    open_panel(client)
    client.click("Internal Tools, Meetings", window=panel_window)
    starts = wait_until(lambda: len(world.bodies("POST", "/acme/timer")) == 2 and world.bodies("POST", "/acme/timer"),
                        "the switch request")
    expect(starts[1]["project_id"] == 1002 and starts[1]["stop_current"] is True, f"switched with {starts[1]}")

    # Stop: the global shortcut, pressed once the switch shows, with the panel closed.
    client.find("Acme Studio · Meetings", window=main_window)
    click_at(900, 700)  # on the main window: the panel closes with the focus
    wait_until(lambda: not client.showing(window=panel_window), "the panel closed")
    press_keys("ctrl+alt+super+s")
    stops = wait_until(lambda: world.bodies("POST", "/acme/timer/stop"), "the stop request")
    expect(len(stops) == 1, f"one stop, not {len(stops)}")
    wait_until(lambda: client.label() is not None and not re_match(ELAPSED, client.label()),
               "the status item no longer counting")
    client.terminate()


@scenario
def a_stop_made_offline_is_replayed_once_after_the_client_was_killed(world):
    world.sign_in_ahead()
    client = world.start_client()
    wait_for_today(client)

    # The server stops answering: every connection closes before a byte of an answer.
    world.control("POST", "faults", {"path_prefix": "api/", "close": True, "count": 100000})
    client.click("Stop timer", window=main_window)
    client.find("Stop waiting for confirmation")
    wait_until(lambda: client.status_title() == "Quenvarel, Waiting for confirmation",
               "the status item turning pending")
    offline_stops = world.bodies("POST", "/acme/timer/stop")
    expect(offline_stops, "the stop was tried while the server was unreachable")
    client.kill()

    world.control("DELETE", "faults")
    world.control("DELETE", "requests")
    client = world.start_client()
    wait_until(lambda: world.bodies("POST", "/acme/timer/stop"), "the replayed stop")
    client.find(pattern=r"^Start timer$")
    replays = world.bodies("POST", "/acme/timer/stop")
    expect(len(replays) == 1, f"the stop replayed exactly once, not {len(replays)} times")
    for key in ("operation_id", "ended_at"):
        expect(replays[0][key] == offline_stops[0][key],
               f"the replay keeps the stop's {key}: {replays[0][key]} ≠ {offline_stops[0][key]}")
    wait_until(lambda: client.status_title() == "Quenvarel, Stopped", "the status item stopped")
    expect(not client.showing("Stop waiting for confirmation"), "the banner is gone once confirmed")
    client.terminate()


@scenario
def a_revoked_team_is_dropped_and_a_revoked_token_signs_out(world):
    world.control("POST", "sync-interval", {"seconds": 2})
    token = world.sign_in_ahead()
    client = world.start_client()
    wait_for_today(client)
    client.find("Acme Studio", role=pyatspi.ROLE_LABEL)

    world.control("POST", "revoke-membership", {"slug": "acme"})
    wait_until(lambda: client.showing("Harbor Design", role=pyatspi.ROLE_LABEL), "the next team shown", 60)
    wait_until(lambda: not client.showing("Acme Studio"), "the revoked team gone", 30)

    world.control("POST", "revoke-token", {"token": token})
    client.find("Sign in to Quenvarel", timeout=60)
    wait_until(lambda: client.status_title() == "Quenvarel, Sign in required", "the status item asking to sign in")
    wait_until(lambda: not keyring_token(), "the token gone from the keyring")
    client.terminate()


@scenario
def a_second_launch_raises_the_window_and_the_stop_command_stops(world):
    world.sign_in_ahead()
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Running", "the status item running")
    expect(not client.window_titles(), f"started at login without a window: {client.window_titles()}")

    second = world.start_client()
    expect(second.wait(60) == 0, f"the second launch hands over and exits: {second.output()}")
    wait_for_today(client)
    focused = run("xdotool", "getwindowfocus", "getwindowpid").stdout.strip()
    expect(focused == str(client.pid), f"the main window has the focus, not process {focused}")

    # Another application in front; a second launch raises the main window over it. (Who gets the
    # focus then is the window manager's call; there is none here.)
    other = subprocess.Popen(["xmessage", "-geometry", "+100+100", "Another application"])
    try:
        other_window = run("xdotool", "search", "--sync", "--onlyvisible", "--class", "Xmessage").stdout.split()[0]
        main = run("xdotool", "search", "--onlyvisible", "--pid", str(client.pid), "--name", "^Quenvarel$").stdout.split()[0]
        run("xdotool", "windowraise", other_window)
        wait_until(lambda: stacking().index(int(other_window)) > stacking().index(int(main)), "the other application in front")
        second = world.start_client()
        expect(second.wait(60) == 0, f"the second launch hands over and exits: {second.output()}")
        wait_until(lambda: stacking().index(int(main)) > stacking().index(int(other_window)),
                   "the main window raised over the other application")
    finally:
        other.kill()

    command = world.start_client("--stop")
    expect(command.wait(60) == 0, f"quenvarel --stop hands over and exits: {command.output()}")
    stops = wait_until(lambda: world.bodies("POST", "/acme/timer/stop"), "the stop request")
    client.find(pattern=r"^Start timer$")
    expect(len(world.bodies("POST", "/acme/timer/stop")) == 1, "one stop")
    expect(stops[0]["expected_state_version"] == 7, f"the stop names the version seen: {stops[0]}")
    client.terminate()


@scenario
def the_status_command_reports_the_running_instance_to_a_bar(world):
    world.control("POST", "sync-interval", {"seconds": 2})

    def status(*arguments):
        command = world.start_client("--status", *arguments)
        code = command.wait(30)
        return code, json.loads(command.output())

    code, line = status()
    expect(code == 1 and line["status"] == "signInRequired" and not line["instance"], f"with none running: {line}")

    # Signed out: the instance says so, without signing in or asking the server anything.
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Sign in required", "the status item asking to sign in")
    world.control("DELETE", "requests")
    code, line = status()
    expect(code == 0 and line["status"] == "signInRequired" and line["instance"], f"signed out: {line}")
    expect(not world.requests(), "the status command asks the server nothing")
    client.terminate()

    # Running, then with privacy mode on: no work detail.
    world.sign_in_ahead()
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Running", "the status item running")
    code, line = status()
    expect(code == 0 and line["status"] == "running" and re_match(ELAPSED, line["label"]), f"running: {line}")
    expect((line["project"], line["task"], line["client"]) ==
           ("Website Relaunch", "Development", "Globex Corporation"), f"the running work: {line}")
    client.terminate()
    world.set_preferences({"screen-sharing-privacy": "true", "menu-bar-display-mode": "privateStatus"})
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Running", "the status item running")
    code, line = status()
    expect(line["status"] == "running" and line["label"] == "Working", f"running in privacy mode: {line}")
    expect(not {"project", "task", "client"} & line.keys() and "Website" not in json.dumps(line),
           f"no work detail in privacy mode: {line}")

    # Following: one line now, then one for each change the server makes, and nothing in between.
    follower = world.start_client("--status", "--follow")
    wait_until(lambda: len(follower.output().splitlines()) == 1, "the first line")
    world.control("POST", "timer", {"running": False})
    wait_until(lambda: len(follower.output().splitlines()) == 2, "a line for the stop")
    time.sleep(5)  # two syncs without a change
    world.control("POST", "timer", {"slug": "acme", "project_id": 1003, "task_id": 10008})
    wait_until(lambda: len(follower.output().splitlines()) == 3, "a line for the start")
    time.sleep(5)
    lines = [json.loads(text) for text in follower.output().splitlines()]
    expect([line["status"] for line in lines] == ["running", "stopped", "running"], f"followed: {lines}")

    # Pending: a stop the server cannot be reached for.
    world.control("POST", "faults", {"path_prefix": "api/", "close": True, "count": 100000})
    command = world.start_client("--stop")
    expect(command.wait(60) == 0, "the stop handed over")
    wait_until(lambda: client.status_title() == "Quenvarel, Waiting for confirmation", "the pending status")
    code, line = status()
    expect(line["status"] == "pending" and line["word"] == "Waiting for confirmation", f"pending: {line}")
    client.terminate()
    expect(follower.wait(30) == 0, "the follower ends with the instance")


@scenario
def a_refused_stop_is_notified_only_while_no_window_shows(world):
    log = world.start_notifications()
    world.control("POST", "sync-interval", {"seconds": 2})
    world.sign_in_ahead()

    def notifications():
        with open(log) as lines:
            return [json.loads(line) for line in lines]

    def stop_refused_on_replay(client):
        """A stop made while the server is unreachable, replayed once it is back, and refused."""
        world.control("POST", "faults", {"path_prefix": "api/", "close": True, "count": 100000})
        expect(world.start_client("--stop").wait(60) == 0, "the stop handed over")
        wait_until(lambda: client.status_title() == "Quenvarel, Waiting for confirmation", "the stop queued")
        tried = len(world.bodies("POST", "/acme/timer/stop"))
        # The outage ends and the refusal begins in one step: a replay in between would be confirmed.
        world.control("POST", "faults", {"method": "POST", "path": "api/macos/v1/teams/acme/timer/stop",
                                         "status": 409, "replace": True, "body": json.dumps(
                                             {"error": {"message": "The timer changed after you last saw it."}})})
        wait_until(lambda: len(world.bodies("POST", "/acme/timer/stop")) > tried, "the replay, refused")

    def retry_from_the_main_window(client):
        expect(world.start_client().wait(60) == 0, "the second launch hands over")
        client.click("Retry", window=main_window)
        wait_until(lambda: client.status_title() == "Quenvarel, Stopped", "the stop confirmed")
        world.control("POST", "timer", {"slug": "acme", "project_id": 1001, "task_id": 10002})
        wait_until(lambda: client.status_title() == "Quenvarel, Running", "the timer running again")

    # No window shows: one notification, naming the work (as text, not markup), with an action that opens
    # the main window.
    world.control("POST", "rename-project", {"slug": "acme", "project_id": 1001, "name": "Website <b>Relaunch</b>"})
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Running", "the status item running")
    stop_refused_on_replay(client)
    sent = wait_until(notifications, "a notification")
    time.sleep(5)  # syncs go on; a stop in conflict is not replayed, nor told again
    sent = notifications()
    expect(len(sent) == 1, f"one notification, not {sent}")
    expect(sent[0]["summary"] == "Timer changed somewhere else"
           and "Website &lt;b&gt;Relaunch&lt;/b&gt; · Development" in sent[0]["body"]
           and "default" in sent[0]["actions"], f"the notification: {sent[0]}")

    # The main window shows: the banner tells, no notification.
    retry_from_the_main_window(client)
    stop_refused_on_replay(client)
    client.find("Timer changed somewhere else", window=main_window)
    time.sleep(3)
    expect(len(notifications()) == 1, f"no notification while a window shows: {notifications()}")
    client.click("Retry", window=main_window)
    wait_until(lambda: client.status_title() == "Quenvarel, Stopped", "the stop confirmed")
    world.control("POST", "timer", {"slug": "acme", "project_id": 1001, "task_id": 10002})
    client.terminate()

    # Privacy mode: the notification names no work.
    world.set_preferences({"screen-sharing-privacy": "true"})
    client = world.start_client("--autostart")
    wait_until(lambda: client.status_title() == "Quenvarel, Running", "the status item running")
    stop_refused_on_replay(client)
    wait_until(lambda: len(notifications()) == 2, "the second notification")
    text = json.dumps(notifications()[1], ensure_ascii=False)
    expect("Website" not in text and "Development" not in text and "changed after" not in text,
           f"no work detail in privacy mode: {text}")
    client.terminate()


def stacking():
    """The screen's top-level windows from the bottom up (xwininfo lists the top first)."""
    tree = run("xwininfo", "-root", "-children").stdout
    return [int(match, 16) for match in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.MULTILINE)][::-1]


def re_match(pattern, text):
    return text is not None and re.match(pattern, text) is not None


def main():
    name = sys.argv[1]
    if name not in SCENARIOS:
        print(f"no scenario {name}; there are: {', '.join(SCENARIOS)}", file=sys.stderr)
        return 2
    with World(name) as world:
        SCENARIOS[name](world)
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
