"""The four auction sites, faked on 127.0.0.1 as an HTTP proxy.

Both programs get --proxy-server pointing here, so they ask for their own fixed addresses
unchanged and every request lands here: http ones in absolute form, https ones through a
CONNECT tunnel, answered with TLS under a certificate the programs' HOMEs trust (bench.py).
Any path on a site's host gets that site's result page; pages report their window 'load' with
a beacon request, timed on the bench's clock at the moment it arrives. The heavy and ad pages
load their files from the sites' own file and picture hosts (heavy.CDN), which the fake
serves too, counting each program's requests to them. With the ad pages the
fake also answers the ad and tracker hosts those pages use (ads.HOSTS), counting each
program's requests to them. Other hosts get 404 and are counted, so the bench can show what
traffic a program tried to send elsewhere.
"""

import http.server
import socket
import socketserver
import ssl
import threading
import time
import urllib.parse

from pages import ads, heavy, light

SITES = {
    "search.ebay.com": "ebay",
    "search.auctions.yahoo.com": "yahoo",
    "www.bidway.com": "bidway",
    "www.amazon.com": "amazon",
}
TITLES = {"ebay": "eBay", "yahoo": "Yahoo! Auctions", "bidway": "BidWay", "amazon": "Amazon Auctions"}

BEACON_JS = """
window.addEventListener('load', function () {
  var n = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var u = '/__bench/loaded?site=%s&nonce=' + n + '&t=' + performance.now().toFixed(1)
    + '&vis=' + document.visibilityState;
  fetch(u, {cache: 'no-store'}).catch(function () { new Image().src = u; });
});
"""


def start_page(start_html):
    """The program's own start page, with a beacon, for Chromium's first page."""
    return start_html.replace("</head>", f"<script>{BEACON_JS % 'start'}</script></head>", 1).encode()


