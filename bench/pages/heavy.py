"""Heavy result pages for the fake sites: the weight and shape of today's auction result pages.

Each site gets a page of its own shape, built from real code that Debian packages (libjs-*,
node-react*, fonts-*), so the engines parse, compile and run what real sites ship:

  ebay    server-rendered, jQuery era: jQuery, jQuery UI, Bootstrap, lodash, Moment, d3, Chart.js
  yahoo   client-rendered with React 18 from a JSON state blob in the page
  bidway  client-rendered with Vue from an in-page template and a JSON state blob
  amazon  server-rendered, with a React widget (deals carousel) and d3 sparklines

Bundles, stylesheets, fonts and pictures come from each site's own file and picture hosts
(CDN), as on the real sites. Bundles, stylesheets and fonts are long-lived (immutable, a year),
pictures a month, pages and the bid polls no-store, as real sites send them. Pictures are generated; every query gets
addresses of its own, as a new search on a real site brings new pictures. Timers tick like a
live auction page's: countdowns every second, bid polls every few seconds, a carousel.
"""

import glob
import gzip
import hashlib
import html
import json
import random
import struct
import urllib.parse
import zlib

# (name, candidates): the first existing file wins; Debian's layout differs between releases.
LIBS = {
    "jquery": ["/usr/share/javascript/jquery/jquery.min.js"],
    "jquery-ui": ["/usr/share/javascript/jquery-ui/jquery-ui.min.js"],
    "bootstrap": ["/usr/share/javascript/bootstrap5/js/bootstrap.bundle.min.js",
                  "/usr/share/bootstrap-html/js/bootstrap.bundle.min.js"],
    "lodash": ["/usr/share/javascript/lodash/lodash.min.js"],
    "moment": ["/usr/share/javascript/moment/moment-with-locales.min.js",
               "/usr/share/javascript/moment/moment.min.js"],
    "moment-small": ["/usr/share/javascript/moment/moment.min.js"],
    "d3": ["/usr/share/javascript/d3/d3.min.js"],
    "chart": ["/usr/share/javascript/chart.js/chart.umd.js", "/usr/share/javascript/chart.js/chart.min.js",
              "/usr/share/javascript/chart.js/Chart.min.js"],
    "react": ["/usr/share/nodejs/react/umd/react.production.min.js"],
    "react-dom": ["/usr/share/nodejs/react-dom/umd/react-dom.production.min.js"],
    "vue": ["/usr/share/javascript/vue/vue.min.js", "/usr/share/nodejs/vue/dist/vue.global.prod.js"],
}
STYLES = {
    "bootstrap": ["/usr/share/javascript/bootstrap5/css/bootstrap.min.css",
                  "/usr/share/bootstrap-html/css/bootstrap.min.css"],
    "font-awesome": ["/usr/share/fonts-font-awesome/css/font-awesome.min.css"],
    "jquery-ui": ["/usr/share/javascript/jquery-ui/themes/base/jquery-ui.min.css"],
}
FONTS = {  # served under /static/fonts/, where font-awesome.css looks for its own
    "fontawesome-webfont.woff2": ["/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.woff2"],
    "fontawesome-webfont.woff": ["/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.woff"],
    "OpenSans-Regular.ttf": ["/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"],
    "OpenSans-Bold.ttf": ["/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf"],
    "Roboto-Regular.ttf": ["/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"],
    "Roboto-Medium.ttf": ["/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"],
    "Roboto-Bold.ttf": ["/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"],
    "Lato-Regular.ttf": ["/usr/share/fonts/truetype/lato/Lato-Regular.ttf"],
    "Lato-Bold.ttf": ["/usr/share/fonts/truetype/lato/Lato-Bold.ttf"],
}
# What bench/run installs for these pages.
PACKAGES = ["libjs-jquery", "libjs-jquery-ui", "libjs-bootstrap5", "libjs-lodash", "libjs-moment",
            "libjs-d3", "libjs-chart.js", "node-react", "node-react-dom", "libjs-vue",
            "fonts-font-awesome", "fonts-open-sans", "fonts-roboto-unhinted", "fonts-lato"]

SHAPES = {
    "ebay": {"render": "server", "items": 100, "lazy_after": 999, "fonts": ("OpenSans", "OpenSans-Regular.ttf", "OpenSans-Bold.ttf"),
             "bundles": [["jquery", "jquery-ui", "bootstrap", "lodash"], ["moment", "d3", "chart"]]},
    "yahoo": {"render": "react", "items": 96, "lazy_after": 24, "fonts": ("Roboto", "Roboto-Regular.ttf", "Roboto-Bold.ttf"),
              "bundles": [["react", "react-dom"], ["lodash", "moment", "chart"]]},
    "bidway": {"render": "vue", "items": 90, "lazy_after": 999, "fonts": ("Lato", "Lato-Regular.ttf", "Lato-Bold.ttf"),
               "bundles": [["vue", "jquery", "jquery-ui", "bootstrap"], ["lodash", "moment", "chart", "d3"]]},
    "amazon": {"render": "server", "items": 92, "lazy_after": 30, "fonts": ("Roboto", "Roboto-Regular.ttf", "Roboto-Medium.ttf"),
               "bundles": [["jquery", "react", "react-dom"], ["lodash", "moment-small", "d3"]]},
}
# The first-party hosts each site's files come from, as on the real sites: (bundles, stylesheets
# and fonts; pictures). Another host means another connection (and TLS handshake) for the engine.
CDN = {"ebay": ("ir.ebaystatic.com", "i.ebayimg.com"), "yahoo": ("s.yimg.com", "s.yimg.com"),
       "bidway": ("static.bidway.com", "static.bidway.com"),
       "amazon": ("images-na.ssl-images-amazon.com", "m.media-amazon.com")}
