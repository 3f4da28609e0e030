#!/usr/bin/env python3
"""Tolvane against Debian's Chromium and Firefox ESR with uBlock Origin, on one private X server
and one fake of the four sites.

Run through bench/run, which installs and builds what this needs. Prints a Markdown table on
standard output; progress goes to standard error.
"""

import argparse
import json
import os
import platform
import random
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

import fakesites
import firefox
import procs
from drivers import DRIVERS
from drivers.base import SITE_ORDER, Failure, log, search_addresses
from pages import ads, heavy

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
TESTCA = ROOT / "tests" / "testca.sh"
QUERY = "brass lamp"
KINDS = tuple(DRIVERS)
NAMES = {"tolvane": "Tolvane", "chromium": "Chromium", "firefox": "Firefox+uBO"}

FIGURES = [  # key, label ({later}, {searches} filled in), format, goal on light pages, on heavy ones
    ("start", "start (s)", "{:.3f}", "≤ 0.5", ""),
    ("cold", "cold start (s)", "{:.3f}", "≤ 0.6", ""),
    ("shown", "search: the shown pane's results (s)", "{:.3f}", "", "≤ 0.7"),
    ("search", "search: all four loaded (s)", "{:.3f}", "≤ 0.6", "≤ 0.9"),
    ("repeat", "the same search again, all four (s)", "{:.3f}", "", ""),
    ("further", "further searches, all four, median (s)", "{:.3f}", "", ""),
    ("pss", "memory after the loads, Pss total (MiB)", "{:.1f}", "≤ 0.5", "≤ 0.5"),
    ("pss_later", "memory {later:g} s after the loads (MiB)", "{:.1f}", "", ""),
    ("pss_s10", "memory after 10 further searches (MiB)", "{:.1f}", "", ""),
    ("pss_sN", "memory after {searches} further searches (MiB)", "{:.1f}", "", "≤ 0.55"),
    ("procs", "processes", "{:g}", "", ""),
    ("idle", "idle CPU 3–13 s (% of one core)", "{:.2f}", "≤ 0.5 and < 1 %", "≤ 0.7"),
    ("idle_later", "idle CPU {later:g}–{later10:g} s (% of one core)", "{:.2f}", "", "≤ 0.6"),
]


def further_queries(n):
    """Other queries for the searches after the first: two words each, the same every run."""
    rnd = random.Random("further")
    out = []
    while len(out) < n:
        q = " ".join(rnd.sample(heavy.WORDS, 2))
        if q != QUERY and q not in out:
            out.append(q)
    return out


def parse_env(text, option):
    """'VAR=value ...' (shell words) as a dict."""
    env = {}
    for item in shlex.split(text or ""):
        name, eq, value = item.partition("=")
        if not eq or not name:
            raise SystemExit(f"{option}: '{item}' is not VAR=value")
        if name == "QTWEBENGINE_REMOTE_DEBUGGING":
            raise SystemExit(f"{option}: the bench sets QTWEBENGINE_REMOTE_DEBUGGING itself")
        env[name] = value
    return env


