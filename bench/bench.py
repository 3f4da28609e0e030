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
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse
from pathlib import Path

import adpages
import bidi
import cdp
import fakesites
import firefox
import procs
import x11

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
TESTCA = ROOT / "tests" / "testca.sh"
SITE_ORDER = ["ebay", "yahoo", "bidway", "amazon"]
QUERY = "brass lamp"
TOLVANE_START = "qrc:/tolvane/start.html"
CHROMIUM_START_PATH = "/__bench/start"
START_TIMEOUT, SEARCH_TIMEOUT, CLOSE_TIMEOUT = 40.0, 60.0, 15.0
KINDS = ("tolvane", "chromium", "firefox")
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
        q = " ".join(rnd.sample(fakesites.WORDS, 2))
        if q != QUERY and q not in out:
            out.append(q)
    return out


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


def log(message):
    print(message, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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


class Failure(Exception):
    pass


class Program:
    """One launch of one of the two programs, from start to its whole tree gone."""

    def __init__(self, bench, kind, home, name=None, extra_env=None):
        """name: the run's name in the figures (a Tolvane variant's, else the kind's);
        extra_env: Tolvane's extra environment."""
        self.bench, self.kind, self.home, self.name = bench, kind, home, name or kind
        self.port = free_port()
        self.logfile = bench.work / f"{name or kind}-{len(bench.logs)}.log"
        bench.logs.append(self.logfile)
        self.window = None
        if kind != "firefox" and not (home / ".pki").exists():
            # The bench's authority, trusted as a user trusts one: in the HOME's NSS database,
            # which both engines read.
            subprocess.run(["bash", str(TESTCA), "trust", str(bench.ca), str(home)], check=True,
                           capture_output=True, timeout=60)
        env = dict(bench.base_env)
        env.update(HOME=str(home), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_CONFIG_HOME=str(home / ".config"), XDG_DATA_HOME=str(home / ".local/share"))
        if kind == "tolvane":
            env["QT_QPA_PLATFORM"] = "xcb"
            extra_env = bench.tolvane_env if extra_env is None else extra_env
            env.update(extra_env)
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = " ".join(
                [bench.sites.proxy_switch()] + extra_env.get("QTWEBENGINE_CHROMIUM_FLAGS", "").split())
            env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{self.port}"
            # As Chromium's background networking is off: no filter list fetched meanwhile.
            argv = [str(bench.tolvane), "--no-list-updates"]
        elif kind == "firefox":
            # Its own profile in the launch's HOME, made with the HOME (so the warm launch has
            # the cold one's, as Chromium has its user-data-dir): the bench's prefs and trust.
            self.profile = home / "firefox-profile"
            if not self.profile.exists():
                firefox.make_profile(self.profile, bench.sites.port, bench.ca / "ca.pem")
                firefox.managed_storage(home)
            argv = [bench.firefox, "--no-remote", "--profile", str(self.profile),
                    "--remote-debugging-port", str(self.port), f"https://search.ebay.com{CHROMIUM_START_PATH}"]
        else:
            argv = [bench.chromium, "--no-first-run", "--no-default-browser-check",
                    "--disable-background-networking", "--disable-component-update", "--disable-sync",
                    "--disable-default-apps", f"--user-data-dir={home / 'chromium-profile'}",
                    f"--disk-cache-dir={home / '.cache' / 'chromium'}", bench.sites.proxy_switch(),
                    f"--remote-debugging-port={self.port}",
                    # Debian's wrapper passes --load-extension= with every folder under
                    # /usr/share/chromium/extensions (an installed webext-* package); Chromium
                    # takes the last value given, and an empty one is what the wrapper passes
                    # when no such package is installed: a plain Chromium.
                    "--load-extension="]
            if os.geteuid() == 0:
                argv.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
            argv += shlex.split(bench.args.chromium_args)
            argv.append(f"https://search.ebay.com{CHROMIUM_START_PATH}")
        argv = bench.taskset + argv
        self.tabs = {}  # Chromium: site -> its tab's target id, Firefox its context, after the first search
        self.bidi = None  # Firefox: its one WebDriver BiDi session
        bench.sites.who = self.name
        out = open(self.logfile, "wb")
        # Wall clock for the page's own timestamps (timeOrigin is on the wall clock), the
        # monotonic clock for the beacons.
        self.wall0, self.mono0 = time.time(), time.monotonic()
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT)
        out.close()

    def alive(self):
        """True while running, else its exit code."""
        code = self.popen.poll()
        return True if code is None else code

    def start_seconds(self):
        """Launch -> the first page's load event ended, from the page's own navigation timing."""
        if self.kind == "firefox":
            return self.firefox_start_seconds()
        if self.kind == "tolvane":
            match = lambda url: url == TOLVANE_START
        else:
            match = lambda url: url.endswith(CHROMIUM_START_PATH)
        target = cdp.wait_json(self.port, "/json/list", lambda ts: next(
            (t for t in ts if t.get("type") == "page" and match(t.get("url", ""))), None),
            START_TIMEOUT, alive=self.alive)
        deadline = self.mono0 + START_TIMEOUT
        session = cdp.Session(target["webSocketDebuggerUrl"])
        try:
            while True:
                try:
                    # Before its first commit a tab shows an initial about:blank: look only at
                    # the start page's own document.
                    href, ended = session.evaluate(START_JS, timeout=5)
                    if ended and match(href):
                        return ended / 1000.0 - self.wall0
                except (RuntimeError, OSError, TypeError, ValueError):
                    pass  # the document is being replaced; ask again
                if time.monotonic() > deadline:
                    raise Failure(f"{self.kind}: start page not loaded within {START_TIMEOUT:.0f} s")
                time.sleep(0.05)
        finally:
            session.close()

    def firefox_start_seconds(self):
        deadline = self.mono0 + START_TIMEOUT
        self.bidi = bidi.Session(self.port, timeout=START_TIMEOUT, alive=self.alive)
        while True:
            for context, url in self.bidi.contexts():
                if url.endswith(CHROMIUM_START_PATH):
                    try:
                        href, ended = self.bidi.evaluate(context, START_JS, timeout=5)
                        if ended and href.endswith(CHROMIUM_START_PATH):
                            return ended / 1000.0 - self.wall0
                    except (RuntimeError, OSError, TypeError, ValueError):
                        pass  # the document is being replaced; ask again
            if time.monotonic() > deadline:
                raise Failure(f"firefox: start page not loaded within {START_TIMEOUT:.0f} s")
            time.sleep(0.05)

    def blocker(self):
        """Firefox's uBlock Origin, enabled from the system scope without a prompt, or raises:
        this Firefox is the one with the blocker."""
        if not firefox.ublock_active(self.profile):
            raise Failure(f"Firefox runs without uBlock Origin: not active in {self.profile / 'extensions.json'}")
        blocked = self.bench.sites.third_count("firefox")
        if blocked:
            raise Failure(f"Firefox with uBlock Origin sent {blocked} requests to the ad and tracker hosts")

    def extensions(self):
        """What extensions Chromium was given and runs, or raises: the bench compares with a
        plain Chromium. The command line is read as Chromium reads it (the last value of a
        switch wins); DevTools lists the background page or worker of any extension running."""
        args = [a.decode(errors="replace") for a in procs.cmdline(self.popen.pid)]
        given = [a.split("=", 1)[1] for a in args if a.startswith("--load-extension=")]
        if not args:
            raise Failure("Chromium's command line could not be read")
        if given and given[-1]:
            raise Failure(f"Chromium was started with extensions: --load-extension={given[-1]}")
        session = cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])
        try:
            running = [t["url"] for t in session.call("Target.getTargets")["targetInfos"]
                       if t["url"].startswith("chrome-extension://") and t["type"] in ("background_page", "service_worker")]
        finally:
            session.close()
        if running:
            raise Failure(f"Chromium runs extensions: {', '.join(running)}")
        return [g for g in given[:-1] if g]  # what the wrapper asked for, overridden

    def find_window(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = self.bench.xdotool("search", "--onlyvisible", "--name", "^Tolvane$", check=False)
            if out.split():
                self.window = int(out.split()[0])
                return
            time.sleep(0.1)
        raise Failure("Tolvane's window did not show within 20 s")

    def search(self, query, first):
        """One search for `query` in all four sites: (click or send time, {site: load time})."""
        t0 = {"tolvane": self.tolvane_search, "chromium": self.chromium_search,
              "firefox": self.firefox_search}[self.kind](query, first)
        got = self.bench.sites.wait_beacons(set(SITE_ORDER), t0, SEARCH_TIMEOUT)
        self.log_search(t0, got)
        if self.kind == "firefox" and first:
            for context, url in self.bidi.contexts():
                if url.endswith(CHROMIUM_START_PATH):
                    self.bidi.call("browsingContext.close", context=context)
        if self.kind == "chromium" and first:
            # Close the first tab: Chromium then holds the same four pages as Tolvane.
            session = cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])
            try:
                for t in session.call("Target.getTargets")["targetInfos"]:
                    if t["type"] == "page" and t["url"].endswith(CHROMIUM_START_PATH):
                        session.call("Target.closeTarget", targetId=t["targetId"])
            finally:
                session.close()
        return t0, got

    def tolvane_search(self, query, first):
        if self.window is None:
            self.find_window()
        self.bench.xdotool("windowfocus", "--sync", str(self.window))
        if not first:
            # The Search button keeps the focus after its click: back to the query box, all
            # of its text selected, so typing replaces it.
            self.bench.xdotool("key", "--delay", "20", "shift+Tab", "ctrl+a")
        self.bench.xdotool("type", "--delay", "20", query)  # the query box has the focus at start
        self.bench.xdotool("key", "--delay", "20", "Tab")  # to Search
        display = x11.Display(self.bench.display)
        try:
            press = display.key_requests(display.xtest_opcode(), display.keycode(0x20))  # space
            time.sleep(0.3)
            t0 = time.monotonic()
            display.send(press)  # the button clicks on the release, as for a user's key
            display.sync("XTEST key")
        finally:
            display.close()
        return t0

    def chromium_search(self, query, first):
        addresses = search_addresses(query)
        if first:
            # Four new tabs at once; the shown pane's site in front, as Tolvane shows it.
            shown = self.bench.shown
            order = [shown] + [s for s in SITE_ORDER if s != shown]
            session = cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])
            try:
                t0 = time.monotonic()
                ids = [session.send("Target.createTarget", url=addresses[s], background=s != shown) for s in order]
                for s, i in zip(order, ids):
                    self.tabs[s] = session.reply(i, SEARCH_TIMEOUT)["targetId"]
            finally:
                session.close()
            return t0
        # Later searches: each tab goes to its site's new address, as each pane does.
        sessions = {s: cdp.Session(f"ws://127.0.0.1:{self.port}/devtools/page/{t}") for s, t in self.tabs.items()}
        try:
            t0 = time.monotonic()
            ids = {s: sessions[s].send("Page.navigate", url=addresses[s]) for s in SITE_ORDER}
            for s in SITE_ORDER:
                sessions[s].reply(ids[s], SEARCH_TIMEOUT)
        finally:
            for s in sessions.values():
                s.close()
        return t0

    def firefox_search(self, query, first):
        addresses = search_addresses(query)
        s = self.bidi
        t0 = time.monotonic()
        if first:
            # Four new tabs at once, each then sent to its address, the shown site's in front.
            shown = self.bench.shown
            order = [shown] + [x for x in SITE_ORDER if x != shown]
            ids = [s.send("browsingContext.create", type="tab", background=x != shown) for x in order]
            for x, i in zip(order, ids):
                self.tabs[x] = s.reply(i, SEARCH_TIMEOUT)["context"]
            if self.bench.args.verbose:
                log(f"    firefox: four tabs opened in {1000 * (time.monotonic() - t0):.0f} ms")
        ids = [s.send("browsingContext.navigate", context=self.tabs[x], url=addresses[x], wait="none")
               for x in SITE_ORDER]
        for i in ids:
            s.reply(i, SEARCH_TIMEOUT)
        return t0

    def firefox_eval(self, site, expression, timeout=10.0):
        """The expression's value in Firefox's tab of `site`."""
        host = next(h for h, s in fakesites.SITES.items() if s == site)
        for context, url in self.bidi.contexts():
            if urllib.parse.urlsplit(url).hostname == host:
                return self.bidi.evaluate(context, expression, timeout)
        raise Failure(f"firefox: no page of {site} to ask")

    def page_session(self, site):
        host = next(h for h, s in fakesites.SITES.items() if s == site)
        for t in cdp.http_json(self.port, "/json/list"):
            if t.get("type") == "page" and urllib.parse.urlsplit(t.get("url", "")).hostname == host:
                return cdp.Session(t["webSocketDebuggerUrl"], timeout=5), t
        raise Failure(f"{self.kind}: no page of {site} to ask")

    def viewport(self, site):
        if self.kind == "firefox":
            return tuple(self.firefox_eval(site, "[innerWidth, innerHeight]"))
        s, _ = self.page_session(site)
        try:
            return tuple(s.evaluate("[innerWidth, innerHeight]", timeout=10))
        finally:
            s.close()

    def fit_viewport(self, want):
        """Sizes Chromium's window so that its page gets `want` (Tolvane's pane): its default
        window gives a page about four times the area."""
        if self.kind == "firefox":
            return self.firefox_fit_viewport(want)
        browser = cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])
        # Measured in a new tab, as the result pages will be: the first tab has an info bar
        # (about --no-sandbox as root) that new tabs do not.
        target = {"id": browser.call("Target.createTarget", url="about:blank")["targetId"]}
        page = cdp.Session(f"ws://127.0.0.1:{self.port}/devtools/page/{target['id']}", timeout=5)
        try:
            have = tuple(page.evaluate("[innerWidth, innerHeight]"))
            deadline = time.monotonic() + 10
            while have != tuple(want) and time.monotonic() < deadline:
                win = browser.call("Browser.getWindowForTarget", targetId=target["id"])
                bounds = win["bounds"]
                browser.call("Browser.setWindowBounds", windowId=win["windowId"], bounds={
                    "width": bounds["width"] + want[0] - have[0], "height": bounds["height"] + want[1] - have[1]})
                step = time.monotonic() + 2
                before = have
                while have == before and time.monotonic() < step:
                    time.sleep(0.05)
                    have = tuple(page.evaluate("[innerWidth, innerHeight]"))
            return have
        finally:
            page.close()
            browser.call("Target.closeTarget", targetId=target["id"])
            browser.close()

    def firefox_fit_viewport(self, want):
        """The same for Firefox's window (maximized on a screen without a window manager)."""
        s = self.bidi
        context = s.call("browsingContext.create", type="tab")["context"]
        try:
            size = lambda: tuple(s.evaluate(context, "[innerWidth, innerHeight]"))
            have = size()
            deadline = time.monotonic() + 10
            while have != tuple(want) and time.monotonic() < deadline:
                win = s.call("browser.getClientWindows")["clientWindows"][0]
                s.call("browser.setClientWindowState", clientWindow=win["clientWindow"], state="normal",
                       width=win["width"] + want[0] - have[0], height=win["height"] + want[1] - have[1])
                step = time.monotonic() + 2
                before = have
                while have == before and time.monotonic() < step:
                    time.sleep(0.05)
                    have = size()
            return have
        finally:
            s.call("browsingContext.close", context=context)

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
        """Where a page's load went, from its own navigation and resource timing (ms from the
        navigation's start): the document, its parsing, and its subresources by kind: how many,
        first asked, last first byte, last in."""
        try:
            t = self.page_eval(site, """(function () {
                  var n = performance.getEntriesByType('navigation')[0], k = {}, r = Math.round;
                  performance.getEntriesByType('resource').forEach(function (e) {
                    var v = k[e.initiatorType] = k[e.initiatorType] || [0, 1e9, 0, 0];
                    v[0]++; v[1] = Math.min(v[1], e.startTime); v[2] = Math.max(v[2], e.responseStart);
                    v[3] = Math.max(v[3], e.responseEnd); });
                  var o = ['response ' + r(n.responseStart), 'document ' + r(n.responseEnd),
                           'interactive ' + r(n.domInteractive), 'load ' + r(n.loadEventStart)];
                  for (var j in k) o.push(j + ' ' + k[j][0] + ': ' + r(k[j][1]) + '/' + r(k[j][2]) + '/' + r(k[j][3]));
                  return o.join(', '); })()""")
            log(f"    {site} timing (ms; subresources: first asked/last first byte/last in): {t}")
        except (Failure, OSError, RuntimeError, ValueError, KeyError) as e:
            log(f"    {site} timing not read: {e}")

    def page_eval(self, site, expression):
        if self.kind == "firefox":
            return self.firefox_eval(site, expression, timeout=5)
        s, _ = self.page_session(site)
        try:
            return s.evaluate(expression, timeout=5)
        finally:
            s.close()

    def tree(self, snapshot=None):
        snapshot = snapshot if snapshot is not None else procs.table()
        return {p for p in procs.ours(self.bench.helpers, snapshot) if snapshot[p][1] != "Z"}

    def memory(self, when=""):
        tree = self.tree()
        if self.bench.args.verbose:
            log(f"  {self.kind} memory {when}:")
            for p in sorted(tree):
                kind = next((a.decode() for a in procs.cmdline(p) if a.startswith(b"--type=")), "main")
                log(f"    {p:7} {procs.pss_kib(p) / 1024:7.1f} MiB  {procs.memory_split(p)}  {kind}")
            if self.kind != "firefox":  # DevTools' counters only
                self.log_pages()
        mine, plain = procs.tree_memory_kib(tree)
        self.plain_pss = plain / 1024.0
        return mine / 1024.0, len(tree)

    def log_pages(self):
        """What each page holds: documents (a page that keeps the ones it left has more than
        one), DOM nodes, listeners, JavaScript heap."""
        for site in SITE_ORDER:
            try:
                s, _ = self.page_session(site)
                try:
                    c = s.call("Memory.getDOMCounters")
                    h = s.call("Runtime.getHeapUsage")
                finally:
                    s.close()
                log(f"    {site:7} documents {c.get('documents')}, nodes {c.get('nodes')}, listeners "
                    f"{c.get('jsEventListeners')}, JS heap {h.get('usedSize', 0) / 2 ** 20:.1f}/"
                    f"{h.get('totalSize', 0) / 2 ** 20:.1f} MiB")
            except (Failure, OSError, RuntimeError, ValueError, KeyError) as e:
                log(f"    {site:7} not read: {e}")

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

    def renderers(self):
        """Chromium names its renderers --type=renderer; Qt WebEngine's keep the zygote's
        command line they were forked with, so there: a zygote's child that is no zygote's
        parent."""
        snap = procs.table()
        tree = self.tree(snap)
        zygotes = {p for p in tree if b"--type=zygote" in procs.cmdline(p)}
        parents = {snap[p][0] for p in tree}
        out = []
        for p in tree:
            line = procs.cmdline(p)
            if b"--type=renderer" in line or (p in zygotes and snap[p][0] in zygotes and p not in parents):
                out.append(p)
        return out

    def probe(self):
        """What a site can see of the engine, read in the first result page."""
        if self.kind == "firefox":
            return json.loads(self.firefox_eval("ebay", PROBE_JS))
        for t in cdp.http_json(self.port, "/json/list"):
            if t.get("type") == "page" and "search.ebay.com/search" in t.get("url", ""):
                s = cdp.Session(t["webSocketDebuggerUrl"], timeout=5)
                try:
                    return json.loads(s.evaluate(PROBE_JS, timeout=10))
                finally:
                    s.close()
        return {}

    def check_isolation(self):
        """Kills the largest renderer; returns how many of the four result pages it took with
        it (a page that lost its renderer no longer shows its results: Tolvane puts a page of
        its own there). Light pages list their lots in ol.results, heavy ones in li.item."""
        def showing():
            hosts = set()
            for t in cdp.http_json(self.port, "/json/list"):
                if t.get("type") != "page":
                    continue
                try:
                    s = cdp.Session(t["webSocketDebuggerUrl"], timeout=3)
                    try:
                        host = s.evaluate("document.querySelector('ol.results, li.item') ? location.host : ''", timeout=3)
                    finally:
                        s.close()
                    if host in fakesites.SITES:
                        hosts.add(host)
                except (OSError, RuntimeError, ValueError):
                    pass
            return hosts

        before = showing()
        renderers = sorted(self.renderers(), key=procs.pss_kib, reverse=True)
        if len(before) != 4 or not renderers:
            return f"not checked ({len(before)} result pages showing, {len(renderers)} renderers)"
        os.kill(renderers[0], signal.SIGKILL)
        time.sleep(2)
        after = showing()
        lost = ", ".join(fakesites.SITES[h] for h in sorted(before - after)) or "none"
        return (f"{len(renderers)} renderer processes; killing the largest took {len(before - after)} of "
                f"the 4 result pages with it ({lost}): "
                + ("isolated" if len(before - after) == 1 else "NOT isolated"))

    def close(self):
        """Ends the program its normal way, then makes sure its whole tree is gone."""
        try:
            if self.alive() is True:
                if self.kind == "tolvane" and self.window is not None:
                    x11.send_delete_window(self.bench.display, self.window)
                elif self.kind == "chromium":
                    session = cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])
                    session.send("Browser.close")
                    session.close()
                elif self.kind == "firefox" and self.bidi is not None:
                    self.bidi.send("browser.close")
                    self.bidi.close()
                    self.bidi = None
                else:
                    self.popen.terminate()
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
        # The runs, in launch order: (name, kind, Tolvane's extra environment). Each variant is
        # Tolvane again, right after it, with --tolvane-env and the variant's own on top.
        self.runs = []
        for kind in self.kinds:
            self.runs.append((kind, kind, self.tolvane_env if kind == "tolvane" else None))
            if kind == "tolvane":
                for v in args.variant:
                    label, colon, env = v.partition(":")
                    if not colon or not label.replace("-", "").isalnum():
                        raise SystemExit(f"--variant: '{v}' is not NAME:'VAR=value ...'")
                    self.runs.append((f"tolvane-{label}", kind,
                                      {**self.tolvane_env, **parse_env(env, "--variant")}))
        self.names = [name for name, _, _ in self.runs]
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
        hosts = (list(fakesites.SITES) + (list(fakesites.heavypages.CDN_HOSTS) if self.args.pages != "light" else [])
                 + (list(adpages.HOSTS) if self.args.pages == "ads" else []))
        subprocess.run(["bash", str(TESTCA), "leaf", str(ca), str(leaf), "good", *hosts], check=True,
                       capture_output=True, timeout=60)
        return (f"{leaf}.pem", f"{leaf}.key"), ca

    def start_xvfb(self):
        r, w = os.pipe()
        out = open(self.work / "xvfb.log", "wb")
        # -displayfd: Xvfb picks a free display and tells us which, with no race.
        p = subprocess.Popen(self.taskset + ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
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

    def one(self, name, kind, env, home, full):
        """One launch: start time, and with `full` the search, memory and idle figures too."""
        program = Program(self, kind, home, name, env)
        self.current = program
        try:
            figures = {"start": program.start_seconds()}
            if kind == "chromium":
                try:
                    got = self.sites.wait_beacons({"start"}, program.mono0, 10)
                    figures["start_beacon"] = got["start"] - program.mono0
                except TimeoutError:
                    pass
            if kind == "chromium":
                self.notes["extensions-overridden"] = program.extensions()
            if kind == "firefox":
                program.blocker()
                if "version" not in self.versions.get(kind, {}):
                    c = program.bidi.capabilities
                    self.versions[kind] = {"version": f"Firefox {c.get('browserVersion', '?')}, uBlock Origin "
                                                      f"{firefox.ublock_version()}", "ua": c.get("userAgent", "?")}
            elif "version" not in self.versions.get(kind, {}):
                v = cdp.http_json(program.port, "/json/version")
                self.versions[kind] = {"version": v.get("Browser", "?"), "ua": v.get("User-Agent", "?")}
            if full:
                figures.update(self.session(program, kind))
            if kind == "firefox":
                program.blocker()  # at the end of every launch, whatever it loaded
            elif kind == "tolvane":
                program.find_window()  # so it can be closed its normal way
            return figures
        except BaseException:
            if program.alive() is not True:
                log(f"  {kind} ended with code {program.popen.returncode}")
            raise
        finally:
            program.close()
            self.current = None

    def session(self, program, kind):
        """After the start: the search, memory and idle after it and later, the same search
        again, then further searches with other queries."""
        a = self.args
        f = {}
        if kind != "tolvane" and self.viewport and a.viewport == "same":
            self.notes[f"viewport-{kind}"] = program.fit_viewport(self.viewport)
        first_paths = len(self.sites.page_requests)
        name = program.name
        third0, cdn0 = self.sites.third_count(name), self.sites.cdn_count(name)
        t0, got = program.search(QUERY, first=True)
        if kind == "tolvane":
            if "paths" not in self.notes:
                self.notes["paths"] = self.check_addresses(self.sites.page_requests[first_paths:])
            visible = self.sites.visible_sites(t0)
            self.shown = visible[0] if len(visible) == 1 else "ebay"
            self.notes["shown"] = f"{self.shown} (visible while loading: {', '.join(visible) or 'none'})"
            if self.viewport is None:
                self.viewport = program.viewport(self.shown)
                self.notes["viewport-tolvane"] = self.viewport
        else:
            self.notes[f"shown-{name}"] = ", ".join(self.sites.visible_sites(t0)) or "none"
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
        if kind == "chromium":
            program.extensions()
        if kind == "firefox":
            program.blocker()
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
        if kind == "tolvane" and a.check_isolation and "isolation" not in self.notes:
            self.notes["isolation"] = program.check_isolation()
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
                self.one(kind, kind, None, home, full=False)
                shutil.rmtree(home, ignore_errors=True)
        for r in range(1, rounds + 1):
            homes = {}
            # Alternate the programs launch by launch: T cold, C cold, F cold, T warm, C warm, F warm
            # (each Tolvane variant right after Tolvane). The Tolvane runs take turns in going
            # first, so neither is always the first to ask the fake for a query's pages.
            tolvanes = [run for run in self.runs if run[1] == "tolvane"]
            k = (r - 1) % len(tolvanes) if tolvanes else 0
            tolvanes = tolvanes[k:] + tolvanes[:k]
            runs = tolvanes + [run for run in self.runs if run[1] != "tolvane"]
            for name, kind, env in runs:
                homes[name] = Path(tempfile.mkdtemp(dir=self.work, prefix=f"{name}-{r}-"))
                f = self.one(name, kind, env, homes[name], full=False)
                results[name].setdefault("cold", []).append(f["start"])
                log(f"round {r}/{rounds} {name:8} cold start {f['start']:.3f} s")
                if r == 1:
                    self.notes[f"filled-{name}"] = dir_size(homes[name], skip=(".pki",))
            for name, kind, env in runs:
                f = self.one(name, kind, env, homes[name], full=True)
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
    parser.add_argument("--json", metavar="FILE", help="also write every figure to FILE")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs, profiles)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be 1 or more")
    if args.searches < 0:
        parser.error("--searches must be 0 or more")
    if args.pages in ("heavy", "ads") and fakesites.heavypages.missing_files():
        parser.error("the heavy pages need files that are not installed: "
                     + ", ".join(fakesites.heavypages.missing_files())
                     + " (bash bench/run installs " + " ".join(fakesites.heavypages.PACKAGES) + ")")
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
    print(f"- Tolvane: {bench.tolvane} ({tv.get('ua', '?')}); extra env: "
          f"`{args.tolvane_env}`" if args.tolvane_env else
          f"- Tolvane: {bench.tolvane} ({tv.get('ua', '?')}); extra env: none")
    for v in args.variant:
        label, _, env = v.partition(":")
        print(f"- tolvane-{label}: the same Tolvane with `{env}` on top of its extra env, launched right after it")
    print(f"- Chromium: {args.chromium} ({cv.get('version', '?')})")
    print(f"- Firefox+uBO: {args.firefox} ({bench.versions.get('firefox', {}).get('version', '?')}, uBlock Origin "
          "from Debian's package in Firefox's system scope, checked active in the profile at every launch)")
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
        cdn = fakesites.heavypages.CDN_HOSTS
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
              f"({packed / 1e3:.0f} KB gzipped), from {len(adpages.HOSTS)} ad and tracker hosts (bench/README.md)")
        for kind in bench.names:
            per = results[kind].get("third_search", [])
            mine = sorted(((n, host) for (who, host), n in bench.sites.third.items() if who == kind), reverse=True)
            total = sum(n for n, _ in mine)
            first = (f"; in the first search (four pages, to {args.settle:g} s after the loads) median "
                     f"{statistics.median(per):g}, {statistics.median(per) / 4:g} a page") if per else ""
            print(f"- {kind}'s requests to the {len(adpages.HOSTS)} ad and tracker hosts: {total} in all, to "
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