CDN_HOSTS = {host: site for site, hosts in CDN.items() for host in hosts}
THUMBS, BANNERS = 40, 6  # generated pictures per site; addresses per query map onto these

WORDS = ("brass lamp vintage antique oak table chair clock silver copper mirror frame glass "
         "vase bronze desk set rare collector edition original boxed mint used lot bundle "
         "camera lens radio tube amplifier record player vinyl poster print map atlas book "
         "first signed leather bound pocket watch gold ring pearl brooch cufflinks").split()
CATEGORIES = ("Antiques Art Books Cameras Clothing Coins Collectibles Computers Crafts Dolls "
              "Electronics Garden Home Jewelry Music Pottery Sports Stamps Tickets Toys Travel "
              "Video Watches Tools Motors Baby Health Pets Business Everything-else").split()


def find(candidates):
    for pattern in candidates:
        hits = sorted(glob.glob(pattern))
        if hits:
            return hits[0]
    return None


def missing_files():
    """Names of the library files not found: bench/run installs PACKAGES first."""
    out = []
    for table in (LIBS, STYLES, FONTS):
        out += [name for name, c in table.items() if not find(c)]
    return out


def query_of(site, url):
    """The query inside one of the four search addresses (see bench.search_addresses)."""
    if site == "amazon":
        tail = urllib.parse.unquote(url.path).rpartition("\x01")[2]
        return tail or "brass lamp"
    key = {"ebay": "query", "yahoo": "p", "bidway": "search_text"}[site]
    return urllib.parse.parse_qs(url.query).get(key, ["brass lamp"])[0]


def _png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def photo(seed, width, height, noise_bits=2):
    """A product-photo-like PNG: a shaded backdrop, an object, and sensor noise, which keeps
    it from compressing to nothing (about 25 KB at 140x140, like a real thumbnail)."""
    rnd = random.Random(seed)
    bg = [rnd.randrange(120, 230) for _ in range(3)]
    fg = [rnd.randrange(20, 200) for _ in range(3)]
    cx, cy = rnd.uniform(0.35, 0.65) * width, rnd.uniform(0.35, 0.65) * height
    rx, ry = rnd.uniform(0.18, 0.35) * width, rnd.uniform(0.18, 0.35) * height
    mask = (1 << noise_bits) - 1
    table = bytes(b & mask for b in range(256))
    rows = []
    for y in range(height):
        shade = 40 * y // height
        back = bytes(max(0, c - shade) for c in bg)
        dy = (y - cy) / ry
        if abs(dy) < 1:
            half = rx * (1 - dy * dy) ** 0.5
            x0, x1 = int(cx - half), int(cx + half)
            lit = bytes(min(255, c + int(60 * (1 - abs(dy)))) for c in fg)
            row = back * x0 + lit * (x1 - x0) + back * (width - x1)
        else:
            row = back * width
        noise = rnd.randbytes(width * 3).translate(table)
        rows.append((int.from_bytes(row, "big") ^ int.from_bytes(noise, "big")).to_bytes(width * 3, "big"))
    return _png(width, height, rows)


def _path(address):
    """The path of a scheme-relative address."""
    return "/" + address[2:].split("/", 1)[1]


def _digest(body):
    return hashlib.sha256(body).hexdigest()[:10]


class Asset:
    def __init__(self, kind, body, cache):
        self.kind, self.body, self.cache = kind, body, cache
        self.etag = '"' + _digest(body) + '"'
        text = kind.startswith(("text/", "application/javascript", "application/json", "image/svg"))
        self.gzip = gzip.compress(body, 6, mtime=0) if text else None


IMMUTABLE = "public, max-age=31536000, immutable"
PICTURE = "public, max-age=2592000"
NO_STORE = "no-store, private, max-age=0"


