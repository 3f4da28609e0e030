"""The four auction sites, faked on 127.0.0.1 as an HTTP proxy.

Both programs get --proxy-server pointing here, so they ask for their own fixed addresses
unchanged and every request lands here: http ones in absolute form, https ones through a
CONNECT tunnel, answered with TLS under a certificate the programs' HOMEs trust (bench.py).
Any path on a site's host gets that site's result page; pages report their window 'load' with
a beacon request, timed on the bench's clock at the moment it arrives. The heavy and ad pages
load their files from the sites' own file and picture hosts (heavypages.CDN), which the fake
serves too, counting each program's requests to them. With the ad pages the
fake also answers the ad and tracker hosts those pages use (adpages.HOSTS), counting each
program's requests to them. Other hosts get 404 and are counted, so the bench can show what
traffic a program tried to send elsewhere.
"""

import html
import http.server
import random
import socket
import socketserver
import ssl
import struct
import threading
import time
import urllib.parse
import zlib

import adpages
import heavypages

SITES = {
    "search.ebay.com": "ebay",
    "search.auctions.yahoo.com": "yahoo",
    "www.bidway.com": "bidway",
    "www.amazon.com": "amazon",
}
TITLES = {"ebay": "eBay", "yahoo": "Yahoo! Auctions", "bidway": "BidWay", "amazon": "Amazon Auctions"}
# The same tints as the test suite's fake sites.
BACKGROUNDS = {"ebay": (255, 240, 200), "yahoo": (230, 220, 255),
               "bidway": (220, 255, 230), "amazon": (255, 225, 235)}
THUMBNAILS = 6

BEACON_JS = """
window.addEventListener('load', function () {
  var n = Math.random().toString(36).slice(2) + Date.now().toString(36);
  var u = '/__bench/loaded?site=%s&nonce=' + n + '&t=' + performance.now().toFixed(1)
    + '&vis=' + document.visibilityState;
  fetch(u, {cache: 'no-store'}).catch(function () { new Image().src = u; });
});
"""


