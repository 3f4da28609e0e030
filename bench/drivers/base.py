"""What the bench's measuring loop knows of a program: the Driver interface, and what every
program's launch shares (its HOME, its log, its process tree's memory and CPU)."""

import abc
import socket
import subprocess
import sys
import time
import urllib.parse
from pathlib import Path

import fakesites
import procs

TESTCA = Path(__file__).resolve().parents[2] / "tests" / "testca.sh"
SITE_ORDER = ["ebay", "yahoo", "bidway", "amazon"]
START_PATH = "/__bench/start"  # the browsers' first page: Tolvane's start page, with a beacon
START_TIMEOUT, SEARCH_TIMEOUT, CLOSE_TIMEOUT = 40.0, 60.0, 15.0

# What a page can tell of the engine beyond timing: levers must leave this as the defaults have it.
PROBE_JS = """(function () {
  function gl(kind) {
    try {
      var g = document.createElement('canvas').getContext(kind);
      if (!g) return null;
      var e = g.getExtension('WEBGL_debug_renderer_info');
      return e ? g.getParameter(e.UNMASKED_RENDERER_WEBGL) : g.getParameter(g.RENDERER);
    } catch (x) { return 'error'; }
  }
  return JSON.stringify({userAgent: navigator.userAgent, webgl: gl('webgl'), webgl2: gl('webgl2'),
    webAssembly: typeof WebAssembly === 'object', cores: navigator.hardwareConcurrency,
    deviceMemory: navigator.deviceMemory || null, pixelRatio: devicePixelRatio,
    languages: navigator.languages.join(','), webdriver: navigator.webdriver,
    viewport: innerWidth + 'x' + innerHeight});
})()"""

# The document's address and its load event's end on the wall clock (0 before it).
START_JS = ("(function(){var n=performance.getEntriesByType('navigation')[0];"
            "return [location.href, n && n.loadEventEnd > 0 ? performance.timeOrigin + n.loadEventEnd : 0];})()")

# Where a page's load went, from its own navigation and resource timing (ms from the
# navigation's start): the document, its parsing, and its subresources by kind: how many,
# first asked, last first byte, last in.
TIMING_JS = """(function () {
                  var n = performance.getEntriesByType('navigation')[0], k = {}, r = Math.round;
                  performance.getEntriesByType('resource').forEach(function (e) {
                    var v = k[e.initiatorType] = k[e.initiatorType] || [0, 1e9, 0, 0];
                    v[0]++; v[1] = Math.min(v[1], e.startTime); v[2] = Math.max(v[2], e.responseStart);
                    v[3] = Math.max(v[3], e.responseEnd); });
                  var o = ['response ' + r(n.responseStart), 'document ' + r(n.responseEnd),
                           'interactive ' + r(n.domInteractive), 'load ' + r(n.loadEventStart)];
                  for (var j in k) o.push(j + ' ' + k[j][0] + ': ' + r(k[j][1]) + '/' + r(k[j][2]) + '/' + r(k[j][3]));
                  return o.join(', '); })()"""


class Failure(Exception):
    pass


