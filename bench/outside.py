#!/usr/bin/env python3
"""The window measured as a user waits for it: the real program spawned under
an X server of its own, the clock started before exec and stopped at the log
line of the first frame that shows the result.

What one round measures (all on one knowledge base, usually the 100k-document
one that bench/browse_bench builds):
  start    exec to the frame that shows the list, with its phases read from the
           log: process start (exec to the first log line), window and fonts
           (to the settings), settings and identity (to opening the knowledge
           base), open, list (reading and counting the documents, filling the
           list) and the first frame
  search   the first search with many hits in the fresh window: the key that
           runs it to the frame that shows the hits; then nine more searches
  memory   VmHWM and VmRSS after start and after the ten searches; after
           start also VmRSS split into the program's own memory (RssAnon)
           and mapped file pages (RssFile)
  idle     CPU share over a few seconds with the list focused (nothing
           changes on screen: the frame loop alone) and over IDLE_SECONDS
           with the search field focused (its caret blinks: a share of a
           few per cent needs a long span, for the clock ticks are 10 ms)

Usage: bench/outside.py [--rounds N] TAVRI KB [TAVRI KB ...]
  Several programs are measured round by round in turn, so a change of the
  shared machine's load falls on each alike; prints medians per program.
The knowledge base is used in place but only read (the searches change
nothing); the settings file and the identity are copied to a scratch folder.
"""
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \w+: (.*)$")
# A word of the benchmark's syllables that nearly every document holds, and
# the further words of the repeated searches.
MANY_HITS = "dach"
MORE_WORDS = ["anbot", "ma", "fenster", "bau", "kor", "lerle", "an", "stel", "rech"]
IDLE_SECONDS = 30.0


def wall(stamp):
    return datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f").timestamp()


