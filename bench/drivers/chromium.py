"""Debian's Chromium as a user's plain one: four tabs over DevTools, closed by Browser.close."""

import os
import shlex
import time

import cdp
import procs

from .base import SEARCH_TIMEOUT, SITE_ORDER, START_PATH, Failure, search_addresses
from .devtools import DevToolsDriver


class Chromium(DevToolsDriver):
    kind = "chromium"

    def __init__(self, bench, home, name=None, extra_env=None):
        super().__init__(bench, home, name, extra_env)
        self.tabs = {}  # site -> its tab's target id, after the first search

    def env(self):
        self.trust_authority()
        return self.environment()

    def argv(self):
        bench, home = self.bench, self.home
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
        argv.append(f"https://search.ebay.com{START_PATH}")
        return argv

    def is_start_page(self, url):
        return url.endswith(START_PATH)

    def start_figures(self):
        # A check of the start figure: the start page's beacon on the bench's clock.
        try:
            got = self.bench.sites.wait_beacons({"start"}, self.mono0, 10)
            return {"start_beacon": got["start"] - self.mono0}
        except TimeoutError:
            return {}

    def check(self):
        return {"extensions-overridden": self.extensions()}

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
        session = self.browser_session()
        try:
            running = [t["url"] for t in session.call("Target.getTargets")["targetInfos"]
                       if t["url"].startswith("chrome-extension://") and t["type"] in ("background_page", "service_worker")]
        finally:
            session.close()
        if running:
            raise Failure(f"Chromium runs extensions: {', '.join(running)}")
        return [g for g in given[:-1] if g]  # what the wrapper asked for, overridden

    def send_search(self, query, first):
        addresses = search_addresses(query)
        if first:
            # Four new tabs at once; the shown pane's site in front, as Tolvane shows it.
            shown = self.bench.shown
            order = [shown] + [s for s in SITE_ORDER if s != shown]
            session = self.browser_session()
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

    def close_start_page(self):
        session = self.browser_session()
        try:
            for t in session.call("Target.getTargets")["targetInfos"]:
                if t["type"] == "page" and t["url"].endswith(START_PATH):
                    session.call("Target.closeTarget", targetId=t["targetId"])
        finally:
            session.close()

    def fit_viewport(self, want):
        # Its default window gives a page about four times the area.
        browser = self.browser_session()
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

    def quit(self):
        session = self.browser_session()
        session.send("Browser.close")
        session.close()
