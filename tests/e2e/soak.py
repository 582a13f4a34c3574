#!/usr/bin/python3
# The soak: the client against the demo server for a long time (an hour by default), in a world like the
# end-to-end scenarios' (see world.py), while the server misbehaves at random (dropped and delayed
# answers, 500s, 409s, a changed timer, revoked teams and tokens) and a scripted user starts, switches,
# stops and edits at random. Every minute it samples the client's memory and open descriptors. At the
# end the faults stop and the client's view must agree with the server's.
#
#   soak.py [--minutes N] [--seed S] [--rate R] [--heaptrack FILE]     (scripts/soak runs it in its world)
# --rate R makes the user act and the server misbehave R times as often. The client's RSS must grow by
# no more than 2 MiB from minute 30 to the end (from minute 5 in a run too short for that).
# With --heaptrack the client runs under heaptrack and is killed at the end, so what heaptrack reports as
# leaked is what the client still held. Two runs of one seed and different lengths, compared with
# heaptrack_print --diff, show what the longer run held more of (heaptrack's own bookkeeping, in the same
# heap, grows too: RSS under heaptrack is no measure).
import argparse
import json
import os
import random
import re
import statistics
import subprocess
import sys
import time
import urllib.request

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from world import (STATUS_ITEM_POINT, ScenarioFailed, World, click_at, keyring_token, main_window,  # noqa: E402
                   panel_window, run, type_text, wait_until)

TIMER_CONFLICT = json.dumps({"error": {"message": "The timer changed after you last saw it."}})


def log(message):
    print(f"{time.strftime('%H:%M:%S')} {message}", flush=True)


def sample(pid):
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        values = dict(re.findall(r"^(\w+):\s+(\d+) kB", rollup.read(), re.MULTILINE))
    descriptors = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    # Anonymous memory is the heap and the like; the rest of RSS is mostly library pages, which grow as
    # more of the code runs for the first time.
    return {"rss_kb": int(values["Rss"]), "pss_kb": int(values["Pss"]), "anon_kb": int(values["Anonymous"]),
            "fds": descriptors, "threads": threads}


