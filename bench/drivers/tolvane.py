"""Tolvane: started with DevTools on the launch's port, searched through its window as a user
does (xdotool and XTEST), closed as a window manager closes it."""

import time

import x11

from .base import Failure
from .devtools import DevToolsDriver

START_URL = "qrc:/tolvane/start.html"


class Tolvane(DevToolsDriver):
    kind = "tolvane"

    def __init__(self, bench, home, name=None, extra_env=None):
        super().__init__(bench, home, name, extra_env)
        self.window = None

    def env(self):
        bench = self.bench
        self.trust_authority()
        env = self.environment()
        env["QT_QPA_PLATFORM"] = "xcb"
        extra_env = bench.tolvane_env if self.extra_env is None else self.extra_env
        env.update(extra_env)
        env["QTWEBENGINE_CHROMIUM_FLAGS"] = " ".join(
            [bench.sites.proxy_switch()] + extra_env.get("QTWEBENGINE_CHROMIUM_FLAGS", "").split())
        env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{self.port}"
        return env

    def argv(self):
        # As Chromium's background networking is off: no filter list fetched meanwhile.
        return [str(self.bench.tolvane), "--no-list-updates"]

    def is_start_page(self, url):
        return url == START_URL

    def find_window(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = self.bench.xdotool("search", "--onlyvisible", "--name", "^Tolvane$", check=False)
            if out.split():
                self.window = int(out.split()[0])
                return
            time.sleep(0.1)
        raise Failure("Tolvane's window did not show within 20 s")

    def send_search(self, query, first):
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

    def after_first_search(self, t0, requests):
        # Tolvane's shown pane and its page's size are what the other programs are set to.
        bench = self.bench
        if "paths" not in bench.notes:
            bench.notes["paths"] = bench.check_addresses(requests)
        visible = bench.sites.visible_sites(t0)
        bench.shown = visible[0] if len(visible) == 1 else "ebay"
        bench.notes["shown"] = f"{bench.shown} (visible while loading: {', '.join(visible) or 'none'})"
        if bench.viewport is None:
            bench.viewport = self.viewport(bench.shown)
            bench.notes["viewport-tolvane"] = bench.viewport

    def after_searches(self):
        if self.bench.args.check_isolation and "isolation" not in self.bench.notes:
            self.bench.notes["isolation"] = self.check_isolation()

    def finish(self):
        self.find_window()  # so it can be closed its normal way

    def quit(self):
        if self.window is not None:
            x11.send_delete_window(self.bench.display, self.window)
        else:
            self.popen.terminate()