class FakeSites:
    def __init__(self, start_html, tls, log_path=None, pages="light"):
        """tls: (certificate file, key file) to answer CONNECT with, for every host the fake
        serves: the four sites and, with the ad pages, their third-party hosts. pages: "light"
        (one small page a site, whatever the query), "heavy" (pages/heavy.py: real bundles, fonts,
        many pictures, a page per query) or "ads" (the heavy pages with pages/ads.py's third-party
        content)."""
        self.log = open(log_path, "a", buffering=1) if log_path else None
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(*tls)
        # HTTP/1.1 inside the tunnels, as over plain http: the fake speaks no HTTP/2.
        self.tls.set_alpn_protocols(["http/1.1"])
        self.pages = {site: light.result_page(site, TITLES[site], BEACON_JS) for site in SITES.values()}
        self.heavy = heavy.HeavySites(SITES, TITLES, BEACON_JS) if pages in ("heavy", "ads") else None
        self.ads = ads.AdKit(SITES, TITLES) if pages == "ads" else None
        self.images = {site: [light.thumbnail(site, k) for k in range(light.THUMBNAILS)] for site in SITES.values()}
        self.logos = {site: light.logo(site, TITLES[site]) for site in SITES.values()}
        self.favicon = light.png(16, 16, lambda x, y: (40, 80, 160))
        self.start = start_page(start_html)
        self.lock = threading.Condition()
        self.beacons = []  # (arrival monotonic, site, the page's visibilityState)
        self.requests = 0
        self.page_requests = []  # (host, path?query, arrival, over TLS) of every page asked for
        self.stray = {}  # (who, host) -> count, for hosts the fake does not serve
        self.cdn = {}  # (who, host) -> count, for the sites' own file and picture hosts
        self.third = {}  # (who, host) -> count, for the ad pages' third-party hosts
        self.third_total = {}  # who -> count
        self.tls_failed = {}  # (who, host, why) -> count of TLS handshakes that failed
        self.schemes = {}  # (who, "http" or "https") -> count of requests to the hosts served
        self.who = "?"  # the program running now: one at a time
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                super().setup()
                # One write per answer and no Nagle: a small second write would wait on a
                # delayed ACK and add tens of milliseconds to every load.
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

            def log_message(self, *args):
                pass

            def do_GET(self):
                arrival = time.monotonic()
                url = urllib.parse.urlsplit(self.path)
                host = (url.hostname or self.headers.get("Host", "").split(":")[0]).lower()
                fake.answer(self, host, url, arrival)

            do_POST = do_HEAD = do_OPTIONS = do_GET

            def do_CONNECT(self):
                host, _, port = self.path.rpartition(":")
                host = host.lower()
                if fake.log:
                    fake.log.write(f"{time.monotonic():.3f} CONNECT {self.path}\n")
                if port == "443" and not getattr(self, "tunnel", False) and fake.serves(host):
                    # A tunnel to ourselves: the same pages, over TLS.
                    self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    try:
                        self.connection = fake.tls.wrap_socket(self.connection, server_side=True)
                    except (OSError, ssl.SSLError) as e:
                        # A program that refuses the certificate says so with an alert here.
                        why = getattr(e, "reason", None) or type(e).__name__
                        with fake.lock:
                            key = (fake.who, host, why)
                            fake.tls_failed[key] = fake.tls_failed.get(key, 0) + 1
                        self.close_connection = True
                        return
                    self.rfile = self.connection.makefile("rb", -1)
                    self.wfile = socketserver._SocketWriter(self.connection)
                    self.tunnel = True
                    return
                fake.count_stray(host)
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # a program that drops a connection mid-answer is no news

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def serves(self, host):
        return (host in SITES or (self.heavy is not None and host in heavy.CDN_HOSTS)
                or (self.ads is not None and host in ads.HOSTS))

    def proxy_switch(self):
        return f"--proxy-server=http://127.0.0.1:{self.port}"

    def count_scheme(self, tls):
        key = (self.who, "https" if tls else "http")
        self.schemes[key] = self.schemes.get(key, 0) + 1

    def count_stray(self, host):
        with self.lock:
            key = (self.who, host)
            self.stray[key] = self.stray.get(key, 0) + 1

    def answer(self, handler, host, url, arrival):
        length = int(handler.headers.get("Content-Length") or 0)
        data = handler.rfile.read(length) if length else b""
        if self.ads is not None and host in ads.HOSTS:
            self.answer_third(handler, host, url, arrival, data)
            return
        cdn = self.heavy is not None and host in heavy.CDN_HOSTS
        site = heavy.CDN_HOSTS[host] if cdn else SITES.get(host)
        tls = getattr(handler, "tunnel", False)
        with self.lock:
            self.requests += 1
            if site is not None:
                self.count_scheme(tls)
            if cdn:
                self.cdn[(self.who, host)] = self.cdn.get((self.who, host), 0) + 1
            if self.log:
                scheme = "https" if tls else "http"
                self.log.write(f"{arrival:.3f} {handler.command} {scheme}://{host}{url.path}?{url.query}\n")
        status, kind, body = 200, "text/html; charset=utf-8", b""
        if site is None or handler.command == "OPTIONS":
            if site is None:
                self.count_stray(host)
            status, body = 404, b"<h1>Not found</h1>"
        elif cdn:
            self.answer_heavy(handler, site, host, url, arrival, cdn=True)
            return
        elif url.path == "/__bench/loaded":
            query = urllib.parse.parse_qs(url.query)
            with self.lock:
                self.beacons.append((arrival, query.get("site", ["?"])[0], query.get("vis", ["?"])[0]))
                self.lock.notify_all()
            status = 204
        elif url.path == "/__bench/start":
            body = self.start
        elif url.path.startswith("/__bench/img/"):
            k = url.path[len("/__bench/img/"):].split(".")[0]
            kind = "image/png"
            body = self.images[site][int(k) % light.THUMBNAILS] if k.isdigit() else self.favicon
        elif url.path == "/__bench/logo.svg":
            kind, body = "image/svg+xml", self.logos[site]
        elif url.path == "/favicon.ico":
            kind, body = "image/png", self.favicon
        elif self.heavy is not None:
            self.answer_heavy(handler, site, host, url, arrival)
            return
        else:
            body = self.pages[site]
            with self.lock:
                self.page_requests.append((host, url.path + ("?" + url.query if url.query else ""), arrival,
                                           getattr(handler, "tunnel", False)))
        reason = {200: "OK", 204: "No Content", 404: "Not Found"}[status]
        head = (f"HTTP/1.1 {status} {reason}\r\nContent-Type: {kind}\r\nCache-Control: no-store\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        if handler.command == "HEAD":
            body = b""
        try:
            handler.wfile.write(head + body)
        except OSError:
            handler.close_connection = True

    def answer_heavy(self, handler, site, host, url, arrival, cdn=False):
        got = self.heavy.answer(site, url)
        if got is None and cdn:
            got = 404, heavy.Asset("text/plain", b"no such file", heavy.NO_STORE)
        elif got is None:
            page = self.heavy.page(site, heavy.query_of(site, url))
            if self.ads is not None:
                page = self.ads.page(site, heavy.query_of(site, url), page.body,
                                     heavy.SHAPES[site]["render"] == "server")
            got = 200, page
            with self.lock:
                self.page_requests.append((host, url.path + ("?" + url.query if url.query else ""), arrival,
                                           getattr(handler, "tunnel", False)))
        status, asset = got
        body, extra = asset.body, f"Cache-Control: {asset.cache}\r\n"
        if cdn:
            # As the sites' file hosts send it: the fonts are loaded from the page's origin.
            extra += "Access-Control-Allow-Origin: *\r\n"
        if asset.cache != heavy.NO_STORE:
            extra += f"ETag: {asset.etag}\r\n"
            if handler.headers.get("If-None-Match") == asset.etag:
                status, body = 304, b""
        if body and asset.gzip is not None and "gzip" in handler.headers.get("Accept-Encoding", ""):
            body, extra = asset.gzip, extra + "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n"
        reason = {200: "OK", 304: "Not Modified", 404: "Not Found"}[status]
        head = (f"HTTP/1.1 {status} {reason}\r\nContent-Type: {asset.kind}\r\n{extra}"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        try:
            handler.wfile.write(head + (b"" if handler.command == "HEAD" else body))
        except OSError:
            handler.close_connection = True

    def answer_third(self, handler, host, url, arrival, data):
        """An ad or tracker host's answer, counted for the program running now."""
        with self.lock:
            self.requests += 1
            key = (self.who, host)
            self.third[key] = self.third.get(key, 0) + 1
            self.third_total[self.who] = self.third_total.get(self.who, 0) + 1
            self.count_scheme(getattr(handler, "tunnel", False))
            if self.log:
                scheme = "https" if getattr(handler, "tunnel", False) else "http"
                self.log.write(f"{arrival:.3f} {handler.command} {scheme}://{host}{url.path}?{url.query}\n")
        reply = self.ads.answer(host, url, handler.command, data, handler.headers.get("Origin"))
        status, kind, body, cache = reply.status, reply.kind, reply.body, reply.cache
        extra = "".join(f"{k}: {v}\r\n" for k, v in reply.headers)
        if reply.asset is not None:
            asset = reply.asset
            kind, body, cache = asset.kind, asset.body, asset.cache
            extra += f"ETag: {asset.etag}\r\n"
            if handler.headers.get("If-None-Match") == asset.etag:
                status, body = 304, b""
            elif asset.gzip is not None and "gzip" in handler.headers.get("Accept-Encoding", ""):
                body, extra = asset.gzip, extra + "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n"
        reason = {200: "OK", 204: "No Content", 302: "Found", 304: "Not Modified", 404: "Not Found"}[status]
        head = (f"HTTP/1.1 {status} {reason}\r\n" + (f"Content-Type: {kind}\r\n" if kind else "")
                + f"Cache-Control: {cache}\r\n{extra}Content-Length: {len(body)}\r\n\r\n").encode()
        try:
            handler.wfile.write(head + (b"" if handler.command == "HEAD" else body))
        except OSError:
            handler.close_connection = True

    def cdn_count(self, who):
        with self.lock:
            return sum(n for (w, _), n in self.cdn.items() if w == who)

    def third_count(self, who):
        with self.lock:
            return self.third_total.get(who, 0)

    def visible_sites(self, after):
        """The sites whose first page loaded after `after` said it was visible then."""
        with self.lock:
            first = {}
            for arrival, site, vis in self.beacons:
                if arrival > after and site not in first:
                    first[site] = vis
        return sorted(s for s, v in first.items() if v == "visible")

    def wait_beacons(self, sites, after, timeout):
        """Arrival times of the first beacon from each site after `after`, or raise."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                got = {}
                for arrival, site, _ in self.beacons:
                    if arrival > after and site in sites and site not in got:
                        got[site] = arrival
                if len(got) == len(sites):
                    return got
                left = deadline - time.monotonic()
                if left <= 0:
                    missing = sorted(set(sites) - set(got))
                    raise TimeoutError(f"no load beacon from {', '.join(missing)} within {timeout:.0f} s")
                self.lock.wait(min(left, 0.5))

    def close(self):
        self.server.shutdown()
        self.server.server_close()