def _site_css(site, family, regular, bold):
    """The site's own stylesheet: web fonts, layout, and the long tail of component and
    utility rules that real sites carry (most of them unused by any one page)."""
    rnd = random.Random("css-" + site)
    out = [f"@font-face{{font-family:'{family}';src:url(/static/fonts/{regular}) format('truetype');"
           f"font-weight:400;font-display:swap}}",
           f"@font-face{{font-family:'{family}';src:url(/static/fonts/{bold}) format('truetype');"
           f"font-weight:700;font-display:swap}}",
           f"body{{font-family:'{family}',sans-serif;font-size:14px;background:#f6f6f6}}",
           ".hdr{display:flex;align-items:center;gap:12px;padding:8px 16px;background:#fff;border-bottom:1px solid #ddd}",
           ".hdr form{flex:1;display:flex}.hdr input{flex:1}",
           ".layout{display:flex;gap:16px;padding:12px 16px}.side{width:220px;flex:none}.res{flex:1;min-width:0}",
           ".item{display:flex;gap:12px;padding:12px;margin-bottom:10px;background:#fff;border:1px solid #e3e3e3;"
           "border-radius:6px;transition:background-color .4s}",
           ".item.flash{background:#fff6cc}.item img{width:140px;height:140px;object-fit:cover;flex:none}",
           ".item h3{font-size:15px;font-weight:700;margin:0 0 4px}.price{font-size:18px;font-weight:700;color:#b12704}",
           ".left{color:#0a6b0a}.left.soon{color:#c00;font-weight:700}.stars svg{width:14px;height:14px;fill:#f5a623}",
           ".tag{display:inline-block;padding:0 6px;margin-right:4px;border-radius:10px;background:#eef;font-size:11px}",
           ".banner{height:200px;overflow:hidden}.banner img{width:100%;height:200px;object-fit:cover}",
           ".spark{width:120px;height:28px}.chart-box{height:160px}",
           "@keyframes shimmer{0%{background-position:-200px 0}100%{background-position:200px 0}}",
           ".live-dot{display:inline-block;width:8px;height:8px;border-radius:50%;background:#e00;"
           "animation:pulse 1.2s ease-in-out infinite}",
           "@keyframes pulse{0%,100%{opacity:1}50%{opacity:.3}}"]
    for i in range(900):
        block = rnd.choice(("card", "tile", "srp", "ux", "btn", "nav", "flt", "badge", "promo", "gallery"))
        elem = rnd.choice(("title", "body", "media", "footer", "icon", "label", "row", "cell", "link", "wrap"))
        mod = rnd.choice(("", "--active", "--compact", "--dark", "--lg", "--sm", ":hover", ":focus-visible"))
        props = ";".join(rnd.sample([
            f"margin:{rnd.randrange(0, 24)}px {rnd.randrange(0, 24)}px", f"padding:{rnd.randrange(0, 20)}px",
            f"color:#{rnd.randrange(0x1000000):06x}", f"background:#{rnd.randrange(0x1000000):06x}",
            f"border:1px solid #{rnd.randrange(0x1000000):06x}", f"border-radius:{rnd.randrange(0, 12)}px",
            f"font-size:{rnd.randrange(10, 22)}px", "display:flex", "display:grid", "position:relative",
            f"line-height:{rnd.randrange(12, 30)}px", f"width:{rnd.randrange(10, 100)}%",
            f"box-shadow:0 {rnd.randrange(1, 6)}px {rnd.randrange(2, 12)}px rgba(0,0,0,.{rnd.randrange(1, 4)})",
            "transition:all .2s ease", "text-overflow:ellipsis", "white-space:nowrap", "overflow:hidden"], 5))
        out.append(f".{site[:2]}-{block}__{elem}{mod}{{{props}}}")
        if i % 60 == 0:
            out.append(f"@media (max-width:{rnd.randrange(480, 1400)}px){{.{site[:2]}-{block}__{elem}{{display:none}}}}")
    return "\n".join(out).encode()


STAR = ('<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 '
        '5.8 21l1.2-6.8-5-4.9 6.9-1z"/></svg>')

COMMON_JS = r"""
window.__bench = window.__bench || {};
function fmtLeft(s) {
  if (s <= 0) return 'ended';
  var d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60), x = Math.floor(s % 60);
  return (d ? d + 'd ' : '') + h + 'h ' + m + 'm ' + (d ? '' : x + 's');
}
function pollBids(site, n, apply) {
  fetch('/api/bids?site=' + site + '&n=' + n + '&t=' + Date.now(), {cache: 'no-store'})
    .then(function (r) { return r.json(); }).then(apply).catch(function () {});
}
"""