def log(message):
    print(message, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def search_addresses(query):
    """The four addresses as search/SiteTable.cpp builds them (checked against what Tolvane
    asks for in the first round)."""
    q = urllib.parse.quote(query, safe="")
    return {
        "ebay": "https://search.ebay.com/search/search.dll?cgiurl=http%3A%2F%2Fcgi.ebay.com%2Fws%2F"
                "&krd=1&from=R8&MfcISAPICommand=GetResult&ht=1&SortProperty=MetaEndSort&query=" + q,
        "yahoo": "https://search.auctions.yahoo.com/search/auc?alocale=0us&p=" + q + "&auccat=",
        "bidway": "https://www.bidway.com/index.php?page=search_words&user_id=0&search_text=" + q
                  + "&phrase_match=all&search_limit=active&order_by=relevance&search_field=title&g=10",
        "amazon": "https://www.amazon.com/exec/varzea/search-handle-url/ix%3Dauction%26fqp%3Dkeywords%01" + q,
    }


def site_host(site):
    return next(h for h, s in fakesites.SITES.items() if s == site)


class Driver(abc.ABC):
    """One launch of one program, from its start to its whole tree gone.

    The bench calls start(), start_figures(), check() and version(); in a full launch then
    fit_viewport(), search() (first=True, then again), after_first_search(), memory(), check(),
    idle_percent(), probe() and after_searches(); finish() at the end of the figures; close()
    always."""

    kind = ""  # the program's name in logs and in the table's columns

    def __init__(self, bench, home, name=None, extra_env=None):
        """name: the run's name in the figures (a Tolvane variant's, else the kind's);
        extra_env: Tolvane's extra environment."""
        self.bench, self.home, self.name = bench, home, name or self.kind
        self.extra_env = extra_env
        self.port = free_port()
        self.logfile = bench.work / f"{self.name}-{len(bench.logs)}.log"
        bench.logs.append(self.logfile)
        self.popen = None
        self.plain_pss = 0.0

    # The interface.

    @abc.abstractmethod
    def start(self):
        """Launches the program; the seconds from the launch to its first page's load event
        ended, from the page's own navigation timing."""

    def search(self, query, first):
        """One search for `query` in all four sites: (click or send time, {site: load time})."""
        t0 = self.send_search(query, first)
        got = self.bench.sites.wait_beacons(set(SITE_ORDER), t0, SEARCH_TIMEOUT)
        self.log_search(t0, got)
        if first:
            self.close_start_page()
        return t0, got

    @abc.abstractmethod
    def send_search(self, query, first):
        """Starts the search; the time it was clicked or sent."""

    @abc.abstractmethod
    def evaluate(self, site, expression, timeout=5.0):
        """The expression's value (JSON) in the page of `site`."""

    @abc.abstractmethod
    def quit(self):
        """Asks the program to end its normal way."""

    def version(self):
        """{"version": ..., "ua": ...} of the running program."""
        return {}

    def start_figures(self):
        """Figures of the start besides its time, read right after it."""
        return {}

    def check(self):
        """Raises when the program does not run as the bench compares it; else notes to keep."""
        return {}

    def fit_viewport(self, want):
        """Sizes the window so that its page gets `want` (Tolvane's pane); the size it got, or
        None where the program's own size is the one to fit."""
        return None

    def close_start_page(self):
        """After the first search's loads: the browsers' first tab closed, so that they hold
        the same four pages as Tolvane."""

    def after_first_search(self, t0, requests):
        """Notes on the first search (requests: the pages asked for in it): which sites' pages
        were visible while they loaded."""
        self.bench.notes[f"shown-{self.name}"] = ", ".join(self.bench.sites.visible_sites(t0)) or "none"

    def after_searches(self):
        """At the end of a full launch's figures."""

    def finish(self):
        """At the end of every launch's figures, before close()."""

    def probe(self):
        """What a site can see of the engine, read in the first result page."""
        return {}

    def log_pages(self):
        """With --verbose, beside the memory: what each page holds, where the program tells."""

    # Shared by every program.

    def launch(self, argv, env):
        self.bench.sites.who = self.name
        out = open(self.logfile, "wb")
        # Wall clock for the page's own timestamps (timeOrigin is on the wall clock), the
        # monotonic clock for the beacons.
        self.wall0, self.mono0 = time.time(), time.monotonic()
        self.popen = subprocess.Popen(self.bench.taskset + argv, env=env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT)
        out.close()

    def environment(self):
        env = dict(self.bench.base_env)
        home = self.home
        env.update(HOME=str(home), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))
        return env

    def trust_authority(self):
        """The bench's authority, trusted as a user trusts one: in the HOME's NSS database,
        which Tolvane's engine and Chromium read."""
        if not (self.home / ".pki").exists():
            subprocess.run(["bash", str(TESTCA), "trust", str(self.bench.ca), str(self.home)], check=True,
                           capture_output=True, timeout=60)

    def alive(self):
        """True while running, else its exit code."""
        code = self.popen.poll()
        return True if code is None else code

    def log_search(self, t0, beacons):
        if not self.bench.args.verbose:
            return
        asked = {}
        for host, _, arrival, _ in self.bench.sites.page_requests:
            site = fakesites.SITES[host]
            if arrival > t0 and site not in asked:
                asked[site] = arrival
        log("    " + ", ".join(f"{s} asked {1000 * (asked.get(s, t0) - t0):.0f} ms, loaded "
                              f"{1000 * (beacons[s] - t0):.0f} ms" for s in SITE_ORDER))
        self.log_timing(getattr(self.bench, "shown", None) or "ebay")

    def log_timing(self, site):
        try:
            t = self.evaluate(site, TIMING_JS)
            log(f"    {site} timing (ms; subresources: first asked/last first byte/last in): {t}")
        except (Failure, OSError, RuntimeError, ValueError, KeyError) as e:
            log(f"    {site} timing not read: {e}")

    def viewport(self, site):
        return tuple(self.evaluate(site, "[innerWidth, innerHeight]", timeout=10))

    def tree(self, snapshot=None):
        snapshot = snapshot if snapshot is not None else procs.table()
        return {p for p in procs.ours(self.bench.helpers, snapshot) if snapshot[p][1] != "Z"}

    def memory(self, when=""):
        """Pss of the whole tree (MiB) and its number of processes."""
        tree = self.tree()
        if self.bench.args.verbose:
            log(f"  {self.kind} memory {when}:")
            for p in sorted(tree):
                kind = next((a.decode() for a in procs.cmdline(p) if a.startswith(b"--type=")), "main")
                log(f"    {p:7} {procs.pss_kib(p) / 1024:7.1f} MiB  {procs.memory_split(p)}  {kind}")
        mine, plain = procs.tree_memory_kib(tree)
        self.plain_pss = plain / 1024.0
        if self.bench.args.verbose:
            self.log_pages()  # after the reading: --collect frees what it can
            if self.bench.args.memory_dump and hasattr(self, "log_memory_dump"):
                self.log_memory_dump()
        return mine / 1024.0, len(tree)

    def idle_percent(self, seconds):
        a = procs.table()
        tree = procs.ours(self.bench.helpers, a)
        threads_a = procs.thread_ticks(tree) if self.bench.args.verbose else {}
        ticks_a, t_a = procs.cpu_ticks(tree, a), time.monotonic()
        time.sleep(seconds)
        b = procs.table()
        ticks_b, t_b = procs.cpu_ticks(procs.ours(self.bench.helpers, b), b), time.monotonic()
        if self.bench.args.verbose:
            # Where the idle time goes, thread by thread.
            threads_b = procs.thread_ticks(tree)
            busy = sorted(((threads_b[k][1] - threads_a[k][1], k, threads_b[k][0]) for k in threads_b
                           if k in threads_a and threads_b[k][1] > threads_a[k][1]), reverse=True)
            log(f"  {self.kind} idle {ticks_b - ticks_a} ticks; busiest threads: " + ", ".join(
                f"{pid}/{name} {d}" for d, (pid, _), name in busy[:10]))
        return (ticks_b - ticks_a) / procs.CLK_TCK / (t_b - t_a) * 100.0

    def cpu_from_now(self):
        """With --verbose: a call that logs the CPU the tree spent since this one, by process and
        by its busiest threads, for what a figure is made of."""
        if not self.bench.args.verbose:
            return lambda what: None
        a = procs.table()
        tree = procs.ours(self.bench.helpers, a)
        threads_a, t_a = procs.thread_ticks(tree), time.monotonic()

        def said(what):
            threads_b = procs.thread_ticks(procs.ours(self.bench.helpers))
            spent = {k: threads_b[k][1] - threads_a.get(k, (None, 0))[1] for k in threads_b}
            by_process = {}
            for (pid, _), d in spent.items():
                by_process[pid] = by_process.get(pid, 0) + d
            names = {pid: (procs.cmdline(pid) or [b"?"])[0].decode(errors="replace").rsplit("/", 1)[-1]
                     for pid in by_process}
            busy = sorted(((d, k, threads_b[k][0]) for k, d in spent.items() if d > 0), reverse=True)
            log(f"  {self.kind} {what}: {sum(spent.values())} ticks in {time.monotonic() - t_a:.2f} s; "
                "processes: " + ", ".join(f"{pid}/{names[pid]} {d}" for pid, d in
                                          sorted(by_process.items(), key=lambda x: -x[1]) if d > 0) +
                "; threads: " + ", ".join(f"{pid}/{name} {d}" for d, (pid, _), name in busy[:12]))
        return said

    def close(self):
        """Ends the program its normal way, then makes sure its whole tree is gone."""
        if self.popen is None:
            return
        try:
            if self.alive() is True:
                self.quit()
                try:
                    self.popen.wait(CLOSE_TIMEOUT)
                except subprocess.TimeoutExpired:
                    log(f"  {self.kind} did not quit within {CLOSE_TIMEOUT:.0f} s: SIGTERM")
                    self.popen.terminate()
        except (OSError, RuntimeError, ValueError) as e:
            log(f"  {self.kind}: normal close failed ({e}): SIGTERM")
            if self.alive() is True:
                self.popen.terminate()
        killed = procs.end_tree(self.bench.helpers, self.popen)
        if killed:
            self.bench.killed += len(killed)
            log(f"  {self.kind}: {len(killed)} processes left after it quit, killed")