class Run:
    """One spawned window and its log."""

    def __init__(self, tavri, kb, scratch, env):
        self.log_path = os.path.join(scratch, "log.txt")
        for name in (self.log_path,):
            if os.path.exists(name):
                os.remove(name)
        settings = os.path.join(scratch, "tavri.ini")
        with open(settings, "w") as f:
            f.write("[KnowledgeBase]\nFolder=" + os.path.dirname(os.path.abspath(kb)) + "\n")
        ident = kb + ".id"
        self.env = env
        self.start = time.time()
        self.proc = subprocess.Popen([tavri, "--settings", settings, "--id", ident, "--log", self.log_path, kb],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.read = 0

    def lines(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        out = []
        for raw in text.splitlines():
            m = LINE.match(raw)
            if m:
                out.append((wall(m.group(1)), m.group(2)))
        return out

    def wait_for(self, prefix, after=0, timeout=120.0):
        """The (time, text) of the first line at or after index `after` that
        starts with prefix, and its index."""
        end = time.time() + timeout
        while time.time() < end:
            got = self.lines()
            for i in range(after, len(got)):
                if got[i][1].startswith(prefix):
                    return got[i], i
            if self.proc.poll() is not None:
                raise RuntimeError(f"tavri ended ({self.proc.returncode}) before '{prefix}'")
            time.sleep(0.005)
        raise RuntimeError(f"no '{prefix}' within {timeout} s")

    def status(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) / 1024.0
        return None

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def keys(self, *keys):
        wid = subprocess.run(["xdotool", "search", "--sync", "--name", "Tavri"], env=self.env, text=True,
                             capture_output=True, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=self.env, check=True)
        subprocess.run(["xdotool", "key", "--delay", "20"] + list(keys), env=self.env, check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.env, check=True)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def one_round(tavri, kb, env):
    scratch = tempfile.mkdtemp(prefix="tavri-outside-")
    r = Run(tavri, kb, scratch, env)
    out = {}
    try:
        first, _ = r.wait_for("Tavri ")
        settings, _ = r.wait_for("Einstellungen:")
        opened, _ = r.wait_for("Datenbank geöffnet")
        counted, _ = r.wait_for("Anzahl:")
        shown, at = r.wait_for("Liste gezeigt")
        # CPU time says what wall time on a loaded machine cannot: the work
        # itself (read as soon as the line is seen, so a little late).
        out["start_cpu_ms"] = r.cpu_seconds() * 1000
        frame = float(re.search(r"Bild (\d+) ms", shown[1]).group(1)) / 1000.0
        out["start_ms"] = (shown[0] - r.start) * 1000
        out["phase_process_ms"] = (first[0] - r.start) * 1000
        out["phase_window_ms"] = (settings[0] - first[0]) * 1000
        # Settings and identity end where the open begins; the open's own
        # line comes at its end, so the two are told apart by the open's
        # duration, which the line before it bounds.
        out["phase_settings_open_ms"] = (opened[0] - settings[0]) * 1000
        out["phase_documents_ms"] = (counted[0] - opened[0]) * 1000
        out["phase_list_ms"] = (shown[0] - frame - counted[0]) * 1000
        out["phase_first_frame_ms"] = frame * 1000
        time.sleep(1.0)
        out["rss_start_mb"] = r.status("VmRSS")
        out["hwm_start_mb"] = r.status("VmHWM")
        # What the program holds itself, and the mapped pages of files (its
        # libraries: under Xvfb the software renderer's LLVM is most of it).
        out["anon_start_mb"] = r.status("RssAnon")
        out["file_start_mb"] = r.status("RssFile")
        c0, t0 = r.cpu_seconds(), time.time()
        time.sleep(5.0)
        out["idle_list_pct"] = (r.cpu_seconds() - c0) / (time.time() - t0) * 100

        # The search field, focused; the idle share while its caret blinks.
        r.keys("ctrl+f")
        r.wait_for("Suche geöffnet", at)
        time.sleep(1.0)
        c0, t0 = r.cpu_seconds(), time.time()
        time.sleep(IDLE_SECONDS)
        out["idle_search_focused_pct"] = (r.cpu_seconds() - c0) / (time.time() - t0) * 100

        searches = []
        for n, word in enumerate([MANY_HITS] + MORE_WORDS):
            r.type(word)
            time.sleep(0.3)
            count = len(r.lines())
            t, cpu = time.time(), r.cpu_seconds()
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            _, done = r.wait_for("Suche:", count)
            shown, _ = r.wait_for("Liste gezeigt", done)
            searches.append((shown[0] - t) * 1000)
            if n == 0:
                out["first_search_ms"] = searches[0]
                out["first_search_cpu_ms"] = (r.cpu_seconds() - cpu) * 1000
                out["first_search_hits"] = int(re.search(r"(\d+) Treffer", " ".join(
                    l[1] for l in r.lines()[count:] if "Treffer" in l[1])).group(1))
                # Read once the frame's work has settled, as after the ten.
                time.sleep(0.5)
                out["rss_first_search_mb"] = r.status("VmRSS")
            r.keys("ctrl+a", "BackSpace")
        out["later_search_median_ms"] = statistics.median(searches[1:])
        time.sleep(0.5)
        out["rss_ten_searches_mb"] = r.status("VmRSS")
        out["hwm_ten_searches_mb"] = r.status("VmHWM")
    finally:
        r.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return out


def with_display(fn):
    """Runs fn(env) with an X server of its own."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        display = xvfb.stdout.readline().strip()
        env = dict(os.environ, DISPLAY=":" + display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XAUTHORITY", None)
        return fn(env)
    finally:
        xvfb.terminate()
        xvfb.wait()


def measure(programs, rounds):
    """programs: [(label, tavri, kb)]; returns {label: {key: [values]}}."""
    results = {label: {} for label, _, _ in programs}

    def all_rounds(env):
        for n in range(rounds):
            for label, tavri, kb in programs:
                got = one_round(tavri, kb, env)
                print(f"round {n + 1} {label}: start {got['start_ms']:.0f} ms, first search "
                      f"{got['first_search_ms']:.0f} ms, rss {got['rss_start_mb']:.0f}/"
                      f"{got['rss_ten_searches_mb']:.0f} MB, idle {got['idle_search_focused_pct']:.1f} %",
                      file=sys.stderr, flush=True)
                for key, value in got.items():
                    results[label].setdefault(key, []).append(value)

    with_display(all_rounds)
    return results


def main():
    args = sys.argv[1:]
    rounds = 3
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    programs = [(f"{i // 2}:{args[i]}", os.path.abspath(args[i]), os.path.abspath(args[i + 1]))
                for i in range(0, len(args), 2)]
    results = measure(programs, rounds)
    keys = list(next(iter(results.values())).keys())
    print("what".ljust(28) + "".join(label[:40].rjust(42) for label, _, _ in programs))
    for key in keys:
        print(key.ljust(28) + "".join(
            (f"{statistics.median(results[label][key]):.1f} "
             f"({min(results[label][key]):.0f}-{max(results[label][key]):.0f})").rjust(42)
            for label, _, _ in programs))
    print(f"load {os.getloadavg()[0]:.1f} / {os.getloadavg()[1]:.1f}")


if __name__ == "__main__":
    main()