APP_JS = {
    "ebay": r"""
$(function () {
  var t0 = Date.now(), $left = $('.left[data-ends]'), $items = $('.item');
  function tick() {
    var now = (Date.now() - t0) / 1000;
    $left.each(function () {
      var s = +this.getAttribute('data-ends') - now;
      this.textContent = fmtLeft(s);
      if (s < 3600) this.classList.add('soon');
    });
  }
  tick(); setInterval(tick, 1000);
  setInterval(function () {
    pollBids('ebay', $items.length, function (d) {
      $items.each(function (i) {
        var u = d.items[i]; if (!u || !u.changed) return;
        var $it = $(this);
        $it.find('.price').text('$' + u.price.toFixed(2));
        $it.find('.bids').text(u.bids + ' bids');
        $it.addClass('flash'); setTimeout(function () { $it.removeClass('flash'); }, 600);
      });
    });
  }, 5000);
  $('.listed').each(function () { this.textContent = moment(+this.getAttribute('data-ts')).fromNow(); });
  try { new bootstrap.Carousel(document.getElementById('deals'), {interval: 4000, ride: 'carousel'}); } catch (e) {}
  try { $('#price-range').slider({range: true, min: 0, max: 1000, values: [0, 1000]}); } catch (e) {}
  try { $('#refine').accordion({heightStyle: 'content'}); } catch (e) {}
  $('.watch').on('click', function (e) { e.preventDefault(); $(this).toggleClass('on'); });
  $('.hdr input').on('input', _.debounce(function () {}, 200));
  var prices = _.map($('.price').toArray(), function (e) { return parseFloat(e.textContent.slice(1)); });
  $('#avg').text(_.round(_.mean(prices), 2));
  try {
    new Chart(document.getElementById('trend'), {type: 'line', data: {labels: _.range(30),
      datasets: [{label: 'Sold price', data: _.map(_.range(30), function (i) { return 40 + 20 * Math.sin(i / 3) + i; })}]},
      options: {responsive: true, maintainAspectRatio: false}});
  } catch (e) {}
  $('.spark').each(function () {
    var svg = d3.select(this), pts = _.range(12).map(function (i) { return [i * 10, 4 + Math.random() * 20]; });
    svg.selectAll('circle').data(pts).enter().append('circle')
      .attr('cx', function (p) { return p[0]; }).attr('cy', function (p) { return p[1]; }).attr('r', 2);
  });
});
""",
    "yahoo": r"""
(function () {
  var h = React.createElement, state = JSON.parse(document.getElementById('__STATE__').textContent);
  var t0 = Date.now();
  function Stars(p) { var s = []; for (var i = 0; i < p.n; i++) s.push(h('svg', {key: i, viewBox: '0 0 24 24'},
    h('path', {d: 'M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 5.8 21l1.2-6.8-5-4.9 6.9-1z'}))); return h('span', {className: 'stars'}, s); }
  function Row(p) {
    var it = p.item, left = it.ends - p.now;
    return h('li', {className: 'item' + (p.flash ? ' flash' : '')},
      h('a', {href: it.url}, h('img', {src: it.img, width: 140, height: 140, alt: '', loading: p.lazy ? 'lazy' : 'eager'})),
      h('div', {className: 'body'},
        h('h3', null, h('a', {href: it.url}, it.title)),
        h('div', {className: 'meta'},
          h('span', {className: 'price'}, '$' + it.price.toFixed(2)), ' ',
          h('span', {className: 'bids'}, it.bids + ' bids'), ' ',
          h('span', {className: 'left' + (left < 3600 ? ' soon' : '')}, fmtLeft(left)), ' ',
          h(Stars, {n: it.stars}), ' ', h('span', {className: 'listed'}, moment(it.listed).fromNow())),
        h('p', {className: 'desc'}, it.desc),
        h('div', null, it.tags.map(function (t) { return h('span', {key: t, className: 'tag'}, t); })),
        h('a', {href: '#', className: 'watch', onClick: function (e) { e.preventDefault(); }}, h('i', {className: 'fa fa-heart-o'}), ' Watch')));
  }
  function TrendChart() {
    var ref = React.useRef(null);
    React.useEffect(function () {
      try { new Chart(ref.current, {type: 'bar', data: {labels: _.range(24), datasets: [{label: 'Bids per hour',
        data: _.range(24).map(function (i) { return 10 + (i * 7) % 23; })}]}, options: {maintainAspectRatio: false}}); } catch (e) {}
    }, []);
    return h('div', {className: 'chart-box'}, h('canvas', {ref: ref}));
  }
  function App() {
    var s = React.useState({now: 0, items: state.items, flash: {}}), st = s[0], set = s[1];
    React.useEffect(function () {
      var a = setInterval(function () { set(function (o) { return _.assign({}, o, {now: (Date.now() - t0) / 1000}); }); }, 1000);
      var b = setInterval(function () {
        pollBids('yahoo', state.items.length, function (d) {
          set(function (o) {
            var flash = {}, items = o.items.map(function (it, i) {
              var u = d.items[i]; if (!u || !u.changed) return it; flash[i] = 1;
              return _.assign({}, it, {price: u.price, bids: u.bids});
            });
            return _.assign({}, o, {items: items, flash: flash});
          });
        });
      }, 3000);
      return function () { clearInterval(a); clearInterval(b); };
    }, []);
    return h('div', null,
      h('header', {className: 'hdr'}, h('b', null, state.title), h('form', {action: '/search/auc'},
        h('input', {name: 'p', defaultValue: state.query, className: 'form-control'}),
        h('button', {className: 'btn btn-primary'}, 'Search')), h('span', {className: 'live-dot'})),
      h('div', {className: 'layout'},
        h('aside', {className: 'side'}, h(TrendChart), state.facets.map(function (f) {
          return h('div', {key: f.name}, h('h4', null, f.name), h('ul', {className: 'list-unstyled'}, f.values.map(function (v) {
            return h('li', {key: v.label}, h('label', null, h('input', {type: 'checkbox'}), ' ', v.label, ' (', v.n, ')')); })));
        })),
        h('main', {className: 'res'}, h('p', null, state.total + ' results for ', h('b', null, state.query)),
          h('ol', {className: 'list-unstyled'}, st.items.map(function (it, i) {
            return h(Row, {key: it.id, item: it, now: st.now, flash: st.flash[i], lazy: i >= state.lazyAfter}); })))));
  }
  var el = document.getElementById('root');
  if (ReactDOM.createRoot) { var root = ReactDOM.createRoot(el); ReactDOM.flushSync(function () { root.render(h(App)); }); }
  else ReactDOM.render(h(App), el);
})();
""",
    "bidway": r"""
(function () {
  var state = JSON.parse(document.getElementById('__STATE__').textContent), t0 = Date.now();
  var options = {
    data: function () { return {now: 0, items: state.items, facets: state.facets, query: state.query, total: state.total, flash: {}}; },
    computed: {avg: function () { return _.round(_.meanBy(this.items, 'price'), 2); }},
    methods: {
      left: function (it) { return fmtLeft(it.ends - this.now); },
      soon: function (it) { return it.ends - this.now < 3600; },
      listed: function (it) { return moment(it.listed).fromNow(); }
    },
    mounted: function () {
      var vm = this;
      setInterval(function () { vm.now = (Date.now() - t0) / 1000; }, 1000);
      setInterval(function () {
        pollBids('bidway', vm.items.length, function (d) {
          var flash = {};
          vm.items.forEach(function (it, i) { var u = d.items[i]; if (u && u.changed) { it.price = u.price; it.bids = u.bids; flash[i] = 1; } });
          vm.flash = flash;
          if (chart) { chart.data.datasets[0].data.push(d.items[0].price); chart.data.datasets[0].data.shift(); chart.update(); }
        });
      }, 5000);
      var chart = null;
      try {
        chart = new Chart(document.getElementById('trend'), {type: 'line', data: {labels: _.range(20),
          datasets: [{label: 'Price of the top lot', data: _.range(20).map(function (i) { return 50 + i * 2; })}]},
          options: {maintainAspectRatio: false}});
      } catch (e) {}
      try { jQuery('#price-range').slider({range: true, min: 0, max: 1000, values: [0, 1000]}); } catch (e) {}
      try { new bootstrap.Carousel(document.getElementById('deals'), {interval: 5000, ride: 'carousel'}); } catch (e) {}
      document.querySelectorAll('.spark').forEach(function (el) {
        var svg = d3.select(el), pts = _.range(12).map(function (i) { return [i * 10, 4 + Math.random() * 20]; });
        svg.selectAll('rect').data(pts).enter().append('rect').attr('x', function (p) { return p[0]; })
          .attr('y', function (p) { return 28 - p[1]; }).attr('width', 8).attr('height', function (p) { return p[1]; });
      });
    }
  };
  if (Vue.createApp) Vue.createApp(options).mount('#app');
  else new Vue(_.assign({el: '#app'}, options));
})();
""",
    "amazon": r"""
(function () {
  var h = React.createElement, deals = JSON.parse(document.getElementById('__DEALS__').textContent), t0 = Date.now();
  function Deals() {
    var s = React.useState({now: 0, at: 0}), st = s[0], set = s[1];
    React.useEffect(function () {
      var a = setInterval(function () { set(function (o) { return {now: (Date.now() - t0) / 1000, at: o.at}; }); }, 1000);
      var b = setInterval(function () { set(function (o) { return {now: o.now, at: (o.at + 1) % deals.length}; }); }, 5000);
      return function () { clearInterval(a); clearInterval(b); };
    }, []);
    return h('div', {className: 'deals'}, h('h4', null, "Today's deals ", h('span', {className: 'live-dot'})),
      h('div', {className: 'strip', style: {display: 'flex', gap: '8px', overflow: 'hidden'}},
        deals.map(function (d, i) {
          return h('div', {key: d.id, className: 'deal', style: {transform: 'translateX(' + (-st.at * 150) + 'px)', transition: 'transform .5s'}},
            h('img', {src: d.img, width: 140, height: 140, alt: ''}), h('div', {className: 'price'}, '$' + d.price.toFixed(2)),
            h('div', {className: 'left'}, fmtLeft(d.ends - st.now)));
        })));
  }
  var el = document.getElementById('deals-root');
  if (ReactDOM.createRoot) { var root = ReactDOM.createRoot(el); ReactDOM.flushSync(function () { root.render(h(Deals)); }); }
  else ReactDOM.render(h(Deals), el);
  jQuery(function ($) {
    var $left = $('.left[data-ends]'), $items = $('.item');
    function tick() { var now = (Date.now() - t0) / 1000; $left.each(function () { var s = +this.getAttribute('data-ends') - now;
      this.textContent = fmtLeft(s); if (s < 3600) this.classList.add('soon'); }); }
    tick(); setInterval(tick, 1000);
    setInterval(function () { pollBids('amazon', $items.length, function (d) { $items.each(function (i) { var u = d.items[i];
      if (u && u.changed) $(this).find('.price').text('$' + u.price.toFixed(2)); }); }); }, 10000);
    $('.listed').each(function () { this.textContent = moment(+this.getAttribute('data-ts')).fromNow(); });
    function sparks() {
      $('.spark').each(function () {
        var svg = d3.select(this); svg.selectAll('*').remove();
        var pts = _.range(12).map(function (i) { return [i * 10, 4 + Math.random() * 20]; });
        svg.selectAll('circle').data(pts).enter().append('circle').attr('cx', function (p) { return p[0]; })
          .attr('cy', function (p) { return p[1]; }).attr('r', 2);
      });
    }
    sparks(); setInterval(sparks, 10000);
  });
})();
""",
}


