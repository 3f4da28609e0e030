"""Firefox ESR with Debian's uBlock Origin, over WebDriver BiDi (bidi.py), with the profile
firefox.py makes."""

import json
import time
import urllib.parse

import bidi
import firefox

from .base import (PROBE_JS, SEARCH_TIMEOUT, SITE_ORDER, START_JS, START_PATH, START_TIMEOUT, Driver,
                   Failure, log, search_addresses, site_host)


class Firefox(Driver):
    kind = "firefox"

    def __init__(self, bench, home, name=None, extra_env=None):
        super().__init__(bench, home, name, extra_env)
        self.tabs = {}  # site -> its browsing context, after the first search
        self.bidi = None  # its one WebDriver BiDi session

    def env(self):
        return self.environment()

    def argv(self):
        # Its own profile in the launch's HOME, made with the HOME (so the warm launch has
        # the cold one's, as Chromium has its user-data-dir): the bench's prefs and trust.
        bench = self.bench
        self.profile = self.home / "firefox-profile"
        if not self.profile.exists():
            firefox.make_profile(self.profile, bench.sites.port, bench.ca / "ca.pem",
                                  firefox.parse_prefs(bench.args.firefox_prefs))
            firefox.managed_storage(self.home)
        return [bench.firefox, "--no-remote", "--profile", str(self.profile),
                "--remote-debugging-port", str(self.port), f"https://search.ebay.com{START_PATH}"]

    def start(self):
        self.launch(self.argv(), self.env())
        deadline = self.mono0 + START_TIMEOUT
        self.bidi = bidi.Session(self.port, timeout=START_TIMEOUT, alive=self.alive)
        while True:
            for context, url in self.bidi.contexts():
                if url.endswith(START_PATH):
                    try:
                        href, ended = self.bidi.evaluate(context, START_JS, timeout=5)
                        if ended and href.endswith(START_PATH):
                            return ended / 1000.0 - self.wall0
                    except (RuntimeError, OSError, TypeError, ValueError):
                        pass  # the document is being replaced; ask again
            if time.monotonic() > deadline:
                raise Failure(f"firefox: start page not loaded within {START_TIMEOUT:.0f} s")
            time.sleep(0.05)

    def version(self):
        c = self.bidi.capabilities
        return {"version": f"Firefox {c.get('browserVersion', '?')}, uBlock Origin "
                           f"{firefox.ublock_version()}", "ua": c.get("userAgent", "?")}

    def check(self):
        """Firefox's uBlock Origin, enabled from the system scope without a prompt, or raises:
        this Firefox is the one with the blocker."""
        if not firefox.ublock_active(self.profile):
            raise Failure(f"Firefox runs without uBlock Origin: not active in {self.profile / 'extensions.json'}")
        blocked = self.bench.sites.third_count(self.name)
        if blocked:
            raise Failure(f"Firefox with uBlock Origin sent {blocked} requests to the ad and tracker hosts")
        return {}

    def finish(self):
        self.check()  # at the end of every launch, whatever it loaded

    def send_search(self, query, first):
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

    def close_start_page(self):
        for context, url in self.bidi.contexts():
            if url.endswith(START_PATH):
                self.bidi.call("browsingContext.close", context=context)

    def evaluate(self, site, expression, timeout=5.0):
        host = site_host(site)
        for context, url in self.bidi.contexts():
            if urllib.parse.urlsplit(url).hostname == host:
                return self.bidi.evaluate(context, expression, timeout)
        raise Failure(f"firefox: no page of {site} to ask")

    def probe(self):
        return json.loads(self.evaluate("ebay", PROBE_JS, timeout=10))

    def fit_viewport(self, want):
        # Its window is maximized on a screen without a window manager.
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

    def quit(self):
        if self.bidi is not None:
            self.bidi.send("browser.close")
            self.bidi.close()
            self.bidi = None
        else:
            self.popen.terminate()
