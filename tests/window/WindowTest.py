#!/usr/bin/env python3
"""The player in a window on the game's data, under an X server of the test's own.

One run on one device path (direct or threaded), start to close:
  1. after the logo, the X screen's capture of the window equals the frame the
     player presented then (its own screenshot of that frame);
  2. clicks on the title's start button and on the picker's second card reach
     the game as touches (the touch log) and the salon loads;
  3. in the salon the capture equals the presented frame again (and is no
     longer the title's);
  4. a drag of the comb from its holder across the hair reaches the game as a
     moving touch and changes the window's pixels over the hair;
  5. closing the window (WM_DELETE_WINDOW, as a window manager sends it) ends
     the player within the close limit (--close-seconds: a second, more in a
     sanitized build), with status 0 and no GL or X error.

A capture is taken with the player stopped (SIGSTOP), so the window cannot
change under it; the player writes a screenshot of every frame it presents, and
the capture must equal one of the few frames presented around the stop, within
the golden frames' tolerance. Every wait is on a condition (a frame written, a
touch logged, the process ended) with a generous bound. A missing tool or an X
server that does not start fails the test.
"""
import argparse
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

GOLDEN_TOLERANCE = 2
SCREEN = (320, 240)
# The title is up from frame 148 on (the intro movie pauses the game over
# frames 3 to 61, then 30 frames a game second).
AFTER_LOGO_FRAME = 158
# Game frames from the start tap until the picker's cards take touches, and
# from the card until the customer sits in the salon (the session's touch
# script leaves 1.5 s and 7.4 s).
PICKER_FRAMES = 60
SALON_FRAMES = 240
START_BUTTON = (160, 131)
SECOND_CARD = (124, 115)
# The comb's holder on the shelf, then across the hair and back.
COMB_HOLDER = (57, 226)
COMB_PATH = [(68, 207), (80, 188), (91, 169), (103, 150), (114, 131), (125, 112), (137, 112), (148, 112),
             (160, 112), (171, 112), (183, 112), (194, 112), (183, 112), (171, 112), (160, 112), (148, 112),
             (137, 112), (125, 112)]
# Where the hair is on the salon's screen: x, y, width, height.
HAIR_BOX = (110, 60, 100, 80)
HAIR_CHANGED_PIXELS = 40
# Bounds of the waits: far beyond what a loaded two-processor machine needs.
START_TIMEOUT = 60
FRAME_TIMEOUT = 90
TOUCH_TIMEOUT = 30

FRAME_NAME = re.compile(r"^frame-(\d+)\.png$")


class Failure(Exception):
    pass


def require_tools(names):
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        raise Failure("missing tools: %s (scripts/debian-packages.txt lists their packages)" % ", ".join(missing))