class HeavySites:
    """Pages, bundles, stylesheets, fonts and pictures of the four heavy sites."""

    def __init__(self, sites, titles, beacon_js):
        self.sites, self.titles, self.beacon_js = sites, titles, beacon_js
        self.static = {}  # path -> Asset
        self.pages = {}  # (site, query) -> Asset
        self.bundles, self.styles = {}, {}
        for name, cands in FONTS.items():
            path = find(cands)
            if path:
                kind = "font/woff2" if name.endswith("woff2") else "font/woff" if name.endswith("woff") else "font/ttf"
                self.static[f"/static/fonts/{name}"] = Asset(kind, open(path, "rb").read(), IMMUTABLE)
        libs = {n: open(find(c), "rb").read() for n, c in LIBS.items() if find(c)}
        common = {n: open(find(c), "rb").read() for n, c in STYLES.items() if find(c)}
        for site, shape in SHAPES.items():
            self.bundles[site] = []
            for k, names in enumerate(shape["bundles"]):
                body = b"\n;".join(libs[n] for n in names if n in libs)
                self._add_static(site, f"vendor{k}", "js", "application/javascript", body)
            body = (COMMON_JS + APP_JS[site]).encode()
            self._add_static(site, "app", "js", "application/javascript", body)
            self.styles[site] = []
            for name in ("bootstrap", "font-awesome", "jquery-ui"):
                if name in common:
                    self._add_static(site, name, "css", "text/css", common[name])
            family, regular, bold = shape["fonts"]
            self._add_static(site, "site", "css", "text/css", _site_css(site, family, regular, bold))
        self.thumbs = {s: [photo(f"{s}-t{k}", 140, 140) for k in range(THUMBS)] for s in SHAPES}
        self.banners = {s: [photo(f"{s}-b{k}", 600, 200, 2) for k in range(BANNERS)] for s in SHAPES}

    def _add_static(self, site, name, ext, kind, body):
        path = f"/static/{site}/{name}.{_digest(body)}.{ext}"
        self.static[path] = Asset(kind, body, IMMUTABLE)
        # Scheme-relative, so the pages load them over https as they are loaded.
        (self.bundles if ext == "js" else self.styles)[site].append(f"//{CDN[site][0]}{path}")

    def weights(self):
        """Bytes of one fresh load of each site's page, by kind (for the notes)."""
        out = {}
        for site in SHAPES:
            page = self.page(site, "brass lamp")
            out[site] = {"html": len(page.body), "js": sum(len(self.static[_path(p)].body) for p in self.bundles[site]),
                         "css": sum(len(self.static[_path(p)].body) for p in self.styles[site]),
                         "pictures": SHAPES[site]["items"] + BANNERS}
        return out

    def answer(self, site, url):
        """(status, Asset) for a path on one of the sites, or None when it is a result page's."""
        path = url.path
        if path.startswith("/static/"):
            asset = self.static.get(path)
            return (200, asset) if asset else (404, Asset("text/plain", b"no such file", NO_STORE))
        if path.startswith("/img/"):
            # /img/<site>/<query tag>/<t|b><n>.png
            parts = path.split("/")
            name = parts[-1].split(".")[0]
            n = int(name[1:]) if name[1:].isdigit() else 0
            tag = int(parts[-2], 16) if len(parts) > 3 and all(c in "0123456789abcdef" for c in parts[-2]) else 0
            key = f"{path}"
            asset = self.static.get(key)
            if asset is None:
                pool = self.banners[site] if name.startswith("b") else self.thumbs[site]
                asset = Asset("image/png", pool[(tag + n) % len(pool)], PICTURE)
                if len(self.static) < 200000:
                    self.static[key] = asset
            return 200, asset
        if path == "/api/bids":
            q = urllib.parse.parse_qs(url.query)
            n = min(200, int(q.get("n", ["50"])[0] or 50))
            rnd = random.Random()
            items = [{"price": round(rnd.uniform(1, 900), 2), "bids": rnd.randrange(0, 60),
                      "changed": rnd.random() < 0.1} for _ in range(n)]
            return 200, Asset("application/json", json.dumps({"items": items}).encode(), NO_STORE)
        return None

    def page(self, site, query):
        key = (site, query)
        page = self.pages.get(key)
        if page is None:
            page = Asset("text/html; charset=utf-8", self._render(site, query), NO_STORE)
            if len(self.pages) < 1000:
                self.pages[key] = page
        return page

    # --- the pages -------------------------------------------------------------------------

    def _items(self, site, query, count):
        rnd = random.Random(f"{site}|{query}")
        tag = int(hashlib.sha256(query.encode()).hexdigest()[:6], 16)
        qwords = [w for w in query.lower().split() if w][:3]
        out = []
        for i in range(count):
            title = " ".join(qwords + rnd.sample(WORDS, 7)).title()
            out.append({
                "id": f"{rnd.randrange(10 ** 11, 10 ** 12)}", "title": title,
                "url": f"/itm/{urllib.parse.quote(title.replace(' ', '-'))}/{i}",
                "img": f"//{CDN[site][1]}/img/{site}/{tag:06x}/t{i}.png", "price": round(rnd.uniform(1, 900), 2),
                "bids": rnd.randrange(0, 60), "ends": rnd.randrange(120, 7 * 86400), "stars": rnd.randrange(1, 6),
                "listed": 1_700_000_000_000 - rnd.randrange(0, 30 * 86400_000),
                "seller": rnd.choice(WORDS) + str(rnd.randrange(10, 9999)), "feedback": rnd.randrange(1, 99999),
                "ship": rnd.choice(["Free shipping", f"+${rnd.randrange(3, 30)}.99 shipping", "Local pickup"]),
                "loc": rnd.choice(CATEGORIES) + " County",
                "desc": " ".join(rnd.choice(WORDS) for _ in range(rnd.randrange(18, 34))).capitalize() + ".",
                "tags": rnd.sample(["Buy It Now", "Best Offer", "Top Rated", "Returns", "Authenticated",
                                    "New", "Used", "Refurbished", "Hot", "Ending soon"], 3),
                "specs": {k: rnd.choice(WORDS) for k in ("brand", "material", "era", "colour", "style", "origin")},
            })
        return out, tag

    def _facets(self, site, query):
        rnd = random.Random(f"facets|{site}|{query}")
        return [{"name": name, "values": [{"label": " ".join(rnd.sample(WORDS, 2)).title(), "n": rnd.randrange(2, 2000)}
                                          for _ in range(14)]}
                for name in ("Category", "Condition", "Price", "Brand", "Material", "Era", "Location", "Seller")]

    def _head(self, site, query):
        title = self.titles[site]
        styles = "".join(f'<link rel="stylesheet" href="{p}">' for p in self.styles[site])
        return (f'<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">'
                f'<meta name="viewport" content="width=device-width, initial-scale=1">'
                f'<title>{html.escape(query)} | {title}</title>{styles}'
                f'<script>{self.beacon_js % site}</script></head>')

    def _scripts(self, site):
        return "".join(f'<script src="{p}"></script>' for p in self.bundles[site])

    def _nav(self, rnd):
        return ('<nav class="navbar navbar-expand bg-light px-3"><ul class="navbar-nav flex-wrap">'
                + "".join(f'<li class="nav-item"><a class="nav-link" href="/b/{c.lower()}">{c}</a></li>'
                          for c in CATEGORIES) + "</ul></nav>")

    def _carousel(self, site, tag):
        slides = "".join(f'<div class="carousel-item{" active" if k == 0 else ""}"><img src="//{CDN[site][1]}/img/{site}/{tag:06x}/b{k}.png" '
                         f'class="d-block w-100" alt="" width="600" height="200"></div>' for k in range(BANNERS))
        return f'<div id="deals" class="carousel slide banner" data-bs-ride="carousel"><div class="carousel-inner">{slides}</div></div>'

    def _facet_html(self, facets):
        out = ['<div id="refine">']
        for f in facets:
            out.append(f'<h4>{f["name"]}</h4><div><ul class="list-unstyled">')
            out += [f'<li><label class="form-check-label"><input type="checkbox" class="form-check-input"> '
                    f'{html.escape(v["label"])} <span class="text-muted">({v["n"]})</span></label></li>' for v in f["values"]]
            out.append("</ul></div>")
        out.append('</div><div id="price-range" class="my-3"></div>')
        return "".join(out)

    def _item_html(self, it, i, lazy_after):
        lazy = ' loading="lazy"' if i >= lazy_after else ""
        specs = "".join(f'<li class="{k}"><span class="k">{k.title()}</span> <span class="v">{v}</span></li>'
                        for k, v in it["specs"].items())
        tags = "".join(f'<span class="tag">{t}</span>' for t in it["tags"])
        return (f'<li class="item s-item" data-id="{it["id"]}" data-price="{it["price"]}">'
                f'<a class="s-item__link" href="{it["url"]}"><img src="{it["img"]}" alt="{html.escape(it["title"])}" '
                f'width="140" height="140"{lazy}></a><div class="s-item__info clearfix">'
                f'<h3 class="s-item__title"><a href="{it["url"]}">{html.escape(it["title"])}</a></h3>'
                f'<div class="s-item__subtitle">{tags}</div><div class="s-item__details row g-1">'
                f'<div class="col-4"><span class="price s-item__price">${it["price"]:.2f}</span></div>'
                f'<div class="col-4"><span class="bids s-item__bids">{it["bids"]} bids</span> · '
                f'<span class="left s-item__time-left" data-ends="{it["ends"]}"></span></div>'
                f'<div class="col-4"><span class="s-item__shipping">{it["ship"]}</span></div>'
                f'<div class="col-6"><span class="stars">{STAR * it["stars"]}</span> '
                f'<span class="s-item__seller">{it["seller"]} ({it["feedback"]})</span></div>'
                f'<div class="col-6"><span class="s-item__location">from {it["loc"]}</span> · '
                f'<span class="listed" data-ts="{it["listed"]}"></span></div></div>'
                f'<p class="s-item__desc">{it["desc"]}</p><ul class="s-item__specs list-inline">{specs}</ul>'
                f'<svg class="spark" viewBox="0 0 120 28"></svg> '
                f'<a href="#" class="watch btn btn-sm btn-outline-secondary"><i class="fa fa-heart-o"></i> Watch</a> '
                f'<a href="{it["url"]}#similar" class="btn btn-sm btn-link"><i class="fa fa-clone"></i> Similar</a>'
                f'</div></li>')

    def _footer(self, rnd):
        cols = "".join('<div class="col"><ul class="list-unstyled">' + "".join(
            f'<li><a href="/help/{w}">{w.title()}</a></li>' for w in rnd.sample(WORDS, 12)) + "</ul></div>" for _ in range(6))
        return f'<footer class="container-fluid bg-light py-3"><div class="row">{cols}</div></footer>'

    def _header(self, site, query, action, name):
        return (f'<header class="hdr"><a href="/"><b>{self.titles[site]}</b></a><form action="{action}">'
                f'<input type="text" class="form-control" name="{name}" value="{html.escape(query)}">'
                f'<button class="btn btn-primary" type="submit"><i class="fa fa-search"></i> Search</button></form>'
                f'<a href="/account"><i class="fa fa-user"></i> Account</a> <span class="live-dot"></span></header>')

    def _render(self, site, query):
        shape = SHAPES[site]
        rnd = random.Random(f"page|{site}|{query}")
        items, tag = self._items(site, query, shape["items"])
        facets = self._facets(site, query)
        total = rnd.randrange(800, 90000)
        head = self._head(site, query)
        if shape["render"] == "server":
            listing = "".join(self._item_html(it, i, shape["lazy_after"]) for i, it in enumerate(items))
            extra = ""
            if site == "amazon":
                deals = [{"id": it["id"], "img": f"//{CDN[site][1]}/img/{site}/{tag:06x}/t{80 + k}.png", "price": it["price"],
                          "ends": it["ends"]} for k, it in enumerate(items[:12])]
                extra = (f'<div id="deals-root"></div><script type="application/json" id="__DEALS__">'
                         f'{json.dumps(deals)}</script>')
                top = ""
            else:
                top = self._carousel(site, tag)
            body = (f'<body>{self._header(site, query, "/sch", "query")}{self._nav(rnd)}{top}'
                    f'<div class="layout"><aside class="side"><div class="chart-box"><canvas id="trend"></canvas></div>'
                    f'{self._facet_html(facets)}</aside><main class="res">{extra}'
                    f'<p>{total} results for <b>{html.escape(query)}</b> · average ${"<span id=avg></span>"}</p>'
                    f'<ol class="list-unstyled srp-results">{listing}</ol>'
                    f'<nav><ul class="pagination">' + "".join(
                        f'<li class="page-item"><a class="page-link" href="?page={n}">{n}</a></li>' for n in range(1, 11))
                    + f'</ul></nav></main></div>{self._footer(rnd)}{self._scripts(site)}</body></html>')
            return (head + body).encode()
        # Client-rendered sites ship the whole store in the page: each lot's gallery and bid history.
        for it in items:
            it["gallery"] = [f"//{CDN[site][1]}/img/{site}/{tag:06x}/g{it['id']}-{k}.png" for k in range(6)]
            it["history"] = [{"bidder": f"{rnd.choice(WORDS)[0]}***{rnd.randrange(10)}", "amount": round(it["price"] * (0.5 + k / 40), 2),
                              "at": it["listed"] + k * 3_600_000} for k in range(26)]
        state = {"title": self.titles[site], "query": query, "total": total, "items": items, "facets": facets,
                 "lazyAfter": shape["lazy_after"]}
        blob = json.dumps(state).replace("</", "<\\/")
        if shape["render"] == "react":
            body = (f'<body><div id="root"></div>{self._footer(rnd)}'
                    f'<script type="application/json" id="__STATE__">{blob}</script>{self._scripts(site)}</body></html>')
            return (head + body).encode()
        # Vue: the template is in the page and compiled in the browser.
        template = (
            f'<div id="app">{self._header(site, query, "/index.php", "search_text")}{self._carousel(site, tag)}'
            '<div class="layout"><aside class="side"><div class="chart-box"><canvas id="trend"></canvas></div>'
            '<div id="price-range" class="my-3"></div>'
            '<div v-for="f in facets" :key="f.name"><h4>{{ f.name }}</h4><ul class="list-unstyled">'
            '<li v-for="v in f.values" :key="v.label"><label><input type="checkbox"> {{ v.label }} ({{ v.n }})</label></li>'
            '</ul></div></aside><main class="res"><p>{{ total }} results for <b>{{ query }}</b>, average ${{ avg }}</p>'
            '<ol class="list-unstyled"><li v-for="(it, i) in items" :key="it.id" class="item" :class="{flash: flash[i]}">'
            '<a :href="it.url"><img :src="it.img" width="140" height="140" alt=""></a><div class="body">'
            '<h3><a :href="it.url">{{ it.title }}</a></h3><div class="meta"><span class="price">${{ it.price.toFixed(2) }}</span> '
            '<span class="bids">{{ it.bids }} bids</span> <span class="left" :class="{soon: soon(it)}">{{ left(it) }}</span> '
            '<span class="listed">{{ listed(it) }}</span> <span class="stars">'
            '<svg v-for="n in it.stars" :key="n" viewBox="0 0 24 24"><path d="M12 2l3.1 6.3 6.9 1-5 4.9 1.2 6.8L12 17.8 '
            '5.8 21l1.2-6.8-5-4.9 6.9-1z"/></svg></span></div><p class="desc">{{ it.desc }}</p>'
            '<ul class="list-inline"><li v-for="(v, k) in it.specs" :key="k" class="list-inline-item">{{ k }}: {{ v }}</li></ul>'
            '<span v-for="t in it.tags" :key="t" class="tag">{{ t }}</span> <svg class="spark" v-if="i < 12" viewBox="0 0 120 28"></svg>'
            '<a href="#" class="btn btn-sm btn-outline-secondary"><i class="fa fa-heart-o"></i> Watch</a></div></li></ol>'
            '</main></div></div>')
        body = (f'<body>{template}{self._footer(rnd)}<script type="application/json" id="__STATE__">{blob}</script>'
                f'{self._scripts(site)}</body></html>')
        return (head + body).encode()