def dir_size(path, skip=()):
    files, size = 0, 0
    for dirpath, dirs, names in os.walk(path):
        dirs[:] = [d for d in dirs if d not in skip]
        for n in names:
            try:
                size += os.lstat(os.path.join(dirpath, n)).st_size
                files += 1
            except OSError:
                pass
    return files, size


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = Path(tempfile.mkdtemp(prefix="tolvane-bench-"))
        self.logs, self.killed, self.helpers = [], 0, set()
        self.tolvane = Path(args.tolvane).resolve()
        self.chromium = args.chromium
        self.firefox = args.firefox
        self.tolvane_env = parse_env(args.tolvane_env, "--tolvane-env")
        self.addresses = search_addresses(QUERY)
        self.tls, self.ca = self.make_authority()
        self.taskset = ["taskset", "-c", args.taskset] if args.taskset else []
        self.kinds = [k for k in KINDS if args.only in ("", k)]
        # The runs, in launch order, in groups of (name, driver, Tolvane's extra environment,
        # None for --tolvane-env alone).
        # Each variant is Tolvane again, in Tolvane's group, with --tolvane-env and the
        # variant's own on top.
        self.groups = [[(kind, DRIVERS[kind], None)] for kind in self.kinds]
        if "tolvane" in self.kinds:
            tolvane = self.groups[self.kinds.index("tolvane")]
            for v in args.variant:
                label, colon, env = v.partition(":")
                if not colon or not label.replace("-", "").isalnum():
                    raise SystemExit(f"--variant: '{v}' is not NAME:'VAR=value ...'")
                tolvane.append((f"tolvane-{label}", DRIVERS["tolvane"],
                                {**self.tolvane_env, **parse_env(env, "--variant")}))
        self.names = [name for group in self.groups for name, _, _ in group]
        self.shown, self.viewport = "ebay", None  # Tolvane's shown pane and its page's size
        self.sites = fakesites.FakeSites((ROOT / "resources" / "start.html").read_text(), self.tls,
                                         self.work / "requests.log" if args.keep else None,
                                         pages=args.pages)
        self.xvfb, self.display = self.start_xvfb()
        self.helpers = {self.xvfb.pid}
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700)
        drop = ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CHROMIUM_FLAGS", "CHROME_WRAPPER")
        self.base_env = {k: v for k, v in os.environ.items()
                         if k not in drop and not k.startswith(("QT_", "QTWEBENGINE_", "XDG_"))
                         and k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
        self.base_env.update(DISPLAY=self.display, XDG_RUNTIME_DIR=str(runtime))
        self.versions, self.notes, self.current = {}, {}, None

    def make_authority(self):
        """A certificate authority for this run (tests/testca.sh) and the fake's certificate
        under it, for every host the fake serves (the four sites, the heavy pages' file and
        picture hosts, and the ad pages' third-party hosts)."""
        ca, leaf = self.work / "ca", self.work / "sites"
        subprocess.run(["bash", str(TESTCA), "init", str(ca)], check=True, capture_output=True, timeout=60)
        hosts = (list(fakesites.SITES) + (list(heavy.CDN_HOSTS) if self.args.pages != "light" else [])
                 + (list(ads.HOSTS) if self.args.pages == "ads" else []))
        subprocess.run(["bash", str(TESTCA), "leaf", str(ca), str(leaf), "good", *hosts], check=True,
                       capture_output=True, timeout=60)
        return (f"{leaf}.pem", f"{leaf}.key"), ca

    def start_xvfb(self):
        r, w = os.pipe()
        out = open(self.work / "xvfb.log", "wb")
        # -displayfd: Xvfb picks a free display and tells us which, with no race. -noreset: a
        # program started as the last one's connections close is not refused by a server reset.
        p = subprocess.Popen(self.taskset + ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                             pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        os.close(w)
        out.close()
        data, deadline = b"", time.monotonic() + 15
        while not data.endswith(b"\n"):
            ready, _, _ = select.select([r], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(r, 64) if ready else b""
            if not chunk:
                os.close(r)
                p.kill()
                p.wait()
                raise Failure("Xvfb did not start: " + (self.work / "xvfb.log").read_text()[-500:])
            data += chunk
        os.close(r)
        return p, ":" + data.decode().strip()

    def xdotool(self, *args, check=True):
        env = dict(self.base_env)
        p = subprocess.run(["xdotool", *args], env=env, capture_output=True, timeout=15)
        if check and p.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {p.stderr.decode().strip()}")
        return p.stdout.decode()

    def one(self, name, driver, env, home, full):
        """One launch: start time, and with `full` the search, memory and idle figures too."""
        program = driver(self, home, name, env)
        self.current = program
        try:
            figures = {"start": program.start()}
            figures.update(program.start_figures())
            self.notes.update(program.check())
            if "version" not in self.versions.get(program.kind, {}):
                self.versions[program.kind] = program.version()
            if full:
                figures.update(self.session(program))
            program.finish()
            return figures
        except BaseException:
            if program.popen is not None and program.alive() is not True:
                log(f"  {program.kind} ended with code {program.popen.returncode}")
            raise
        finally:
            program.close()
            self.current = None

    def session(self, program):
        """After the start: the search, memory and idle after it and later, the same search
        again, then further searches with other queries."""
        a = self.args
        f = {}
        if self.viewport and a.viewport == "same":
            fitted = program.fit_viewport(self.viewport)
            if fitted is not None:
                self.notes[f"viewport-{program.name}"] = fitted
        first_paths = len(self.sites.page_requests)
        name = program.name
        third0, cdn0 = self.sites.third_count(name), self.sites.cdn_count(name)
        t0, got = program.search(QUERY, first=True)
        program.after_first_search(t0, self.sites.page_requests[first_paths:])
        loaded = max(got.values())
        f["shown"], f["search"] = got[self.shown] - t0, loaded - t0
        self.wait_until(loaded + a.settle)
        f["pss"], f["procs"] = program.memory("after the loads")
        f["pss_plain"] = program.plain_pss
        if self.sites.heavy is not None:
            # The requests of one search of the four pages to the sites' file and picture hosts,
            # and to the ad and tracker hosts, to the memory reading.
            f["cdn_search"] = self.sites.cdn_count(name) - cdn0
        if self.sites.ads is not None:
            f["third_search"] = self.sites.third_count(name) - third0
        self.notes.update(program.check())
        f["idle"] = program.idle_percent(a.idle)
        if f"probe-{name}" not in self.notes:
            self.notes[f"probe-{name}"] = program.probe()
        if a.later > 0:
            self.wait_until(loaded + a.later)
            f["pss_later"] = program.memory(f"{a.later:g} s after the loads")[0]
            f["idle_later"] = program.idle_percent(a.idle)
        spent = program.cpu_from_now()
        t0, got = program.search(QUERY, first=False)
        f["repeat"] = max(got.values()) - t0
        spent("the same search again")
        times = []
        for k, query in enumerate(further_queries(a.searches), 1):
            spent = program.cpu_from_now()
            t0, got = program.search(query, first=False)
            times.append(max(got.values()) - t0)
            if k == 1:
                spent("a further search")
            if k in (10, a.searches):
                time.sleep(a.settle)
                mib = program.memory(f"after {k} further searches")[0]
                if k == 10:
                    f["pss_s10"] = mib
                if k == a.searches:
                    f["pss_sN"] = mib
        if times:
            f["further"] = statistics.median(times)
        program.after_searches()
        return f

    @staticmethod
    def wait_until(when):
        time.sleep(max(0.0, when - time.monotonic()))

    def check_addresses(self, requests):
        want = self.addresses
        asked = {}
        for host, path, _, tls in requests:
            site = fakesites.SITES.get(host)
            if site and site not in asked:
                asked[site] = ("https://" if tls else "http://") + host + path
        bad = [s for s in SITE_ORDER if asked.get(s) != want[s]]
        if bad:
            return ("the bench's copy of the search addresses differs from Tolvane's for "
                    + ", ".join(f"{s} (Tolvane asked for {asked.get(s)})" for s in bad))
        return ""

    def run(self):
        rounds = self.args.rounds
        results = {k: {} for k in KINDS + tuple(self.names)}
        if not self.args.no_warmup:
            # One untimed launch each, so the first round does not pay for reading the
            # programs from disk.
            for kind in self.kinds:
                log(f"warm-up: {kind}")
                home = Path(tempfile.mkdtemp(dir=self.work, prefix=f"warmup-{kind}-"))
                self.one(kind, DRIVERS[kind], None, home, full=False)
                shutil.rmtree(home, ignore_errors=True)
        for r in range(1, rounds + 1):
            homes = {}
            # Alternate the programs launch by launch: T cold, C cold, F cold, T warm, C warm, F warm
            # (each Tolvane variant right after Tolvane). The runs of a group take turns in going
            # first, so no Tolvane run is always the first to ask the fake for a query's pages.
            runs = []
            for group in self.groups:
                k = (r - 1) % len(group)
                runs += group[k:] + group[:k]
            for name, driver, env in runs:
                homes[name] = Path(tempfile.mkdtemp(dir=self.work, prefix=f"{name}-{r}-"))
                f = self.one(name, driver, env, homes[name], full=False)
                results[name].setdefault("cold", []).append(f["start"])
                log(f"round {r}/{rounds} {name:8} cold start {f['start']:.3f} s")
                if r == 1:
                    self.notes[f"filled-{name}"] = dir_size(homes[name], skip=(".pki",))
            for name, driver, env in runs:
                f = self.one(name, driver, env, homes[name], full=True)
                for k, v in f.items():
                    results[name].setdefault(k, []).append(v)
                log(f"round {r}/{rounds} {name:8} start {f['start']:.3f} s, search {f['shown']:.3f} / "
                    f"{f['search']:.3f} s, Pss {f['pss']:.1f} MiB in {f['procs']} processes, idle "
                    f"{f['idle']:.2f} %, later {f.get('pss_later', 0):.1f} MiB / {f.get('idle_later', 0):.2f} %, "
                    f"repeat {f['repeat']:.3f} s, after searches {f.get('pss_s10', 0):.1f} / "
                    f"{f.get('pss_sN', 0):.1f} MiB")
            for home in homes.values():
                shutil.rmtree(home, ignore_errors=True)
        return results

    def close(self):
        if getattr(self, "current", None) is not None:
            try:
                self.current.close()
            except Exception as e:
                log(f"closing {self.current.kind}: {e}")
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()
        self.helpers = set()
        procs.end_tree(set(), None, grace=5)
        self.sites.close()
        left = procs.ours()
        if self.args.keep:
            log(f"work folder kept: {self.work}")
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        if left:
            raise Failure(f"processes left behind: {sorted(left)}")


def machine_line():
    model = "?"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
        mem = next(int(l.split()[1]) for l in open("/proc/meminfo") if l.startswith("MemTotal"))
    except (OSError, StopIteration):
        mem = 0
    try:
        debian = open("/etc/debian_version").read().strip()
    except OSError:
        debian = "?"
    load = " ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"{os.cpu_count()} cores ({model}), {mem / 1024 / 1024:.1f} GiB memory, Debian {debian}, "
            f"Linux {platform.release()}, load average at start {load}")


def table(results, args, variants=()):
    """Min, median and max of each program (and Tolvane variant), then Tolvane's median over
    each other program's (the goals are Tolvane ÷ Chromium's), then each variant's over
    Tolvane's."""
    others = ("chromium", "firefox")
    columns = ["tolvane", *variants, *others]
    lines = ["| figure | " + " | ".join(f"{NAMES.get(k, k)} min | median | max" for k in columns) + " | "
             + " | ".join(f"Tolvane ÷ {NAMES[k]}" for k in others)
             + "".join(f" | {v} ÷ Tolvane" for v in variants) + " | goal |",
             "|---|" + "---:|" * (3 * len(columns) + len(others) + len(variants)) + "---|"]
    for key, label, fmt, light_goal, heavy_goal in FIGURES:
        label = label.format(later=args.later, later10=args.later + args.idle, searches=args.searches)
        if key == "pss_sN" and args.searches == 10:
            continue  # the same reading as the row after 10
        goal = {"light": light_goal, "heavy": heavy_goal}.get(args.pages, "")
        series = {k: results[k].get(key, []) for k in columns}
        if not any(series.values()):
            continue
        cells = []
        for k in columns:
            xs = series[k]
            cells += [fmt.format(x) for x in (min(xs), statistics.median(xs), max(xs))] if xs else ["—"] * 3
        a = series["tolvane"]
        for k in others:
            b = series[k]
            mb = statistics.median(b) if b else 0
            cells.append(f"{statistics.median(a) / mb:.2f}" if a and mb else "—")
        ma = statistics.median(a) if a else 0
        for v in variants:
            b = series[v]
            cells.append(f"{statistics.median(b) / ma:.2f}" if b and ma else "—")
        lines.append(f"| {label} | " + " | ".join(cells) + f" | {goal} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Tolvane against Debian's Chromium and Firefox ESR with uBlock Origin.")
    parser.add_argument("--rounds", type=int, default=5, help="launches of each program and kind (default 5)")
    parser.add_argument("--tolvane-env", default="", metavar="'VAR=value ...'",
                        help="extra environment for Tolvane; QTWEBENGINE_CHROMIUM_FLAGS is added to the proxy switch")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME:'VAR=value ...'",
                        help="also run Tolvane with this extra environment (on top of --tolvane-env), right "
                             "after Tolvane launch by launch, as column tolvane-NAME with its ratio to Tolvane "
                             "(e.g. 'nogate:TOLVANE_PROXY_GATE=off'); may be given more than once")
    parser.add_argument("--tolvane", default=str(ROOT / "build-bench" / "bin" / "tolvane"))
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--firefox", default=firefox.FIREFOX)
    parser.add_argument("--chromium-args", default="", metavar="'--switch ...'",
                        help="extra switches for Chromium, for experiments")
    parser.add_argument("--firefox-prefs", default="", metavar="'name=value ...'",
                        help="extra prefs for Firefox's profile, for experiments (values as JSON: "
                             "false, 0; anything else a string)")
    parser.add_argument("--pages", choices=("light", "heavy", "ads"), default="light",
                        help="light: one small page a site; heavy: real bundles, fonts, 90-100 pictures, timers; "
                             "ads: the heavy pages with the ads and trackers of 24 third-party hosts")
    parser.add_argument("--taskset", metavar="CPUS", default="",
                        help="run the X server and both programs on these CPUs only (taskset -c list, e.g. 0-1)")
    parser.add_argument("--searches", type=int, default=50, help="further searches after the first (default 50)")
    parser.add_argument("--later", type=float, default=60.0,
                        help="seconds after the loads for the later memory and idle figures (default 60; 0 skips)")
    parser.add_argument("--viewport", choices=("same", "default"), default="same",
                        help="same: Chromium's window sized so its page gets Tolvane's pane's size; default: its own")
    parser.add_argument("--only", choices=KINDS, default="",
                        help="run one program only, to compare levers of one against another run's figures "
                             "(Chromium alone keeps its default window: the size comes from Tolvane's pane)")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds after the four loads before memory")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of the idle CPU window")
    parser.add_argument("--check-isolation", action="store_true",
                        help="at the end of the first full Tolvane run, kill one renderer and count the pages it takes down")
    parser.add_argument("--no-warmup", action="store_true", help="skip the untimed first launch of each program")
    parser.add_argument("--verbose", action="store_true", help="log each process's Pss")
    parser.add_argument("--collect", action="store_true",
                        help="with --verbose: also each page's documents after a full garbage collection "
                        "(the later memory readings then follow one)")
    parser.add_argument("--memory-dump", action="store_true",
                        help="with --verbose: also what each process's memory is made of, by the engine's "
                        "own accounts (Tolvane and Chromium)")
    parser.add_argument("--json", metavar="FILE", help="also write every figure to FILE")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs, profiles)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be 1 or more")
    if args.searches < 0:
        parser.error("--searches must be 0 or more")
    if args.pages in ("heavy", "ads") and heavy.missing_files():
        parser.error("the heavy pages need files that are not installed: "
                     + ", ".join(heavy.missing_files())
                     + " (bash bench/run installs " + " ".join(heavy.PACKAGES) + ")")
    if not Path(args.tolvane).is_file():
        parser.error(f"no Tolvane at {args.tolvane}: build it first (bash bench/run does)")

    procs.become_subreaper()

    def stop(signum, frame):
        raise KeyboardInterrupt(f"signal {signum}")

    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)

    command = " ".join(["bash bench/run"] + ([shlex.join(sys.argv[1:])] if sys.argv[1:] else []))
    machine = machine_line()
    bench = None
    code = 0
    try:
        bench = Bench(args)
        results = bench.run()
    except (Failure, TimeoutError, OSError, RuntimeError, KeyboardInterrupt, subprocess.SubprocessError) as e:
        log(f"bench failed: {type(e).__name__}: {e}")
        if args.verbose:
            log("".join(traceback.format_exception(e)))
        if bench is not None and bench.logs:
            last = bench.logs[-1]
            try:
                log(f"--- end of {last.name} ---\n" + last.read_text(errors="replace")[-3000:])
            except OSError:
                pass
        code = 1
    finally:
        if bench is not None:
            try:
                bench.close()
            except Failure as e:
                log(f"bench failed: {e}")
                code = 1
    if code:
        return code

    pinned = f", pinned to CPUs {args.taskset}" if args.taskset else ", all cores"
    print(f"### Tolvane vs Chromium vs Firefox+uBO, {args.pages} pages{pinned}, {args.rounds} round{'s' if args.rounds > 1 else ''}\n")
    variants = [n for n in bench.names if n not in KINDS]
    print(table(results, args, variants))
    print()
    print(f"- machine: {machine}")
    print(f"- command: `{command}`")
    tv, cv = bench.versions.get("tolvane", {}), bench.versions.get("chromium", {})
    # DevTools names the engine's own string; the program sends its pages another.
    sent = dict(bench.notes.get("probe-tolvane") or {}).get("userAgent", "?")
    print(f"- Tolvane: {bench.tolvane} (engine: {tv.get('ua', '?')}; sites see: {sent}); extra env: "
          + (f"`{args.tolvane_env}`" if args.tolvane_env else "none"))
    for v in args.variant:
        label, _, env = v.partition(":")
        print(f"- tolvane-{label}: the same Tolvane with `{env}` on top of its extra env, launched right after it")
    print(f"- Chromium: {args.chromium} ({cv.get('version', '?')})")
    print(f"- Firefox+uBO: {args.firefox} ({bench.versions.get('firefox', {}).get('version', '?')}, uBlock Origin "
          "from Debian's package in Firefox's system scope, checked active in the profile at every launch)"
          + (f"; extra prefs: `{args.firefox_prefs}`" if args.firefox_prefs else ""))
    if bench.notes.get("viewport-tolvane"):
        print(f"- viewport: Tolvane's shown pane {'x'.join(map(str, bench.notes['viewport-tolvane']))}, " + ", ".join(
            f"{NAMES[k]}'s tab " + ("x".join(map(str, bench.notes[f"viewport-{k}"])) if bench.notes.get(f"viewport-{k}")
                                   else "its default window's") for k in ("chromium", "firefox") if k in bench.kinds))
    if bench.notes.get("shown"):
        print(f"- shown pane: {bench.notes['shown']}; " + "; ".join(
            f"{NAMES[k]}'s tabs visible while loading: {bench.notes.get(f'shown-{k}', '?')}"
            for k in ("chromium", "firefox") if k in bench.kinds))
    if bench.sites.heavy is not None:
        print("- heavy pages, one fresh load: " + "; ".join(
            f"{s} {w['html'] / 1024:.0f} KB HTML, {w['js'] / 1024:.0f} KB JavaScript, {w['css'] / 1024:.0f} KB CSS, "
            f"{w['pictures']} pictures" for s, w in bench.sites.heavy.weights().items()))
    sb = results["chromium"].get("start_beacon")
    if sb:
        print(f"- check: Chromium's start by its page's beacon, median {statistics.median(sb):.3f} s "
              f"(by navigation timing {statistics.median(results['chromium']['start']):.3f} s)")
    for kind in bench.names:
        if f"filled-{kind}" in bench.notes:
            files, size = bench.notes[f"filled-{kind}"]
            print(f"- {kind}'s cache folders after its first (cold) launch: {files} files, {size / 1024:.0f} KiB")
    for kind in bench.names:
        if bench.notes.get(f"probe-{kind}"):
            seen = dict(bench.notes[f"probe-{kind}"])
            seen.pop("userAgent", None)
            print(f"- what a site sees of {kind} (besides its user agent above): "
                  + ", ".join(f"{k} {v}" for k, v in seen.items()))
    if bench.notes.get("isolation"):
        print(f"- crash isolation: {bench.notes['isolation']}")
    if bench.notes.get("paths"):
        print(f"- WARNING: {bench.notes['paths']}")
    if bench.sites.heavy is not None:
        cdn = heavy.CDN_HOSTS
        for kind in bench.names:
            per = results[kind].get("cdn_search", [])
            mine = sorted(((n, host) for (who, host), n in bench.sites.cdn.items() if who == kind), reverse=True)
            first = (f"; in the first search (four pages, to {args.settle:g} s after the loads) median "
                     f"{statistics.median(per):g}") if per else ""
            print(f"- {kind}'s requests to the sites' {len(cdn)} file and picture hosts: {sum(n for n, _ in mine)} in "
                  f"all, to {len(mine)} of them{first}" + (": " + ", ".join(f"{h} ×{n}" for n, h in mine) if mine else ""))
    if bench.sites.ads is not None:
        script, packed, count = bench.sites.ads.weights()
        print(f"- ad pages: each heavy page above plus {count} third-party scripts, {script / 1e6:.2f} MB "
              f"({packed / 1e3:.0f} KB gzipped), from {len(ads.HOSTS)} ad and tracker hosts (bench/README.md)")
        for kind in bench.names:
            per = results[kind].get("third_search", [])
            mine = sorted(((n, host) for (who, host), n in bench.sites.third.items() if who == kind), reverse=True)
            total = sum(n for n, _ in mine)
            first = (f"; in the first search (four pages, to {args.settle:g} s after the loads) median "
                     f"{statistics.median(per):g}, {statistics.median(per) / 4:g} a page") if per else ""
            print(f"- {kind}'s requests to the {len(ads.HOSTS)} ad and tracker hosts: {total} in all, to "
                  f"{len(mine)} of them{first}" + (": " + ", ".join(f"{h} ×{n}" for n, h in mine) if mine else ""))
    if bench.notes.get("extensions-overridden"):
        print("- Chromium: Debian's wrapper passed --load-extension="
              + ",".join(bench.notes["extensions-overridden"]) + "; the bench's empty --load-extension= after it "
              "leaves it without (checked on its command line and in DevTools at every launch)")
    for kind in bench.names:
        tls, plain = (bench.sites.schemes.get((kind, k), 0) for k in ("https", "http"))
        print(f"- {kind}'s requests to the hosts the fake serves: {tls} over TLS, {plain} over plain http")
    failed = sorted(bench.sites.tls_failed.items())
    # A program refusing the certificate ends the handshake with an alert; one that drops a
    # connection it opened ahead (a preconnect, or at its close) just closes it.
    refused = [f"{who} {host} ({why}) ×{n}" for (who, host, why), n in failed if "ALERT" in why]
    dropped = [f"{who} {host} ({why}) ×{n}" for (who, host, why), n in failed if "ALERT" not in why]
    if refused:
        print("- WARNING: certificates refused, so those loads failed: " + ", ".join(refused))
    if dropped:
        print("- TLS handshakes the program closed before they ended, no certificate refused: "
              + ", ".join(dropped))
    stray = sorted(bench.sites.stray.items())
    for kind in bench.names:
        mine = [f"{host} ×{n}" for (who, host), n in stray if who == kind]
        print(f"- {kind}'s requests to hosts the fake does not serve (answered 404, never sent on): "
              + (", ".join(mine) if mine else "none"))
    if bench.killed:
        print(f"- {bench.killed} processes outlived their program and were killed")
    if args.json:
        Path(args.json).write_text(json.dumps({"command": command, "machine": machine,
                                               "tolvane_env": args.tolvane_env, "results": results,
                                               "notes": {k: v for k, v in bench.notes.items()},
                                               "stray": [[w, h, n] for (w, h), n in stray]}, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