class XServer:
    """Xvfb on a free display number of its own choosing (-displayfd), open
    only to clients holding its cookie: other X servers and clients on the
    machine (other test runs) neither reach this one nor are reached."""

    def __init__(self, work):
        cookie = os.urandom(16).hex()
        server_auth = os.path.join(work, "xvfb.auth")
        self.client_auth = os.path.join(work, "client.auth")
        # The server takes every cookie of its file whatever display it names.
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", "MIT-MAGIC-COOKIE-1", cookie], check=True,
                       timeout=TOUCH_TIMEOUT)
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "wb")
        try:
            self.process = subprocess.Popen(
                # No reset when the last client leaves: a server resetting drops
                # the connection a client (the player) is just making.
                ["Xvfb", "-displayfd", str(write_end), "-auth", server_auth, "-noreset", "-screen", "0",
                 "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,), stdout=self.log, stderr=subprocess.STDOUT)
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0.0, remaining))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.stop()
                raise Failure("the X server did not start (see %s)" % self.log.name)
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", self.client_auth, "add", self.display, "MIT-MAGIC-COOKIE-1", cookie],
                       check=True, timeout=TOUCH_TIMEOUT)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Run:
    def __init__(self, args, work, server):
        self.args = args
        self.work = work
        self.env = dict(os.environ, DISPLAY=server.display, XAUTHORITY=server.client_auth,
                        HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "home", ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(work, "home", ".cache"))
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(self.env["HOME"])
        self.touch_log = os.path.join(work, "touches.txt")
        command = [args.player, "-dataFolder", args.data, "-window", "-screenSize", "%dx%d" % SCREEN,
                   "-captureFramerate", "30", "-randomSeed", "7", "-screenshot", os.path.join(work, "frame.png"),
                   "-screenshotEvery", "1", "-touchLog", self.touch_log]
        if args.device == "threaded":
            command.append("-threadedGfxDevice")
        self.output = open(os.path.join(work, "player.log"), "wb")
        self.player = subprocess.Popen(command, env=self.env, stdout=self.output, stderr=subprocess.STDOUT)
        self.window = None

    # --- Waiting on conditions.
    def wait_for(self, what, condition, timeout):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if self.player.poll() is not None:
                raise Failure("the player ended (status %d) while waiting for %s" % (self.player.returncode, what))
            if time.monotonic() > deadline:
                raise Failure("no %s within %d s" % (what, timeout))
            time.sleep(0.05)

    def last_frame(self):
        last = 0
        for entry in os.scandir(self.work):
            match = FRAME_NAME.match(entry.name)
            if match:
                last = max(last, int(match.group(1)))
        return last

    def wait_for_frame(self, frame):
        self.wait_for("frame %d" % frame, lambda: self.last_frame() >= frame, FRAME_TIMEOUT)

    def frame_path(self, frame):
        return os.path.join(self.work, "frame-%d.png" % frame)

    def touches(self):
        """(frame, phase, x, y) of every touch logged so far."""
        if not os.path.exists(self.touch_log):
            return []
        entries = []
        with open(self.touch_log) as log:
            for line in log:
                fields = line.split()
                if len(fields) == 8:
                    entries.append((int(fields[0]), int(fields[2]), float(fields[3]), float(fields[4])))
        return entries

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool"] + [str(a) for a in arguments], env=self.env, capture_output=True,
                                text=True, timeout=TOUCH_TIMEOUT)
        if result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, arguments)), result.stderr.strip()))
        return result.stdout

    # --- The window.
    def find_window(self):
        def search():
            with open(self.output.name, errors="replace") as log:
                headless = [line for line in log if line.startswith("VelmoPlayer: no window")]
            if headless:
                raise Failure("the player opened no window on %s: %s" % (self.env["DISPLAY"], headless[0].strip()))
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Velmo$"], env=self.env,
                                    capture_output=True, text=True, timeout=TOUCH_TIMEOUT)
            return result.stdout.split()
        try:
            ids = self.wait_for("window named Velmo", search, START_TIMEOUT)
        except Failure as failure:
            names = subprocess.run(["xdotool", "search", "--name", "", "getwindowname", "%@"], env=self.env,
                                   capture_output=True, text=True, timeout=TOUCH_TIMEOUT)
            raise Failure("%s on %s; its windows: %s %s" % (failure, self.env["DISPLAY"], names.stdout.split("\n"),
                                                           names.stderr.strip()))
        self.window = ids[0]
        geometry = dict(line.split("=", 1) for line in self.xdotool("getwindowgeometry", "--shell",
                                                                      self.window).split())
        self.geometry = tuple(int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        if self.geometry[2:] != SCREEN:
            raise Failure("the window is %dx%d, not the screen's %dx%d" % (self.geometry[2:] + SCREEN))

    def tap(self, what, point):
        """Press and lift at the point, each seen in the touch log before the next."""
        logged = len(self.touches())
        self.xdotool("mousemove", "--window", self.window, point[0], point[1], "mousedown", "1")
        at = self.wait_for_touch(what + "'s press", 0, point, logged)
        self.xdotool("mouseup", "1")
        self.wait_for_touch(what + "'s lift", 3, point, at)

    def wait_for_touch(self, what, phase, point, logged):
        """A touch of the phase at the point among the touches logged after the
        first `logged` ones; the count logged up to it."""
        expected = (point[0], SCREEN[1] - point[1])

        def seen():
            entries = self.touches()
            for at in range(logged, len(entries)):
                frame, logged_phase, x, y = entries[at]
                if logged_phase == phase and abs(x - expected[0]) <= 1 and abs(y - expected[1]) <= 1:
                    return at + 1
            return 0
        return self.wait_for("%s at %s in the touch log" % (what, expected), seen, TOUCH_TIMEOUT)

    # --- Captures.
    def stopped(self):
        task_folder = "/proc/%d/task" % self.player.pid
        try:
            for task in os.listdir(task_folder):
                with open(os.path.join(task_folder, task, "stat")) as stat:
                    state = stat.read().rsplit(")", 1)[1].split()[0]
                if state not in ("T", "t"):
                    return False
        except FileNotFoundError:
            return False
        return True

    def capture(self, name):
        """The window's part of the X screen, taken while the player is stopped,
        and the last frame written then."""
        os.kill(self.player.pid, signal.SIGSTOP)
        try:
            self.wait_for("stopped player", self.stopped, TOUCH_TIMEOUT)
            last = self.last_frame()
            dump = os.path.join(self.work, name + ".xwd")
            subprocess.run(["xwd", "-root", "-silent", "-out", dump], env=self.env, check=True, timeout=TOUCH_TIMEOUT)
        finally:
            os.kill(self.player.pid, signal.SIGCONT)
        x, y, width, height = self.geometry
        picture = os.path.join(self.work, name + ".ppm")
        with open(picture, "wb") as out:
            converted = subprocess.run("xwdtopnm '%s' | pnmcut -left %d -top %d -width %d -height %d | pamdepth 255"
                                       % (dump, x, y, width, height), shell=True, stdout=out,
                                       stderr=subprocess.PIPE, timeout=TOUCH_TIMEOUT)
        if converted.returncode != 0:
            raise Failure("cannot convert the capture %s: %s" % (dump, converted.stderr.decode().strip()))
        png = os.path.join(self.work, name + ".png")
        with open(png, "wb") as out:
            subprocess.run(["pnmtopng", picture], stdout=out, stderr=subprocess.DEVNULL, check=True,
                           timeout=TOUCH_TIMEOUT)
        return {"name": name, "png": png, "ppm": picture, "last": last}

    def check_presented(self, capture):
        """The capture equals one of the frames presented around the stop."""
        last = capture["last"]
        candidates = range(max(1, last - 2), last + 4)
        # A frame's file is whole once the next one is begun.
        self.wait_for_frame(candidates[-1] + 1)
        reports = []
        for frame in candidates:
            result = subprocess.run([self.args.compare, self.frame_path(frame), capture["png"],
                                     os.path.join(self.work, "%s-%d-difference.png" % (capture["name"], frame)),
                                     str(GOLDEN_TOLERANCE)], capture_output=True, text=True, timeout=TOUCH_TIMEOUT)
            if result.returncode == 0:
                print("%s: the window shows frame %d (written last: %d)" % (capture["name"], frame, last))
                return frame
            reports.append("frame %d: %s" % (frame, result.stdout.strip()))
        raise Failure("the window (%s) is none of the frames presented around the capture:\n  %s"
                      % (capture["png"], "\n  ".join(reports)))

    def close(self):
        started = time.monotonic()
        result = subprocess.run([self.args.close, self.window], env=self.env, capture_output=True, text=True,
                                timeout=TOUCH_TIMEOUT)
        if result.returncode != 0:
            raise Failure("cannot close the window: %s" % result.stderr.strip())
        try:
            status = self.player.wait(FRAME_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the player did not end within %d s of the window's close" % FRAME_TIMEOUT)
        return status, time.monotonic() - started

    def stop(self):
        if self.player.poll() is None:
            os.kill(self.player.pid, signal.SIGCONT)
            self.player.kill()
            self.player.wait()
        self.output.close()


def read_ppm(path):
    with open(path, "rb") as picture:
        data = picture.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("%s is no 8-bit PPM" % path)
    return int(fields[1]), int(fields[2]), data[at + 1:]


def changed_pixels(first, second, box):
    width, _, a = read_ppm(first)
    _, _, b = read_ppm(second)
    x0, y0, box_width, box_height = box
    changed = 0
    for y in range(y0, y0 + box_height):
        for x in range(x0, x0 + box_width):
            at = (y * width + x) * 3
            if max(abs(a[at + c] - b[at + c]) for c in range(3)) > GOLDEN_TOLERANCE:
                changed += 1
    return changed


def play(run):
    run.find_window()

    # 1. After the logo: the title, as presented.
    run.wait_for_frame(AFTER_LOGO_FRAME)
    title = run.capture("title")
    run.check_presented(title)

    # 2. The start button, then the second card once the picker is in.
    run.tap("start button", START_BUTTON)
    run.wait_for_frame(run.last_frame() + PICKER_FRAMES)
    run.tap("second card", SECOND_CARD)

    # 3. The salon, as presented.
    run.wait_for_frame(run.last_frame() + SALON_FRAMES)
    salon = run.capture("salon")
    run.check_presented(salon)
    if changed_pixels(title["ppm"], salon["ppm"], (0, 0) + SCREEN) < SCREEN[0] * SCREEN[1] // 4:
        raise Failure("the window in the salon (%s) still shows about the title (%s)" % (salon["png"], title["png"]))

    # 4. The comb's drag across the hair: each step in the touch log before
    # the next, so no frame merges two.
    logged = len(run.touches())
    run.xdotool("mousemove", "--window", run.window, COMB_HOLDER[0], COMB_HOLDER[1], "mousedown", "1")
    at = run.wait_for_touch("comb drag's press", 0, COMB_HOLDER, logged)
    for point in COMB_PATH:
        run.xdotool("mousemove", "--window", run.window, point[0], point[1])
        # Back over a point already passed: the move is the one after the last.
        at = run.wait_for_touch("comb drag's move", 1, point, at)
    run.xdotool("mouseup", "1")
    at = run.wait_for_touch("comb drag's lift", 3, COMB_PATH[-1], at)
    moves = [e for e in run.touches()[logged:at] if e[1] == 1]
    xs = [e[2] for e in moves]
    # Both sides of the face.
    if min(xs) > HAIR_BOX[0] + 30 or max(xs) < HAIR_BOX[0] + HAIR_BOX[2] - 30:
        raise Failure("the drag's moves did not cross the hair: x from %.0f to %.0f" % (min(xs), max(xs)))
    run.wait_for_frame(run.last_frame() + 10)
    combed = run.capture("combed")
    run.check_presented(combed)
    changed = changed_pixels(salon["ppm"], combed["ppm"], HAIR_BOX)
    print("the drag changed %d pixels of the window over the hair" % changed)
    if changed < HAIR_CHANGED_PIXELS:
        raise Failure("the window's pixels over the hair changed in %d pixels only (%s, %s)"
                      % (changed, salon["png"], combed["png"]))

    # 5. Closing the window.
    status, seconds = run.close()
    print("the player ended %.2f s after the window's close, status %d" % (seconds, status))
    if status != 0:
        raise Failure("the player ended with status %d after the window's close" % status)
    if seconds > run.args.close_seconds:
        raise Failure("the player took %.2f s to end after the window's close (limit %.1f s)"
                      % (seconds, run.args.close_seconds))


def check_log(path):
    with open(path, errors="replace") as log:
        text = log.read()
    errors = [line for line in text.splitlines() if re.search(r"OpenGLES error|GL error|X Error|BadAccess", line)]
    if errors:
        raise Failure("the player logged:\n  " + "\n  ".join(errors))
    for wanted in ("Customer chosen: ", 'camera "Salon Camera"'):
        if wanted not in text:
            raise Failure("the player's log (%s) has no %r" % (path, wanted))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--player", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--compare", required=True, help="the golden-frame comparison tool")
    parser.add_argument("--close", required=True, help="the window-close tool")
    parser.add_argument("--work", required=True)
    parser.add_argument("--device", choices=("direct", "threaded"), required=True)
    parser.add_argument("--close-seconds", type=float, required=True,
                        help="how long the player may take to end after the window's close")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    server = run = None
    try:
        require_tools(["Xvfb", "xauth", "xdotool", "xwd", "xwdtopnm", "pnmcut", "pamdepth", "pnmtopng"])
        server = XServer(args.work)
        run = Run(args, args.work, server)
        play(run)
        run.stop()
        check_log(os.path.join(args.work, "player.log"))
    except Failure as failure:
        print("FAILED (%s device): %s" % (args.device, failure))
        if server is not None:
            print("X server %s: %s" % (server.display, "running" if server.process.poll() is None
                                        else "ended with status %d" % server.process.returncode))
        if run is not None:
            print("player log: %s" % os.path.join(args.work, "player.log"))
        return 1
    finally:
        if run is not None:
            run.stop()
        if server is not None:
            server.stop()
    print("passed (%s device)" % args.device)
    return 0


if __name__ == "__main__":
    sys.exit(main())