def _png(width, height, pixel):
    """A plain RGB PNG, from a function of (x, y) -> (r, g, b)."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def _thumbnail(site, k):
    rnd = random.Random(f"{site}-{k}")
    base = [rnd.randrange(60, 220) for _ in range(3)]
    cx, cy, r = rnd.randrange(30, 66), rnd.randrange(30, 66), rnd.randrange(14, 30)

    def pixel(x, y):
        if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
            return [(c + 90) % 256 for c in base]
        shade = (x + y) // 6
        return [min(255, c + shade) for c in base]

    return _png(96, 96, pixel)


def _logo(site):
    r, g, b = BACKGROUNDS[site]
    name = TITLES[site]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="180" height="48" viewBox="0 0 180 48">'
            f'<rect width="180" height="48" rx="8" fill="rgb({r // 2},{g // 2},{b // 2})"/>'
            f'<circle cx="24" cy="24" r="14" fill="#fff" opacity=".7"/>'
            f'<text x="46" y="31" font-family="DejaVu Sans, sans-serif" font-size="18" fill="#fff">'
            f'{html.escape(name)}</text></svg>').encode()


# The light pages draw on the same words as the heavy ones.
WORDS, CATEGORIES = heavypages.WORDS, heavypages.CATEGORIES

CSS = """
*{box-sizing:border-box}
body{margin:0;font:13px/1.45 "DejaVu Sans",Arial,sans-serif;color:#222;background:%s}
a{color:#0645ad;text-decoration:none}a:hover{text-decoration:underline}
header{display:flex;align-items:center;gap:16px;padding:8px 16px;background:#fff;border-bottom:2px solid #ccc}
header form{flex:1;display:flex;gap:6px}header input[type=text]{flex:1;padding:5px;border:1px solid #999}
header button{padding:5px 14px;background:#335;color:#fff;border:0;border-radius:3px}
nav.top{padding:4px 16px;background:#f7f7f7;border-bottom:1px solid #ddd;white-space:nowrap;overflow:hidden}
nav.top a{margin-right:12px}
.wrap{display:flex;gap:16px;padding:12px 16px}
aside{width:190px;flex:none}aside h3{font-size:13px;margin:12px 0 4px;border-bottom:1px solid #ccc}
aside ul{list-style:none;margin:0;padding:0}aside li{margin:2px 0}aside .n{color:#777;font-size:11px}
main{flex:1;min-width:0}.summary{margin:0 0 8px;color:#555}
.sort{float:right}.sort a{margin-left:8px}
ol.results{list-style:none;margin:0;padding:0}
ol.results li{display:flex;gap:12px;padding:10px;margin:0 0 8px;background:#fff;border:1px solid #ddd;border-radius:4px}
ol.results li:nth-child(odd){background:#fcfcfc}
ol.results img{width:96px;height:96px;flex:none;border:1px solid #eee}
.item h2{font-size:14px;margin:0 0 4px;font-weight:600}
.meta{display:grid;grid-template-columns:repeat(3,auto);gap:2px 18px;color:#444}
.price{font-weight:700;color:#a00}.bids{color:#555}.left{color:#070}.left.soon{color:#c00}
.seller a{color:#555}.badge{display:inline-block;padding:0 5px;border-radius:3px;background:#e8f0ff;color:#235;font-size:11px}
.pages{margin:14px 0;text-align:center}.pages a{display:inline-block;padding:2px 8px;border:1px solid #ccc;margin:0 2px;background:#fff}
footer{padding:12px 16px;background:#eee;border-top:1px solid #ccc;columns:4;font-size:12px}
footer a{display:block;color:#444}
"""

PAGE_JS = """
(function () {
  function fmt(s) {
    var d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
    return (d ? d + 'd ' : '') + h + 'h ' + m + 'm';
  }
  document.addEventListener('DOMContentLoaded', function () {
    var items = document.querySelectorAll('[data-ends]');
    for (var i = 0; i < items.length; i++) {
      var s = +items[i].getAttribute('data-ends');
      items[i].textContent = fmt(s);
      if (s < 3600) items[i].className += ' soon';
    }
    var total = 0, prices = document.querySelectorAll('.price');
    for (var j = 0; j < prices.length; j++) total += parseFloat(prices[j].textContent.replace(/[^0-9.]/g, ''));
    document.getElementById('avg').textContent = (total / prices.length).toFixed(2);
    document.querySelector('.sort').addEventListener('click', function (e) {
      if (e.target.tagName !== 'A') return;
      e.preventDefault();
      var ol = document.querySelector('ol.results'), lis = [].slice.call(ol.children);
      lis.sort(function (a, b) { return a.dataset.price - b.dataset.price; });
      lis.forEach(function (li) { ol.appendChild(li); });
    });
  });
})();
"""


def result_page(site, query="brass lamp"):
    """About 50 KB of a plausible result page for one site."""
    rnd = random.Random(site)
    title = TITLES[site]
    q = html.escape(query)
    bg = "#%02x%02x%02x" % BACKGROUNDS[site]
    out = [f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">'
           f'<title>{q} - {title} results</title><style>{CSS % bg}</style>'
           f'<script>{PAGE_JS}</script><script>{BEACON_JS % site}</script></head><body>'
           f'<header><a href="/"><img src="/__bench/logo.svg" width="180" height="48" alt="{title}"></a>'
           f'<form action="/search"><input type="text" name="q" value="{q}">'
           f'<button type="submit">Search</button></form><a href="/account">My account</a>'
           f'<a href="/help">Help</a></header><nav class="top">']
    out += [f'<a href="/category/{c.lower()}">{c}</a>' for c in CATEGORIES]
    out.append('</nav><div class="wrap"><aside>')
    for heading in ("Categories", "Condition", "Price", "Location", "Seller"):
        out.append(f"<h3>{heading}</h3><ul>")
        for _ in range(12):
            w = " ".join(rnd.sample(WORDS, 2)).title()
            out.append(f'<li><a href="/refine?{heading.lower()}={urllib.parse.quote(w)}">{w}</a> '
                       f'<span class="n">({rnd.randrange(3, 900)})</span></li>')
        out.append("</ul>")
    out.append(f'</aside><main><p class="summary">{rnd.randrange(300, 5000)} results for '
               f'<b>{q}</b>, average price $<span id="avg"></span>'
               f'<span class="sort">Sort: <a href="#p">price</a><a href="#e">ending</a>'
               f'<a href="#n">newest</a></span></p><ol class="results">')
    for i in range(48):
        name = " ".join(rnd.sample(WORDS, 6)).title()
        price = rnd.randrange(100, 90000) / 100
        item = rnd.randrange(10 ** 9, 10 ** 10)
        seller = rnd.choice(WORDS) + str(rnd.randrange(10, 999))
        badge = '<span class="badge">Buy it now</span>' if rnd.random() < 0.3 else ""
        out.append(
            f'<li data-price="{price}"><a href="/item/{item}"><img src="/__bench/img/{i % THUMBNAILS}.png" '
            f'alt="" width="96" height="96"></a><div class="item"><h2><a href="/item/{item}">{name}</a> '
            f'{badge}</h2><div class="meta"><span class="price">${price:.2f}</span>'
            f'<span class="bids">{rnd.randrange(0, 40)} bids</span>'
            f'<span class="left" data-ends="{rnd.randrange(60, 700000)}"></span>'
            f'<span class="seller">Seller: <a href="/seller/{seller}">{seller}</a> '
            f'({rnd.randrange(1, 9999)})</span><span>Ships from <a href="/loc/{rnd.randrange(99)}">'
            f'{rnd.choice(CATEGORIES)} County</a></span><span><a href="/watch/{item}">Watch</a> · '
            f'<a href="/similar/{item}">Similar</a></span></div></div></li>')
    out.append('</ol><div class="pages">')
    out += [f'<a href="/search?q={urllib.parse.quote(query)}&amp;page={n}">{n}</a>' for n in range(1, 21)]
    out.append("</div></main></div><footer>")
    for _ in range(48):
        w = " ".join(rnd.sample(WORDS, 2)).title()
        out.append(f'<a href="/about/{urllib.parse.quote(w)}">{w}</a>')
    out.append("</footer></body></html>")
    return "".join(out).encode()


def start_page(start_html):
    """The program's own start page, with a beacon, for Chromium's first page."""
    return start_html.replace("</head>", f"<script>{BEACON_JS % 'start'}</script></head>", 1).encode()


class FakeSites:
    def __init__(self, start_html, tls, log_path=None, pages="light"):
        """tls: (certificate file, key file) to answer CONNECT with, for every host the fake
        serves: the four sites and, with the ad pages, their third-party hosts. pages: "light"
        (one small page a site, whatever the query), "heavy" (heavypages: real bundles, fonts,
        many pictures, a page per query) or "ads" (the heavy pages with adpages' third-party
        content)."""
        self.log = open(log_path, "a", buffering=1) if log_path else None
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(*tls)
        # HTTP/1.1 inside the tunnels, as over plain http: the fake speaks no HTTP/2.
        self.tls.set_alpn_protocols(["http/1.1"])
        self.pages = {site: result_page(site) for site in SITES.values()}
        self.heavy = heavypages.HeavySites(SITES, TITLES, BEACON_JS) if pages in ("heavy", "ads") else None
        self.ads = adpages.AdKit(SITES, TITLES) if pages == "ads" else None
        self.images = {site: [_thumbnail(site, k) for k in range(THUMBNAILS)] for site in SITES.values()}
        self.logos = {site: _logo(site) for site in SITES.values()}
        self.favicon = _png(16, 16, lambda x, y: (40, 80, 160))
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
        return (host in SITES or (self.heavy is not None and host in heavypages.CDN_HOSTS)
                or (self.ads is not None and host in adpages.HOSTS))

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
        if self.ads is not None and host in adpages.HOSTS:
            self.answer_third(handler, host, url, arrival, data)
            return
        cdn = self.heavy is not None and host in heavypages.CDN_HOSTS
        site = heavypages.CDN_HOSTS[host] if cdn else SITES.get(host)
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
            body = self.images[site][int(k) % THUMBNAILS] if k.isdigit() else self.favicon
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
            got = 404, heavypages.Asset("text/plain", b"no such file", heavypages.NO_STORE)
        elif got is None:
            page = self.heavy.page(site, heavypages.query_of(site, url))
            if self.ads is not None:
                page = self.ads.page(site, heavypages.query_of(site, url), page.body,
                                     heavypages.SHAPES[site]["render"] == "server")
            got = 200, page
            with self.lock:
                self.page_requests.append((host, url.path + ("?" + url.query if url.query else ""), arrival,
                                           getattr(handler, "tunnel", False)))
        status, asset = got
        body, extra = asset.body, f"Cache-Control: {asset.cache}\r\n"
        if cdn:
            # As the sites' file hosts send it: the fonts are loaded from the page's origin.
            extra += "Access-Control-Allow-Origin: *\r\n"
        if asset.cache != heavypages.NO_STORE:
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
