"""The light result pages: one small page a site, whatever the query (about 43 KB of HTML, six
small pictures, a little script), with the pictures and logo they load."""

import html
import random
import struct
import urllib.parse
import zlib

from . import heavy

# The same tints as the test suite's fake sites.
BACKGROUNDS = {"ebay": (255, 240, 200), "yahoo": (230, 220, 255),
               "bidway": (220, 255, 230), "amazon": (255, 225, 235)}
THUMBNAILS = 6


def png(width, height, pixel):
    """A plain RGB PNG, from a function of (x, y) -> (r, g, b)."""
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def thumbnail(site, k):
    rnd = random.Random(f"{site}-{k}")
    base = [rnd.randrange(60, 220) for _ in range(3)]
    cx, cy, r = rnd.randrange(30, 66), rnd.randrange(30, 66), rnd.randrange(14, 30)

    def pixel(x, y):
        if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
            return [(c + 90) % 256 for c in base]
        shade = (x + y) // 6
        return [min(255, c + shade) for c in base]

    return png(96, 96, pixel)


def logo(site, name):
    r, g, b = BACKGROUNDS[site]
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="180" height="48" viewBox="0 0 180 48">'
            f'<rect width="180" height="48" rx="8" fill="rgb({r // 2},{g // 2},{b // 2})"/>'
            f'<circle cx="24" cy="24" r="14" fill="#fff" opacity=".7"/>'
            f'<text x="46" y="31" font-family="DejaVu Sans, sans-serif" font-size="18" fill="#fff">'
            f'{html.escape(name)}</text></svg>').encode()


# The light pages draw on the same words as the heavy ones.
WORDS, CATEGORIES = heavy.WORDS, heavy.CATEGORIES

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


def result_page(site, title, beacon_js, query="brass lamp"):
    """About 43 KB of a plausible result page for one site; beacon_js: the fake's beacon, with
    %s for the site."""
    rnd = random.Random(site)
    q = html.escape(query)
    bg = "#%02x%02x%02x" % BACKGROUNDS[site]
    out = [f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">'
           f'<title>{q} - {title} results</title><style>{CSS % bg}</style>'
           f'<script>{PAGE_JS}</script><script>{beacon_js % site}</script></head><body>'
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