class User:
    """Acts as a person at the desk would, on what is showing; every action tolerates a changed screen."""

    def __init__(self, world, client, rng):
        self.world, self.client, self.rng = world, client, rng
        self.actions = {"start or switch from the panel": 0, "start or switch from the picker": 0,
                        "stop": 0, "edit the note": 0, "sign in": 0, "dismiss an alert": 0, "retry a stop": 0,
                        "discard a refused stop": 0}

    def act(self):
        client = self.client
        # What needs the user first: an alert, a stop that needs a decision, a sign-in.
        if client.showing("Dismiss"):
            return self.do("dismiss an alert", lambda: client.click("Dismiss", timeout=2))
        if client.showing("Sign in to Quenvarel", window=main_window):
            return self.do("sign in", lambda: client.click("Sign in to Quenvarel", window=main_window, timeout=2))
        if client.showing("Retry") and self.rng.random() < 0.5:
            return self.do("retry a stop", lambda: client.click("Retry", timeout=2))
        choice = self.rng.choices(["panel", "picker", "stop", "note"], weights=[4, 2, 3, 2])[0]
        if choice == "panel":
            self.do("start or switch from the panel", self.switch_from_panel)
        elif choice == "picker":
            self.do("start or switch from the picker", self.switch_from_picker)
        elif choice == "stop":
            self.do("stop", lambda: client.click("Stop timer", window=main_window, timeout=2))
        else:
            self.do("edit the note", self.edit_note)

    def do(self, name, action):
        try:
            action()
            self.actions[name] += 1
            log(f"user: {name}")  # so that a step in the samples can be matched to what came before it
        except ScenarioFailed:
            pass  # the screen changed under the user's hand: the next action looks again
        finally:
            self.close_leftovers()

    def switch_from_panel(self):
        client = self.client
        click_at(*STATUS_ITEM_POINT)
        rows = wait_until(lambda: client.showing(window=panel_window, pattern=r"^[^,\d]+, [^,\d]+$"),
                          "the panel's rows", 5)
        row = self.rng.choice(rows)
        extents = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click_at(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def switch_from_picker(self):
        client = self.client
        client.click(pattern=r"^(Start|Switch) timer$", window=main_window, timeout=2)
        client.find("Choose work", timeout=5)
        rows = wait_until(lambda: client.showing(pattern=r"\S \u2014 \S"), "the picker's rows", 5)
        row = self.rng.choice(rows)
        extents = row.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click_at(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def edit_note(self):
        client = self.client
        client.click("Edit note", window=main_window, timeout=2)
        client.click("What are you working on?", timeout=5)
        run("xdotool", "key", "ctrl+a")
        type_text(self.rng.choice(["Checkout flow", "Review", "Planning next steps", "Notes"]))
        client.click("Save note", timeout=5)

    def close_leftovers(self):
        """A sheet or panel left open by an action the screen cut short."""
        time.sleep(0.5)
        if self.client.showing(window=panel_window):
            click_at(900, 700)
        # A click that lands after the screen changed can open the settings window (a Settings button
        # of the panel or the toolbar). The user closes it again: left open it would hold its memory
        # for the rest of the run, and with no window manager it opens at the top left, over the panel
        # bar, hiding the status item from every later click on it.
        if "Quenvarel Settings" in self.client.window_titles():
            self.client.close_window("Quenvarel Settings")
        for name in ("Cancel", "Close"):  # the note sheet's, the work picker's
            if self.client.showing(name):
                try:
                    self.client.click(name, timeout=1)
                except ScenarioFailed:
                    pass


class Faults:
    """The server misbehaving now and then."""

    def __init__(self, world, rng):
        self.world, self.rng = world, rng
        self.counts = {}
        self.revoked_team_at = None

    def inject(self):
        kind = self.rng.choices(["drop", "delay", "500", "409", "timer elsewhere", "revoke team", "revoke token"],
                                weights=[4, 3, 3, 2, 2, 1, 1])[0]
        control = self.world.control
        if kind == "drop":
            control("POST", "faults", {"path_prefix": "api/", "drop": True, "count": self.rng.randint(1, 6)})
        elif kind == "delay":
            control("POST", "faults", {"path_prefix": "api/", "delay_ms": self.rng.randint(1000, 70000),
                                       "count": self.rng.randint(1, 3)})
        elif kind == "500":
            control("POST", "faults", {"path_prefix": "api/", "status": 500, "body": "<h1>down</h1>",
                                       "content_type": "text/html", "count": self.rng.randint(1, 6)})
        elif kind == "409":
            control("POST", "faults", {"method": "POST", "path_prefix": "api/macos/v1/teams/", "status": 409,
                                       "body": TIMER_CONFLICT, "count": 1})
        elif kind == "timer elsewhere":
            if self.rng.random() < 0.5:
                control("POST", "timer", {"running": False})
            else:
                control("POST", "timer", {"slug": "acme", "project_id": 1001, "task_id": 10003,
                                          "notes": "Started on the phone", "started_seconds_ago": 60})
        elif kind == "revoke team":
            if self.revoked_team_at is None:
                control("POST", "revoke-membership", {"slug": "acme"})
                self.revoked_team_at = time.monotonic()
        elif kind == "revoke token":
            token = keyring_token()
            if token:
                control("POST", "revoke-token", {"token": token})
        self.counts[kind] = self.counts.get(kind, 0) + 1
        log(f"fault: {kind}")

    def restore_team_later(self):
        # The team comes back only with the seeded account; its tokens go with it, so the user signs in again.
        if self.revoked_team_at is not None and time.monotonic() - self.revoked_team_at > 180:
            self.world.control("POST", "reset")
            self.revoked_team_at = None
            log("fault ended: the team is back (server reset; the user signs in again)")


def server_today(world):
    token = keyring_token()
    request = urllib.request.Request(f"{world.base_url}api/macos/v1/teams/acme/today",
                                     headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read())["data"]


def agree(world, client):
    """The client shows what the server holds: running or not, and which project."""
    try:
        running = server_today(world).get("running_timer")
    except OSError:  # signed out meanwhile: the token in the keyring is gone or revoked
        return False
    title = client.status_title()
    if running is None:
        return title == "Quenvarel, Stopped" and client.showing(pattern=r"^Start timer$", window=main_window)
    return (title == "Quenvarel, Running"
            and client.showing(running["project_name"], window=main_window)
            and client.showing(pattern=r"^Switch timer$", window=main_window))


def start_client_under_heaptrack(world, output):
    """The client with heaptrack's allocation hooks preloaded, as the heaptrack script starts a program,
    so that the client's own pid is the one sampled."""
    pipe = os.path.join(world.dir, "heaptrack.pipe")
    os.mkfifo(pipe)
    interpreter = subprocess.Popen(f"/usr/lib/heaptrack/libexec/heaptrack_interpret < {pipe} | zstd -q > {output}.zst",
                                   shell=True)
    os.environ.update(LD_PRELOAD="/usr/lib/heaptrack/libheaptrack_preload.so", DUMP_HEAPTRACK_OUTPUT=pipe)
    try:
        return world.start_client(), interpreter
    finally:
        del os.environ["LD_PRELOAD"], os.environ["DUMP_HEAPTRACK_OUTPUT"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--rate", type=float, default=1, help="act and misbehave this many times as often")
    parser.add_argument("--heaptrack", metavar="FILE", help="record the client's heap into FILE.zst")
    arguments = parser.parse_args()
    rng = random.Random(arguments.seed)
    if arguments.rate <= 0:
        parser.error("--rate must be more than 0")
    log(f"soak for {arguments.minutes} minutes at {arguments.rate} × the rate, seed {arguments.seed}")

    with World("soak") as world:
        world.sign_in_ahead()
        heaptrack = None
        if arguments.heaptrack:
            client, heaptrack = start_client_under_heaptrack(world, arguments.heaptrack)
        else:
            client = world.start_client()
        wait_until(lambda: client.showing("Today’s personal entries"), "the Today window", 60)
        client.move_main_window_clear_of_the_panel_bar()
        # The settings window is visited once in the warm-up: a stray click can open it at any minute,
        # and its first visit's one-time cost (the library pages and type data kept for the next one)
        # is not growth.
        client.click("Settings", window=main_window, timeout=10)
        wait_until(lambda: "Quenvarel Settings" in client.window_titles(), "the settings window", 10)
        client.close_window("Quenvarel Settings")
        user, faults = User(world, client, rng), Faults(world, rng)
        samples = []
        start = time.monotonic()
        end = start + arguments.minutes * 60
        next_sample, next_fault = start, start + rng.uniform(20, 60) / arguments.rate
        while time.monotonic() < end:
            if not client.running():
                raise ScenarioFailed(f"the client ended with status {client.process.returncode}:\n{client.output()}")
            now = time.monotonic()
            if now >= next_sample:
                values = sample(client.pid)
                values["minute"] = round((now - start) / 60, 1)
                samples.append(values)
                log(f"sample: {values}")
                next_sample += 60
            if now >= next_fault:
                faults.inject()
                next_fault = now + rng.uniform(20, 90) / arguments.rate
            faults.restore_team_later()
            user.act()
            time.sleep(rng.uniform(2, 12) / arguments.rate)

        # Quiet again: no faults, the team back if it was taken, a quick sync; the two sides must agree.
        world.control("DELETE", "faults")
        if faults.revoked_team_at is not None:
            world.control("POST", "reset")
        world.control("POST", "sync-interval", {"seconds": 5})
        deadline = time.monotonic() + 300
        while not agree(world, client):
            if time.monotonic() > deadline:
                raise ScenarioFailed("the client and the server disagree after the faults stopped")
            if client.showing("Sign in to Quenvarel", window=main_window) or client.showing("Dismiss"):
                user.act()
            elif client.showing("Retry", window=main_window):
                # A stop the server refused waits for the user's decision (Retry or Discard), and the status
                # stays pending until then: the timer it was for changed elsewhere, so the user lets it go.
                # A stop still waiting to be sent shows no Retry: it goes with the next fetch by itself.
                user.do("discard a refused stop",
                        lambda: client.click("Discard", window=main_window, timeout=2))
            time.sleep(2)
        log("the client shows the server's state")
        user.close_leftovers()  # so that runs end on the same screen
        samples.append(dict(sample(client.pid), minute=round((time.monotonic() - start) / 60, 1)))
        if heaptrack is not None:
            client.kill()
            heaptrack.wait(600)
        else:
            client.terminate()

    after_warmup = [s for s in samples if s["minute"] >= 5] or samples
    # Memory is judged once the day's caches have filled: from minute 30 where the run lasts long enough.
    settled_from = 30 if arguments.minutes >= 45 else 5
    settled = [s for s in samples if s["minute"] >= settled_from] or after_warmup
    first, last = settled[0], settled[-1]
    growth_kb = last["rss_kb"] - first["rss_kb"]
    print(json.dumps({"seed": arguments.seed, "minutes": arguments.minutes, "rate": arguments.rate,
                      "actions": user.actions, "faults": faults.counts, "samples": samples}, indent=1))
    print(f"RSS {after_warmup[0]['rss_kb']} kB at minute {after_warmup[0]['minute']}, {first['rss_kb']} kB at "
          f"minute {first['minute']} → {last['rss_kb']} kB at the end (growth from minute {first['minute']} "
          f"{growth_kb} kB; peak {max(s['rss_kb'] for s in samples)} kB); "
          f"anonymous {first['anon_kb']} kB → {last['anon_kb']} kB; "
          f"descriptors {first['fds']} → {last['fds']}; threads {first['threads']} → {last['threads']}")
    # Open connections come and go, so one sample's count says little: the last few must hold no more
    # descriptors than the first few after the warm-up did at their most.
    settled_fds = statistics.median(s["fds"] for s in after_warmup[-5:])
    busiest_early_fds = max(s["fds"] for s in after_warmup[:5])
    print(f"descriptors: median of the last five samples {settled_fds}, "
          f"most in the first five after the warm-up {busiest_early_fds}")
    ok = growth_kb <= 2 * 1024 and settled_fds <= busiest_early_fds
    print("soak passed" if ok else "soak FAILED its targets")
    return 0 if ok else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ScenarioFailed as failure:
        print(f"soak FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
