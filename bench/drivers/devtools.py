"""What Tolvane and Chromium share: Chromium's DevTools protocol (cdp.py) on the launch's port."""

import json
import os
import signal
import time
import urllib.parse

import cdp
import fakesites
import procs

from .base import START_JS, START_TIMEOUT, PROBE_JS, Driver, Failure, log, site_host, SITE_ORDER


class DevToolsDriver(Driver):
    def is_start_page(self, url):
        raise NotImplementedError

    def start(self):
        self.launch(self.argv(), self.env())
        target = cdp.wait_json(self.port, "/json/list", lambda ts: next(
            (t for t in ts if t.get("type") == "page" and self.is_start_page(t.get("url", ""))), None),
            START_TIMEOUT, alive=self.alive)
        deadline = self.mono0 + START_TIMEOUT
        session = cdp.Session(target["webSocketDebuggerUrl"])
        try:
            while True:
                try:
                    # Before its first commit a tab shows an initial about:blank: look only at
                    # the start page's own document.
                    href, ended = session.evaluate(START_JS, timeout=5)
                    if ended and self.is_start_page(href):
                        return ended / 1000.0 - self.wall0
                except (RuntimeError, OSError, TypeError, ValueError):
                    pass  # the document is being replaced; ask again
                if time.monotonic() > deadline:
                    raise Failure(f"{self.kind}: start page not loaded within {START_TIMEOUT:.0f} s")
                time.sleep(0.05)
        finally:
            session.close()

    def version(self):
        v = cdp.http_json(self.port, "/json/version")
        return {"version": v.get("Browser", "?"), "ua": v.get("User-Agent", "?")}

    def browser_session(self):
        return cdp.Session(cdp.http_json(self.port, "/json/version")["webSocketDebuggerUrl"])

    def page_session(self, site):
        host = site_host(site)
        for t in cdp.http_json(self.port, "/json/list"):
            if t.get("type") == "page" and urllib.parse.urlsplit(t.get("url", "")).hostname == host:
                return cdp.Session(t["webSocketDebuggerUrl"], timeout=5), t
        raise Failure(f"{self.kind}: no page of {site} to ask")

    def evaluate(self, site, expression, timeout=5.0):
        s, _ = self.page_session(site)
        try:
            return s.evaluate(expression, timeout=timeout)
        finally:
            s.close()

    def log_pages(self):
        """What each page holds: documents (a page that keeps the ones it left has more than
        one), DOM nodes, listeners, JavaScript heap."""
        for site in SITE_ORDER:
            try:
                s, _ = self.page_session(site)
                try:
                    c = s.call("Memory.getDOMCounters")
                    h = s.call("Runtime.getHeapUsage")
                    kept = ""
                    if self.bench.args.collect:
                        # Garbage not yet collected, or documents something still holds (the
                        # back-forward cache, a script's reference): a full collection tells.
                        s.call("HeapProfiler.collectGarbage", 30)
                        kept = f" ({s.call('Memory.getDOMCounters').get('documents')} after a collection)"
                finally:
                    s.close()
                log(f"    {site:7} documents {c.get('documents')}{kept}, nodes {c.get('nodes')}, listeners "
                    f"{c.get('jsEventListeners')}, JS heap {h.get('usedSize', 0) / 2 ** 20:.1f}/"
                    f"{h.get('totalSize', 0) / 2 ** 20:.1f} MiB")
            except (Failure, OSError, RuntimeError, ValueError, KeyError) as e:
                log(f"    {site:7} not read: {e}")

    def log_memory_dump(self):
        """What each process's memory is made of, by the engine's own accounts (its memory-infra
        dump: script heaps, the DOM's heap, the allocators, caches), for --memory-dump."""
        s = self.browser_session()
        try:
            s.call("Tracing.start", transferMode="ReportEvents", traceConfig={
                "includedCategories": ["disabled-by-default-memory-infra"], "excludedCategories": ["*"],
                "memoryDumpConfig": {"triggers": []}})
            s.call("Tracing.requestMemoryDump", 60, levelOfDetail="detailed")
            s.send("Tracing.end")
            s.ws.sock.settimeout(60)
            while not any(e.get("method") == "Tracing.tracingComplete" for e in s.events):
                message = json.loads(s.ws.recv_text())
                if "method" in message:
                    s.events.append(message)
        finally:
            s.close()
        for e in s.events:
            for ev in e.get("params", {}).get("value", []) if e.get("method") == "Tracing.dataCollected" else []:
                allocators = ev.get("args", {}).get("dumps", {}).get("allocators")
                if not allocators:
                    continue
                sizes = []
                for name, a in allocators.items():
                    size = a.get("attrs", {}).get("size", {}).get("value")
                    if size and name.count("/") <= {"partition_alloc": 1, "malloc": 1, "v8": 1, "blink_gc": 2}.get(name.split("/")[0], 0):
                        sizes.append((int(size, 16), name))
                log(f"    {ev.get('pid'):7} " + ", ".join(
                    f"{n} {b / 2 ** 20:.1f}" for b, n in sorted(sizes, reverse=True) if b >= 2 ** 20))

    def probe(self):
        for t in cdp.http_json(self.port, "/json/list"):
            if t.get("type") == "page" and "search.ebay.com/search" in t.get("url", ""):
                s = cdp.Session(t["webSocketDebuggerUrl"], timeout=5)
                try:
                    return json.loads(s.evaluate(PROBE_JS, timeout=10))
                finally:
                    s.close()
        return {}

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
