"""Ad and tracker content for the heavy pages, on the real third-party hosts that carry it.

Each site's heavy page gets what an ad-funded result page loads from others: a tag manager that
loads the rest, two analytics tags with their beacons, an ad library with its implementation,
header bidding to six exchanges, ad iframes with animated creatives, a social pixel, a session
recorder, comScore and Quantcast pixels, two recommendation widgets, a viewability script and a
dozen cookie syncs. The fake answers every one of these hosts (all blocked by the filter lists
Debian ships with uBlock Origin), so a blocker's savings show, and nothing leaves the machine.

Script bodies are generated (seeded, the same every run) to the sizes real tags have, and they
work when run: a module table that is partly required at start, functions that hash, sort,
serialise and parse, then each tag's own behaviour (DOM, timers, observers, requests). Their
start-up work is sized from published per-tag main-thread times (see bench/README.md).
"""

import hashlib
import html
import json
import random
import urllib.parse

from . import heavy

# Host -> what it serves. Every address in the pages is scheme-relative, so a tab that is on
# https (or a host Chromium upgrades by its HSTS preload list) loads it all the same.
HOSTS = {
    "www.googletagmanager.com": "tag manager (gtm.js) and GA4's gtag.js",
    "www.google-analytics.com": "analytics.js, page-view and event beacons",
    "securepubads.g.doubleclick.net": "GPT ad library, its implementation, ad requests, impression pixels",
    "pagead2.googlesyndication.com": "AdSense library, its implementation, the AdSense iframe",
    "tpc.googlesyndication.com": "SafeFrame ad iframes, their script, creative images",
    "c.amazon-adsystem.com": "Amazon header bidding library (apstag.js)",
    "aax.amazon-adsystem.com": "Amazon bids (POST), cookie sync",
    "acdn.adnxs.com": "Prebid.js",
    "ib.adnxs.com": "AppNexus bids (POST), cookie syncs",
    "static.criteo.net": "Criteo publisher tag",
    "bidder.criteo.com": "Criteo bids (POST), cookie sync",
    "fastlane.rubiconproject.com": "Rubicon bids (POST), cookie sync",
    "hbopenbid.pubmatic.com": "PubMatic bids (POST), cookie syncs",
    "tlx.3lift.com": "TripleLift bids (POST), cookie sync",
    "x.bidswitch.net": "cookie syncs",
    "connect.facebook.net": "Meta pixel library and its configuration",
    "www.facebook.com": "Meta pixel (/tr)",
    "static.hotjar.com": "Hotjar loader and session-recording modules",
    "in.hotjar.com": "Hotjar visit data and recording uploads (POST)",
    "sb.scorecardresearch.com": "comScore beacon.js and its pixel (redirected once)",
    "cdn.taboola.com": "Taboola widget, recommendations, thumbnails, cookie sync",
    "widgets.outbrain.com": "Outbrain widget, recommendations, thumbnails, cookie sync",
    "secure.quantserve.com": "Quantcast quant.js and its pixel",
    "z.moatads.com": "Moat viewability script and pixels",
}

GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00"
       b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
NO_STORE = "no-cache, no-store, must-revalidate"
PREBID = "9.20.0"
GPT_VERSION = "m202412050101"

# The tags: name -> (host, path, decoded bytes, start-up work in ms on the bench machine, cache).
# Sizes follow the Web Almanac's per-tag transfer sizes (about a third of these, gzipped); the
# work, third-party-web's average main-thread time per tag divided by Lighthouse's 4x CPU
# slowdown. Together about 1.7 MB a page.
SCRIPTS = {
    "gtm": ("www.googletagmanager.com", "/gtm.js", 180_000, 80, "private, max-age=900"),
    "gtag": ("www.googletagmanager.com", "/gtag/js", 120_000, 38, "private, max-age=900"),
    "analytics": ("www.google-analytics.com", "/analytics.js", 50_000, 20, "public, max-age=7200"),
    "gpt": ("securepubads.g.doubleclick.net", "/tag/js/gpt.js", 60_000, 15, "private, max-age=900, stale-while-revalidate=3600"),
    "pubads": ("securepubads.g.doubleclick.net", f"/pagead/managed/js/gpt/{GPT_VERSION}/pubads_impl.js", 230_000, 40,
               "public, immutable, max-age=31536000"),
    "adsbygoogle": ("pagead2.googlesyndication.com", "/pagead/js/adsbygoogle.js", 100_000, 20, "public, max-age=3600"),
    "show_ads": ("pagead2.googlesyndication.com", f"/pagead/managed/js/adsense/{GPT_VERSION}/show_ads_impl_fy2021.js",
                 140_000, 35, "public, immutable, max-age=1209600"),
    "safeframe": ("tpc.googlesyndication.com", "/safeframe/1-0-41/js/ext.js", 25_000, 3, "public, max-age=1209600"),
    "prebid": ("acdn.adnxs.com", f"/prebid/{PREBID}/prebid.js", 150_000, 77, "public, max-age=86400"),
    "apstag": ("c.amazon-adsystem.com", "/aax2/apstag.js", 70_000, 27, "public, max-age=3600"),
    "criteo": ("static.criteo.net", "/js/ld/publishertag.js", 55_000, 35, "public, max-age=3600"),
    "fbevents": ("connect.facebook.net", "/en_US/fbevents.js", 85_000, 20, "public, max-age=1200"),
    "fbconfig": ("connect.facebook.net", "/signals/config/", 60_000, 10, "public, max-age=1200"),
    "hotjar": ("static.hotjar.com", "/c/hotjar-", 6_000, 2, "max-age=60"),
    "hjmodules": ("static.hotjar.com", "/c/modules.4f2b6c1e9a.js", 110_000, 22, "public, max-age=31536000"),
    "comscore": ("sb.scorecardresearch.com", "/beacon.js", 9_000, 24, "public, max-age=86400"),
    "taboola": ("cdn.taboola.com", "/libtrc/", 110_000, 50, "private, max-age=300"),
    "outbrain": ("widgets.outbrain.com", "/outbrain.js", 70_000, 25, "public, max-age=3600"),
    "quant": ("secure.quantserve.com", "/quant.js", 18_000, 27, "private, max-age=86400"),
    "moat": ("z.moatads.com", "/tolvaneprebid7841/moatad.js", 70_000, 189, "public, max-age=3600"),
}
# Loop iterations of the generated code per millisecond of work, measured on the bench
# machine in Chromium (see bench/README.md).
WORK_PER_MS = 150

# Ad slots: (name, size, where). The skyscraper goes into the sidebar of the server-rendered pages;
# the client-rendered ones get a second box below instead.
SLOTS = [("top", (728, 90), "top"), ("rail", (160, 600), "rail"), ("box1", (300, 250), "bottom"),
         ("box2", (300, 250), "bottom")]
CREATIVES = 8  # per size
SYNCS = [  # cookie syncs: the first hop answers with a redirect to the second, which sets a cookie
    ("ib.adnxs.com", "/getuid?//x.bidswitch.net/sync%3Fssp%3Dappnexus%26user_id%3D%24UID"),
    ("x.bidswitch.net", "/sync?ssp=rubicon&next=//fastlane.rubiconproject.com/exchange/sync.php%3Fp%3Dbidswitch"),
    ("aax.amazon-adsystem.com", "/s/ecm3?ex=pubmatic.com&next=//hbopenbid.pubmatic.com/AdServer/ImgSync%3Fp%3D159"),
    ("hbopenbid.pubmatic.com", "/AdServer/UCookieSetPug?rd=//ib.adnxs.com/setuid%3Fentity%3D158%26code%3DPM"),
    ("tlx.3lift.com", "/getuid?redir=//x.bidswitch.net/sync%3Fssp%3Dtriplelift%26user_id%3D%24UID"),
    ("bidder.criteo.com", "/sync?partner=appnexus&next=//ib.adnxs.com/setuid%3Fentity%3D40%26code%3DCR"),
    ("fastlane.rubiconproject.com", "/exchange/sync.php?p=criteo&next=//bidder.criteo.com/sync%3Fpartner%3Drubicon"),
    ("securepubads.g.doubleclick.net", "/pixel?google_nid=a9&next=//aax.amazon-adsystem.com/s/ecm3%3Fex%3Dgoogle"),
    ("x.bidswitch.net", "/sync?ssp=pubmatic&next=//hbopenbid.pubmatic.com/AdServer/ImgSync%3Fp%3Dbsw"),
    ("cdn.taboola.com", "/sg/appnexus/1/rtb/?next=//ib.adnxs.com/setuid%3Fentity%3D193%26code%3DTB"),
    ("widgets.outbrain.com", "/widgetOBUserSync/sync?p=criteo&next=//bidder.criteo.com/sync%3Fpartner%3Doutbrain"),
    ("ib.adnxs.com", "/getuid?//tlx.3lift.com/xuid%3Fmid%3D2711%26xuid%3D%24UID"),
]
BIDDERS = [  # Prebid's five; Amazon bids through its own library
    ("appnexus", "//ib.adnxs.com/ut/v3/prebid"),
    ("criteo", "//bidder.criteo.com/cdb?profileId=207&av=37&wv=" + PREBID),
    ("rubicon", "//fastlane.rubiconproject.com/a/api/fastlane.json"),
    ("pubmatic", "//hbopenbid.pubmatic.com/translator?source=prebid-client"),
    ("triplelift", "//tlx.3lift.com/header/auction?lib=prebid&v=" + PREBID),
]


def _seed(*parts):
    return int(hashlib.sha256("|".join(map(str, parts)).encode()).hexdigest()[:12], 16)


def site_ids(site):
    """The tag ids a site's page uses: fixed per site, as a real site's are."""
    r = random.Random("ids-" + site)
    return {
        "gtm": "GTM-" + "".join(r.choice("ABCDEFGHJKLMNPQRSTUVWXYZ23456789") for _ in range(7)),
        "ga4": "G-" + "".join(r.choice("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789") for _ in range(10)),
        "ua": f"UA-{r.randrange(10 ** 7, 10 ** 8)}-1",
        "fb": str(r.randrange(10 ** 14, 10 ** 15)),
        "hj": str(r.randrange(10 ** 6, 10 ** 7)),
        "cs": str(r.randrange(6 * 10 ** 6, 7 * 10 ** 6)),
        "qc": "p-" + "".join(r.choice("abcdefghijkmnpqrstuvwxyz0123456789") for _ in range(13)),
        "taboola": f"{site}-network",
        "adsense": f"ca-pub-{r.randrange(10 ** 15, 10 ** 16)}",
        "adsense_slot": str(r.randrange(10 ** 9, 10 ** 10)),
        "network": str(r.randrange(10 ** 7, 10 ** 8)),
        "aps": str(r.randrange(1000, 9999)),
        "gpt_ts": str(1700000000000 + r.randrange(10 ** 9)),
    }


# --- generated library code --------------------------------------------------------------

_WORDS = ("bid cpm size slot unit code bidder media banner video native floor price bucket granularity "
          "timeout consent gdpr usp gpp tcf vendor purpose user sync iframe pixel image script render "
          "creative adomain advertiser campaign line order impression view viewable inview visibility "
          "ratio threshold observer frame window document element node attr style class id name "
          "event listener queue cmd push flush batch send beacon collect track page session visit "
          "client cookie storage local key value hash seed token uuid random time stamp offset zone "
          "locale language currency region country device screen width height depth pixel ratio agent "
          "version build release config setting option flag feature experiment variant group sample "
          "rate limit retry backoff error warning debug info trace log level message code status "
          "request response header body json text parse encode decode compress format template").split()
_RESERVED = set("do if in of as is by to for let new try var case else enum eval this true void with "
                "null break catch class const false super throw while yield delete export import public "
                "return static switch typeof default extends finally package private continue debugger "
                "function arguments interface protected implements instanceof NaN Infinity undefined".split())
_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$"


class _Names:
    def __init__(self, rnd):
        self.rnd, self.used = rnd, set()

    def __call__(self):
        while True:
            n = self.rnd.choice(_LETTERS) + "".join(self.rnd.choice(_LETTERS + "0123456789")
                                                    for _ in range(self.rnd.randrange(1, 3)))
            if n not in self.used and n not in _RESERVED:
                self.used.add(n)
                return n


def _strings(rnd, n):
    out = []
    for _ in range(n):
        kind = rnd.randrange(6)
        w = rnd.sample(_WORDS, 3)
        if kind == 0:
            out.append(w[0] + w[1].capitalize() + w[2].capitalize())
        elif kind == 1:
            out.append("_".join(w[:2]) + str(rnd.randrange(100)))
        elif kind == 2:
            out.append(f"{w[0].capitalize()} {w[1]} {w[2]}: expected {rnd.choice(_WORDS)}, got %s")
        elif kind == 3:
            out.append(f"/{w[0]}/{w[1]}/{rnd.randrange(1, 99)}?{w[2]}=")
        elif kind == 4:
            out.append("%08x" % rnd.getrandbits(32) + "-" + w[0])
        else:
            out.append(f"[data-{w[0]}-{w[1]}]")
    return out


def _js_str(s):
    return json.dumps(s)


def _function(rnd, name, names):
    """One generated function (t, n) -> int, from a handful of shapes real code has."""
    c1, c2, c3 = rnd.randrange(3, 2 ** 31), rnd.randrange(3, 2 ** 24), rnd.randrange(2, 31)
    loop = rnd.randrange(4, 14)
    a, b, i, k = names(), names(), names(), names()
    shape = rnd.randrange(12)
    if shape == 0:
        return (f"function {name}({a},{b}){{var {k}=K[({a}>>>0)%K.length]+{b},{i}=0,h={c1}|0;"
                f"for(;{i}<{k}.length;{i}++){{h^={k}.charCodeAt({i});h=Math.imul(h,{c2 | 1})}}return(h^{a})|0}}")
    if shape == 1:
        return (f"function {name}({a},{b}){{{a}|=0;{b}|=0;for(var {i}=0;{i}<{loop};{i}++){{{a}=({a}+Math.imul({b}^{i},{c1}))|0;"
                f"{b}=({b}<<{c3}|{b}>>>{32 - c3})^{a}}}return {a}^{b}}}")
    if shape == 2:
        return (f"function {name}({a},{b}){{var {k}=[];for(var {i}=0;{i}<{loop};{i}++){k}.push({{k:(({a}>>>0)*{c2 % 977 + 3}+{i}*{c3})%997,"
                f"v:K[{i}%K.length]}});{k}.sort(function(x,y){{return x.k-y.k||(x.v<y.v?-1:x.v>y.v?1:0)}});"
                f"return {k}[({b}>>>0)%{loop}].k+{k}.length|0}}")
    if shape == 3:
        return (f"function {name}({a},{b}){{var {k}={{}},c=0;for(var {i}=0;{i}<{loop};{i}++){k}[K[(({a}>>>0)+{i})%K.length]]"
                f"=(({b}>>>0)+{i})*{c3}%{c2 + 7};for(var p in {k})if(Object.prototype.hasOwnProperty.call({k},p))"
                f"c=(c*31+{k}[p]+p.length)|0;return c}}")
    if shape == 4:
        return (f"function {name}({a},{b}){{var {k}={{id:{a},ts:{b},tag:K[({a}>>>0)%K.length],v:[{a}&255,{b}&255,({a}^{b})&255],"
                f"f:!!({a}&1),n:null}},s=JSON.stringify({k});return JSON.parse(s).v[1]+s.length|0}}")
    if shape == 5:
        return (f"function {name}({a},{b}){{var s=K[({a}>>>1)%K.length];s=s.replace(/[aeiou]/g,function(c){{return c.toUpperCase()}})"
                f".split(\"\").reverse().join(\"\");return s.indexOf(K[({b}>>>0)%K.length].charAt(0))+s.length+{a}|0}}")
    if shape == 6:
        return (f"function {name}({a},{b}){{var {k}=[];for(var {i}=0;{i}<{min(loop, 8)};{i}++){k}.push(encodeURIComponent("
                f"K[(({a}>>>0)+{i})%K.length])+\"=\"+encodeURIComponent(String((({b}>>>0)*{c3}+{i})%{c2 + 11})));"
                f"return {k}.join(\"&\").length^{a}}}")
    if shape == 7:
        return (f"function {name}({a},{b}){{var c=0;for(var {i}=0;{i}<{min(loop, 8)};{i}++)if(RX.test(K[(({a}>>>0)+{i})%K.length]))c++;"
                f"return c+{b}|0}}")
    if shape == 8:
        return (f"function {name}({a},{b}){{var s=({a}>>>0)%7,v={b}|0;for(var {i}=0;{i}<{loop};{i}++){{switch(s){{"
                f"case 0:v+={c2};s=3;break;case 1:v^=v<<3;s=(v>>>0)%7;break;case 2:v=Math.imul(v,{c1 | 1});s=5;break;"
                f"case 3:v-={i};s=1;break;case 4:v=~v;s=0;break;case 5:v=(v>>>2)+{i};s=4;break;default:v+=s;s=2}}}}return v|0}}")
    if shape == 9:
        return (f"function {name}({a},{b}){{var c=new Q({a});for(var {i}=0;{i}<{loop};{i}++)c.add((({b}>>>0)+{i}*{c3})%{c2 + 13});"
                f"return c.sum()}}")
    if shape == 10:
        return (f"function {name}({a},{b}){{var d=new Date(17e11+((({a}>>>0)*{c3})%864e5)*1e3);"
                f"return d.getUTCHours()*60+d.getUTCMinutes()+({b}&1023)|0}}")
    return (f"function {name}({a},{b}){{var x=(({a}>>>0)%1000)/1000+.5,y=0;for(var {i}=1;{i}<={loop};{i}++)"
            f"y+=Math.sin(x*{i})*Math.sqrt({i})/(1+Math.abs(Math.cos({b}+{i})));return Math.floor(y*1e4)|0}}")


def _module(rnd, index, deps):
    names = _Names(rnd)
    for n in ("K", "RX", "Q", "e", "m", "r", "h", "s", "c", "p", "x", "y", "d", "v"):
        names.used.add(n)
    strings = _strings(rnd, rnd.randrange(6, 18))
    words = rnd.sample(_WORDS, 3)
    out = [f"__m[{index}]=function(m,e,r){{\"use strict\";var K=[{','.join(_js_str(s) for s in strings)}];"
           f"var RX=/(?:{'|'.join(words)})\\d*/i;"
           "function Q(a){this.a=a|0;this.q=[];this.m={}}Q.prototype.add=function(x){this.q.push(x);"
           "this.m[x%13]=(this.m[x%13]||0)+1;return this};Q.prototype.sum=function(){var s=this.a;"
           "for(var i=0;i<this.q.length;i++)s=(s+this.q[i]*(i+1))|0;return s};"]
    deps_here = [d for d in deps if rnd.random() < 0.3][:3]
    dep_names = []
    for d in deps_here:
        n = names()
        dep_names.append(n)
        out.append(f"var {n}=r({d});")
    funcs = [names() for _ in range(rnd.randrange(3, 9))]
    for f in funcs:
        out.append(_function(rnd, f, names))
    # Configuration a real module carries: defaults, messages, flags.
    cfg = {names(): rnd.choice([rnd.randrange(10 ** 6), rnd.choice(strings), bool(rnd.getrandbits(1)), None,
                                [rnd.randrange(100) for _ in range(rnd.randrange(1, 5))]]) for _ in range(rnd.randrange(3, 9))}
    out.append(f"e.cfg={json.dumps(cfg, separators=(',', ':'))};")
    used = rnd.sample(funcs, min(len(funcs), rnd.randrange(2, 4)))
    body = "".join(f"v=({u}(v,t)^v)|0;" for u in used)
    out.append(f"e.run=function(t,n){{var v=(t^n)|0;{body}return v}};")
    for n in dep_names:
        out.append(f"e.d{n}={n}.run({index},{rnd.randrange(100)});")
    out.append("};")
    return "".join(out)


def generated(seed, size):
    """Library code of about `size` bytes: (text, entry module count)."""
    rnd = random.Random(seed)
    out = ["var __m=[],__c={};function __r(i){var c=__c[i];if(c)return c.exports;c=__c[i]={exports:{}};"
           "__m[i].call(c.exports,c,c.exports,__r);return c.exports}"]
    total, index = len(out[0]), 0
    while total < size - 200:
        text = _module(rnd, index, list(range(max(0, index - 40), index)))
        out.append(text)
        total += len(text)
        index += 1
    entries = sorted(rnd.sample(range(index), max(1, index * 2 // 5))) if index else []
    out.append(f"var __E=[{','.join(map(str, entries))}].map(__r);"
               "function __w(n){var a=0,L=__E.length;for(var i=0;i<n;i++)a=(a+__E[i%L].run(i,a))|0;return a}")
    return "".join(out)


# --- what each tag does ------------------------------------------------------------------

HELPERS = r"""
var W=window,D=document;
function ld(u,cb){var s=D.createElement("script");s.async=true;s.src=u;if(cb)s.onload=cb;(D.head||D.documentElement).appendChild(s);return s}
function px(u){var i=new Image(1,1);i.src=u;return i}
function qs(o){var p=[];for(var k in o)if(o[k]!==undefined)p.push(k+"="+encodeURIComponent(o[k]));return p.join("&")}
var __s=__SEED__;function rn(){__s^=__s<<13;__s^=__s>>>17;__s^=__s<<5;return(__s>>>0)/4294967296}
function uid(){var h="";for(var i=0;i<32;i++)h+=(rn()*16|0).toString(16);return h.slice(0,8)+"-"+h.slice(8,12)+"-4"+h.slice(13,16)+"-a"+h.slice(17,20)+"-"+h.slice(20)}
function post(u,b){return fetch(u,{method:"POST",body:b,credentials:"include",keepalive:b.length<6e4,headers:{"Content-Type":"text/plain"}})}
"""

CORES = {
    "gtm": r"""
var C=__CFG__,dl=W.dataLayer=W.dataLayer||[],fired={};
var pre={
 gtag:function(){W.gtag=W.gtag||function(){dl.push(arguments)};gtag("js",new Date());gtag("config",C.ga4,{send_page_view:true,page_title:D.title})},
 ga:function(){W.GoogleAnalyticsObject="ga";W.ga=W.ga||function(){(W.ga.q=W.ga.q||[]).push(arguments)};W.ga.l=+new Date;ga("create",C.ua,"auto");ga("set","anonymizeIp",true);ga("send","pageview")},
 fbq:function(){if(W.fbq)return;var f=W.fbq=function(){f.callMethod?f.callMethod.apply(f,arguments):f.queue.push(arguments)};W._fbq=f;f.push=f;f.loaded=true;f.version="2.0";f.queue=[];fbq("init",C.fb);fbq("track","PageView");
  var st="";for(var i=0;i<dl.length;i++)if(dl[i]&&dl[i].searchTerm)st=dl[i].searchTerm;fbq("track","Search",{search_string:st})},
 hj:function(){W.hj=W.hj||function(){(W.hj.q=W.hj.q||[]).push(arguments)};W._hjSettings={hjid:+C.hj,hjsv:6}},
 cs:function(){W._comscore=W._comscore||[];W._comscore.push({c1:"2",c2:C.cs,cs_ucfr:"1"})},
 qc:function(){W._qevents=W._qevents||[];W._qevents.push({qacct:C.qc,labels:"_fp.event.PageView"})},
 tb:function(){W._taboola=W._taboola||[];W._taboola.push({search:"auto"});W._taboola.push({mode:"thumbnails-a",container:"taboola-below-article-thumbnails",placement:"Below Results",target_type:"mix"});W._taboola.push({flush:true})},
 hb:function(){W.apstag=W.apstag||{_Q:[],init:function(){this._Q.push(["i",arguments])},fetchBids:function(){this._Q.push(["f",arguments])}};
  apstag.init({pubID:C.aps,adServer:"googletag",bidTimeout:C.timeout});auction(0);
  setInterval(function(){if(D.visibilityState==="visible")auction(1)},30000)}
};
function auction(again){var back=0,sent=false,tm=setTimeout(send,C.timeout+200);
 function one(){if(++back===2){clearTimeout(tm);send()}}
 function send(){if(sent)return;sent=true;W.googletag.cmd.push(function(){W.pbjs.que.push(function(){
  pbjs.setTargetingForGPTAsync();if(apstag.setDisplayBids)apstag.setDisplayBids();googletag.pubads().setTargeting("refresh",String(again));googletag.pubads().refresh()})})}
 W.pbjs.que.push(function(){pbjs.requestBids({timeout:C.timeout,bidsBackHandler:one})});
 apstag.fetchBids({slots:C.slots.map(function(s){return{slotID:s.id,slotName:s.path,sizes:[s.size]}}),timeout:C.timeout},one)}
function run(ev){for(var i=0;i<C.tags.length;i++){var t=C.tags[i];if(t.on!==ev||fired[i])continue;fired[i]=1;
 try{if(t.pre)pre[t.pre]();if(t.src)ld(t.src)}catch(x){}}}
var push=dl.push;dl.push=function(){var r=push.apply(dl,arguments);for(var i=0;i<arguments.length;i++){var a=arguments[i];if(a&&a.event)run(a.event)}return r};
for(var i=0;i<dl.length;i++)if(dl[i]&&dl[i].event)run(dl[i].event);
function dom(){dl.push({event:"gtm.dom"})}
if(D.readyState==="loading")D.addEventListener("DOMContentLoaded",dom);else dom();
if(D.readyState==="complete")dl.push({event:"gtm.load"});else W.addEventListener("load",function(){dl.push({event:"gtm.load"})});
var depth=0;W.addEventListener("scroll",function(){var d=Math.floor(4*(W.scrollY+W.innerHeight)/D.documentElement.scrollHeight)*25;
 if(d>depth){depth=d;dl.push({event:"gtm.scrollDepth","gtm.scrollThreshold":d})}},{passive:true});
D.addEventListener("click",function(e){var a=e.target.closest&&e.target.closest("a");if(a)dl.push({event:"gtm.linkClick","gtm.elementUrl":a.href})},true);
setInterval(function(){__w(__TICK__);dl.push({event:"gtm.timer","gtm.timerInterval":30000})},30000);
__w(__WORK__);
""",
    "gtag": r"""
var dl=W.dataLayer=W.dataLayer||[],cfg={},cid,sid,seq=0,t0=Date.now(),engaged=0,last=Date.now();
function ck(n){var m=D.cookie.match(new RegExp("(?:^|; )"+n+"=([^;]*)"));return m?m[1]:""}
cid=ck("_ga").split(".").slice(2).join(".");if(!cid){cid=(rn()*2147483647|0)+"."+Math.floor(t0/1e3);D.cookie="_ga=GA1.1."+cid+"; max-age=63072000; path=/"}
sid=Math.floor(t0/1e3);D.cookie="_ga_S="+"GS1.1."+sid+".1.1."+sid+".0.0.0; max-age=63072000; path=/";
function hit(en,p){var id=cfg.id;if(!id)return;engaged+=D.visibilityState==="visible"?Date.now()-last:0;last=Date.now();
 var q={v:2,tid:id,gtm:"45je4c10v",_p:t0,gcd:"13l3l3l3l1",npa:0,dma:0,cid:cid,ul:navigator.language.toLowerCase(),sr:screen.width+"x"+screen.height,
  uaa:"x86",uab:64,uafvl:"Chromium",uamb:0,uap:"Linux",uapv:"6.1",uaw:0,are:1,frm:0,pscdl:"noapi",_s:++seq,sid:sid,sct:1,seg:1,
  dl:location.href,dt:D.title,en:en,_et:engaged,tfd:Date.now()-t0};for(var k in p)q["ep."+k]=p[k];
 var u="//www.google-analytics.com/g/collect?"+qs(q);if(!(navigator.sendBeacon&&navigator.sendBeacon(u)))px(u)}
function handle(a){if(!a||!a.length)return;if(a[0]==="config"){cfg.id=a[1];if(!a[2]||a[2].send_page_view!==false)hit("page_view",{})}
 else if(a[0]==="event")hit(a[1],a[2]||{})}
for(var i=0;i<dl.length;i++)handle(dl[i]);
var push=dl.push;dl.push=function(){var r=push.apply(dl,arguments);for(var i=0;i<arguments.length;i++){var a=arguments[i];
 handle(a);if(a&&a.event==="gtm.scrollDepth"&&a["gtm.scrollThreshold"]>=90)hit("scroll",{percent_scrolled:90})}return r};
D.addEventListener("visibilitychange",function(){if(D.visibilityState==="hidden")hit("user_engagement",{})});
W.addEventListener("pagehide",function(){hit("user_engagement",{})});
__w(__WORK__);
""",
    "analytics": r"""
var q=(W.ga&&W.ga.q)||[],tr={};
function send(t,f){var p={v:1,_v:"j101",a:rn()*2147483647|0,t:t,_s:1,dl:location.href,ul:navigator.language.toLowerCase(),de:D.characterSet,dt:D.title,
 sd:screen.colorDepth+"-bit",sr:screen.width+"x"+screen.height,vp:innerWidth+"x"+innerHeight,je:0,_u:"QACAAEABAAAAACAAI~",jid:"",gjid:"",
 cid:tr.cid,tid:tr.tid,_gid:tr.gid,gtm:"45He4c10v",aip:1,z:rn()*2147483647|0};for(var k in f)p[k]=f[k];px("//www.google-analytics.com/collect?"+qs(p))}
function cmd(a){var c=a[0];if(c==="create"){tr.tid=a[1];tr.cid=(rn()*2147483647|0)+"."+Math.floor(Date.now()/1e3);tr.gid=(rn()*2147483647|0)+"."+Math.floor(Date.now()/1e3)}
 else if(c==="send")send(a[1],typeof a[2]==="object"?a[2]:{})}
W.ga=function(){cmd(arguments)};for(var i=0;i<q.length;i++)cmd(q[i]);
__w(__WORK__);
""",
    "gpt": r"""
var C=__CFG__,g=W.googletag=W.googletag||{cmd:[]},slots=[],byId={},svc={t:{},initial:true,single:false,l:{}},implq=[];
function Slot(p,s,id){this.p=p;this.s=s;this.id=id;this.t={};this.n=slots.length}
Slot.prototype={addService:function(){return this},setTargeting:function(k,v){this.t[k]=[].concat(v);return this},
 getTargeting:function(k){return this.t[k]||[]},clearTargeting:function(){this.t={};return this},getSlotElementId:function(){return this.id},
 getAdUnitPath:function(){return this.p},getSizes:function(){return this.s}};
var pub={enableSingleRequest:function(){svc.single=true;return pub},disableInitialLoad:function(){svc.initial=false;return pub},
 setTargeting:function(k,v){svc.t[k]=[].concat(v);return pub},getSlots:function(){return slots},
 refresh:function(l){impl(function(){g.impl.refresh(l||slots)})},addEventListener:function(n,f){(svc.l[n]=svc.l[n]||[]).push(f);return pub}};
function impl(f){if(g.impl)f();else implq.push(f)}
g.pubads=function(){return pub};g.defineSlot=function(p,s,id){var x=new Slot(p,s,id);slots.push(x);byId[id]=x;return x};
g.enableServices=function(){};g.display=function(id){if(svc.initial&&byId[id])impl(function(){g.impl.refresh([byId[id]])})};
g.svc=svc;g.slots=slots;g.implReady=function(){implq.splice(0).forEach(function(f){f()})};g.apiReady=true;g.pubadsReady=true;
var q=g.cmd;g.cmd={push:function(){for(var i=0;i<arguments.length;i++)try{arguments[i]()}catch(x){}return 0}};
ld(C.impl);for(var i=0;i<q.length;i++)try{q[i]()}catch(x){}
fetch("//securepubads.g.doubleclick.net/pagead/ppub_config?ippd="+location.hostname,{credentials:"include"}).then(function(r){return r.json()}).then(function(c){svc.ppub=c}).catch(function(){});
__w(__WORK__);
""",
    "pubads": r"""
var g=W.googletag,svc=g.svc,corr=Math.floor(rn()*1e16),rc=0,io=null,seen={};
function tq(t){var o=[];for(var k in t)o.push(k+"="+t[k].join(","));return o.join("&")}
function refresh(list){rc++;var u="//securepubads.g.doubleclick.net/gampad/ads?"+qs({pvsid:corr%1e9,correlator:corr+rc,eid:"31088250,95347433",output:"ldjh",gdfp_req:1,vrg:"202412050101",ptt:17,impl:svc.single?"fifs":"ifi",
 iu_parts:list.map(function(s){return s.p.split("/").slice(1).join(",")}).join(","),enc_prev_ius:list.map(function(s,i){return"/0/"+i}).join(","),
 prev_iu_szs:list.map(function(s){var z=s.s[0].length?s.s[0]:s.s;return z[0]+"x"+z[1]}).join(","),prev_scp:list.map(function(s){return tq(s.t)}).join("|"),cust_params:tq(svc.t),
 cookie_enabled:1,abxe:1,dt:Date.now(),lmt:Math.floor(Date.now()/1e3),dlt:performance.timeOrigin|0,idt:performance.now()|0,adxs:"0",adys:"0",
 biw:innerWidth,bih:innerHeight,scr_x:scrollX,scr_y:scrollY,btvi:"0",ucis:"1",oid:2,u_his:history.length,u_h:screen.height,u_w:screen.width,
 u_ah:screen.availHeight,u_aw:screen.availWidth,u_cd:24,u_sd:devicePixelRatio,dmc:8,bc:31,nvt:1,uas:3,url:location.href,vis:D.visibilityState==="visible"?1:2,rc:rc});
 fetch(u,{credentials:"include"}).then(function(r){return r.json()}).then(function(d){list.forEach(function(s,i){render(s,d.slots[i])})}).catch(function(){})}
function render(s,ad){var el=D.getElementById(s.id);if(!el||!ad)return;var name="google_ads_iframe_"+s.p+"_"+s.n;
 var box=D.getElementById(name+"__container__");if(!box){box=D.createElement("div");box.id=name+"__container__";box.style.cssText="border:0pt none;display:inline-block;width:"+ad.w+"px;height:"+ad.h+"px;";el.appendChild(box)}
 var f=D.createElement("iframe");f.id=name;f.name=name;f.title="3rd party ad content";f.width=ad.w;f.height=ad.h;f.frameBorder="0";f.scrolling="no";
 f.setAttribute("marginwidth","0");f.setAttribute("marginheight","0");f.setAttribute("aria-label","Advertisement");f.setAttribute("tabindex","0");
 f.setAttribute("allow","attribution-reporting");f.setAttribute("data-load-complete","true");f.style.cssText="border:0;vertical-align:bottom;";f.src=ad.src;
 box.textContent="";box.appendChild(f);el.setAttribute("data-google-query-id",ad.qid);el.style.display="";px(ad.imp);
 (svc.l.slotRenderEnded||[]).forEach(function(h){try{h({slot:s,isEmpty:false,size:[ad.w,ad.h],creativeId:ad.cid})}catch(x){}});
 if(!io&&W.IntersectionObserver)io=new IntersectionObserver(function(es){es.forEach(function(e){var t=e.target,k=t.id;
  if(e.intersectionRatio>=.5){if(!seen[k])seen[k]=setTimeout(function(){px(t.getAttribute("data-av"))},1000)}else if(seen[k]!==true){clearTimeout(seen[k]);seen[k]=0}})},{threshold:[0,.5,1]});
 if(io){f.setAttribute("data-av",ad.av);io.observe(f)}}
g.impl={refresh:refresh};g.implReady();
__w(__WORK__);
""",
    "adsbygoogle": r"""
var C=__CFG__,q=W.adsbygoogle=W.adsbygoogle||[];W.google_ad_client=C.client;ld(C.impl);
__w(__WORK__);
""",
    "show_ads": r"""
var C=__CFG__,q=W.adsbygoogle||[],n=0,t0=Date.now();
function fill(){var l=D.querySelectorAll("ins.adsbygoogle:not([data-adsbygoogle-status])");for(var i=0;i<l.length;i++){var el=l[i],r=el.getBoundingClientRect();
 el.setAttribute("data-adsbygoogle-status","done");var w=Math.round(r.width)||300,h=+el.getAttribute("data-ad-height")||250;
 var f=D.createElement("iframe");f.id=f.name="aswift_"+n;f.width=w;f.height=h;f.frameBorder="0";f.scrolling="no";f.title="Advertisement";
 f.style.cssText="left:0;position:absolute;top:0;border:0;width:"+w+"px;height:"+h+"px;";
 f.src="//pagead2.googlesyndication.com/pagead/ads?"+qs({client:el.getAttribute("data-ad-client"),output:"html",h:h,slotname:el.getAttribute("data-ad-slot"),
  adk:(rn()*4294967295)>>>0,adf:(rn()*4294967295)>>>0,pi:"t.ma~as.2",w:w,fwrn:4,lmt:Math.floor(t0/1e3),rafmt:1,format:w+"x"+h,url:location.href,
  wgl:1,dt:Date.now(),bpp:2,bdt:Date.now()-t0,idt:performance.now()|0,shv:"r20241205",mjsv:C.v,ptt:9,saldr:"aa",correlator:t0,frm:20,pv:2,
  u_tz:-new Date().getTimezoneOffset(),u_his:history.length,u_h:screen.height,u_w:screen.width,u_ah:screen.availHeight,u_aw:screen.availWidth,
  u_cd:24,u_sd:devicePixelRatio,dmc:8,adx:Math.round(r.left),ady:Math.round(r.top+scrollY),biw:innerWidth,bih:innerHeight,scr_x:scrollX,scr_y:scrollY,
  oid:2,pvsid:(rn()*1e15)|0,tmod:(rn()*1e9)|0,uas:0,nvt:1,fc:896,vis:1,rsz:"||opEbr|",abl:"CS",pfx:0,fu:0,bc:31,td:1,psd:"W251bGwsbnVsbF0.",
  nt:1,ifi:++n,uci:"a!"+n,fsb:1,dtd:Date.now()-t0});
 var ph=D.createElement("div");ph.style.cssText="position:relative;width:"+w+"px;height:"+h+"px;";ph.appendChild(f);el.appendChild(ph)}}
W.adsbygoogle={push:function(){fill();return 0},loaded:true};fill();
px("//pagead2.googlesyndication.com/getconfig/sodar?sv=200&tid=gda&tv=r20241205&st=env");
__w(__WORK__);
""",
    "safeframe": r"""
var geom={},reg=null;W.$sf={ext:{register:function(w,h,cb){reg={w:w,h:h,cb:cb}},geom:function(){var r=D.documentElement.getBoundingClientRect();
 geom={self:{w:r.width,h:r.height,t:r.top,l:r.left},win:{w:innerWidth,h:innerHeight}};return geom},inViewPercentage:function(){return 100},
 supports:function(){return{"exp-ovr":false,"exp-push":false,"read-cookie":false,"write-cookie":false}}}};
W.addEventListener("message",function(e){if(reg&&reg.cb)try{reg.cb("geom-update",$sf.ext.geom())}catch(x){}});
__w(__WORK__);
""",
    "prebid": r"""
var C=__CFG__,p=W.pbjs=W.pbjs||{que:[]},units=[],wins={},synced=false,auctions=0;
p.version="v"+C.v;p.addAdUnits=function(a){units=units.concat(a)};p.adUnits=units;
function ortb(b){return{id:uid(),imp:units.map(function(u,i){return{id:String(i+1),tagid:u.code,secure:location.protocol==="https:"?1:0,bidfloor:.05,bidfloorcur:"USD",
 banner:{format:u.mediaTypes.banner.sizes.map(function(s){return{w:s[0],h:s[1]}}),topframe:1},
 ext:{gpid:u.code,data:{adserver:{name:"gam",adslot:u.code},pbadslot:u.code},prebid:{bidder:(function(){var o={};o[b.code]=b.params;return o})()}}}}),
 site:{page:location.href,domain:location.hostname,ref:D.referrer,publisher:{id:C.pub,domain:location.hostname},keywords:C.q,
  content:{language:D.documentElement.lang||"en"}},
 device:{ua:navigator.userAgent,w:screen.width,h:screen.height,dnt:0,language:navigator.language,js:1,devicetype:2,pxratio:devicePixelRatio,
  sua:{source:1,platform:{brand:"Linux"},browsers:[{brand:"Chromium",version:["156"]}],mobile:0}},
 user:{ext:{eids:C.eids}},regs:{coppa:0,ext:{gdpr:0,us_privacy:"1YNN",gpp:"DBABLA~BVQqAAAAAg",gpp_sid:[7]}},
 source:{tid:uid(),ext:{schain:{ver:"1.0",complete:1,nodes:[{asi:location.hostname,sid:C.pub,hp:1}]}}},tmax:C.timeout,cur:["USD"],
 ext:{prebid:{channel:{name:"pbjs",version:"v"+C.v},auctiontimestamp:Date.now(),targeting:{includewinners:true,includebidderkeys:false}}}}}
function bucket(c){return c<5?(Math.floor(c*20)/20).toFixed(2):c<10?(Math.floor(c*10)/10).toFixed(2):c<20?(Math.floor(c*2)/2).toFixed(2):"20.00"}
function decide(res){wins={};for(var b in res)res[b].forEach(function(x){var w=wins[x.code];if(!w||x.cpm>w.cpm)wins[x.code]={cpm:x.cpm,bidder:b,adId:x.adId,size:x.w+"x"+x.h}})}
p.requestBids=function(o){var left=C.bidders.length,res={},done=false;auctions++;
 function fin(){if(done)return;done=true;decide(res);try{o.bidsBackHandler&&o.bidsBackHandler(res)}catch(x){}
  if(!synced){synced=true;setTimeout(function(){C.syncs.forEach(function(u){px(u)})},C.syncDelay)}}
 setTimeout(fin,o.timeout||C.timeout);
 C.bidders.forEach(function(b){post(b.url,JSON.stringify(ortb(b))).then(function(r){return r.json()}).then(function(d){res[b.code]=d.bids||[];if(--left===0)fin()})
  .catch(function(){if(--left===0)fin()})})};
p.setTargetingForGPTAsync=function(){var g=W.googletag;if(!g||!g.pubads)return;g.pubads().getSlots().forEach(function(s){var w=wins[s.getSlotElementId()];
 if(!w)return;s.setTargeting("hb_pb",bucket(w.cpm)).setTargeting("hb_bidder",w.bidder).setTargeting("hb_adid",w.adId).setTargeting("hb_size",w.size)
  .setTargeting("hb_format","banner").setTargeting("hb_source","client")})};
p.getHighestCpmBids=function(){return Object.keys(wins).map(function(k){return wins[k]})};
var q=p.que;p.que={push:function(f){try{f()}catch(x){}}};for(var i=0;i<q.length;i++)try{q[i]()}catch(x){}
__w(__WORK__);
""",
    "apstag": r"""
var C=__CFG__,old=W.apstag||{_Q:[]},a=W.apstag={},cfg={},bids=[];
a.init=function(c){cfg=c||{}};
a.fetchBids=function(o,cb){var body=JSON.stringify({pubid:cfg.pubID,v:"24.1113.1822",t:o.timeout||2e3,u:location.href,pr:D.referrer,
 slots:o.slots.map(function(s){return{sd:s.slotID,sn:s.slotName,s:s.sizes.map(function(z){return z[0]+"x"+z[1]}),mt:"d"}}),
 pj:{gdpr:{},us_privacy:"1YNN"},ws:innerWidth+"x"+innerHeight,sz:screen.width+"x"+screen.height,oe:"rtb",tz:new Date().getTimezoneOffset(),
 cb:(rn()*1e12)|0,cmp:"none",ck:D.cookie.length,dt:Date.now(),fp:C.fp});
 post("//aax.amazon-adsystem.com/e/dtb/bid",body).then(function(r){return r.json()}).then(function(d){bids=d.slots||[];cb&&cb(bids)})
  .catch(function(){cb&&cb([])})};
a.setDisplayBids=function(){var g=W.googletag;if(!g||!g.pubads)return;g.pubads().getSlots().forEach(function(s){bids.forEach(function(b){
 if(b.slotID===s.getSlotElementId())s.setTargeting("amzniid",b.amzniid).setTargeting("amznbid",b.amznbid).setTargeting("amznp",b.amznp).setTargeting("amznsz",b.amznsz)})})};
a.targetingKeys=function(){return["amzniid","amznbid","amznp","amznsz"]};
(old._Q||[]).forEach(function(c){a[c[0]==="i"?"init":"fetchBids"].apply(a,c[1])});
__w(__WORK__);
""",
    "criteo": r"""
var C=__CFG__,ev=(W.Criteo&&W.Criteo.events)||[],K="cto_bundle",id;
try{id=localStorage.getItem(K)}catch(x){}
if(!id){id="";for(var i=0;i<64;i++)id+="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[rn()*62|0];try{localStorage.setItem(K,id)}catch(x){}}
D.cookie=K+"="+id+"; max-age=33696000; path=/";
W.Criteo={events:{push:function(f){try{typeof f==="function"&&f()}catch(x){}}},GetBids:function(){return[]},SetTargeting:function(){},RequestBids:function(o,cb){cb&&cb()},
 Passback:{RequestBids:function(){}}};ev.forEach(function(f){W.Criteo.events.push(f)});
__w(__WORK__);
""",
    "fbevents": r"""
var f=W.fbq,q=(f&&f.queue)||[],ids={},held=[],ready={},t0=Date.now(),fbp="fb.1."+t0+"."+((rn()*2147483647)|0);
D.cookie="_fbp="+fbp+"; max-age=7776000; path=/";
function pixel(id,ev,cd){var p={id:id,ev:ev,dl:location.href,rl:D.referrer,"if":false,ts:Date.now(),sw:screen.width,sh:screen.height,v:"2.9.179",r:"stable",
 ec:ready[id].n++,o:4126,fbp:fbp,ler:"empty",cdl:"API_unavailable",it:t0,coo:false,rqm:"GET"};for(var k in cd||{})p["cd["+k+"]"]=cd[k];
 px("//www.facebook.com/tr/?"+qs(p))}
function call(a){var c=a[0];if(c==="init"){ids[a[1]]=1;ready[a[1]]={ok:false,n:0};ld("//connect.facebook.net/signals/config/"+a[1]+"?v=2.9.179&r=stable&domain="+location.hostname+"&hme=0&ex_m=70%2C121")}
 else if(c==="track"||c==="trackCustom"){for(var id in ids){if(ready[id].ok)pixel(id,a[1],a[2]);else held.push([id,a[1],a[2]])}}}
var fb=W.fbq=W._fbq=function(){call(arguments)};fb.loaded=true;fb.version="2.9.179";fb.queue=[];
fb.configLoaded=function(id,cfg){ready[id].ok=true;ready[id].cfg=cfg;held=held.filter(function(h){if(h[0]!==id)return true;pixel(h[0],h[1],h[2]);return false});
 var b=D.querySelectorAll("button,a[href],input[type=submit],[role=button]"),feats=[];for(var i=0;i<b.length&&i<400;i++){var e=b[i];
  feats.push([e.tagName,(e.textContent||"").trim().slice(0,40),e.className,e.getAttribute("href")||""].join("|"))}
 fb.features=feats.length;D.addEventListener("click",function(e){var t=e.target.closest&&e.target.closest("button,a,[role=button]");
  if(t)call(["trackCustom","SubscribedButtonClick",{buttonText:(t.textContent||"").trim().slice(0,60)}])},true)};
q.forEach(call);
__w(__WORK__);
""",
    "fbconfig": r"""
var C=__CFG__;if(W.fbq&&W.fbq.configLoaded)W.fbq.configLoaded(C.id,C);
__w(__WORK__);
""",
    "hotjar": r"""
var C=__CFG__;W.hj=W.hj||function(){(W.hj.q=W.hj.q||[]).push(arguments)};W.hjSiteSettings=C.settings;
ld(C.modules);
__w(__WORK__);
""",
    "hjmodules": r"""
var C=W.hjSiteSettings||{},ids=new WeakMap(),next=1,queue=[],seq=0,t0=Date.now(),base="//in.hotjar.com/api/v2/client/sites/"+C.site_id;
function ser(n,d){var id=ids.get(n);if(!id){id=next++;ids.set(n,id)}if(n.nodeType===3)return[id,3,n.data.length>200?n.data.slice(0,200):n.data];
 if(n.nodeType!==1)return[id,n.nodeType];var a={},at=n.attributes;for(var i=0;i<at.length;i++)a[at[i].name]=at[i].value.length>300?"":at[i].value;
 var o=[id,1,n.tagName.toLowerCase(),a];if(d<40&&n.tagName!=="SCRIPT"){var c=[];for(var k=n.firstChild;k;k=k.nextSibling)c.push(ser(k,d+1));o.push(c)}return o}
function lz(s){var dict={},out=[],w="",sz=256;for(var i=0;i<s.length;i++){var c=s.charAt(i),wc=w+c;if(dict.hasOwnProperty(wc)||wc.length===1)w=wc;
 else{out.push(w.length===1?w.charCodeAt(0):dict[w]);if(sz<65536)dict[wc]=sz++;w=c}}if(w)out.push(w.length===1?w.charCodeAt(0):dict[w]);return out}
function upload(kind){if(!queue.length&&kind!=="visit")return;var body=JSON.stringify({seq:++seq,t:Date.now()-t0,events:queue.splice(0)});
 var packed=lz(body),bin=String.fromCharCode.apply(null,packed.slice(0,6e4).map(function(c){return c&255}));
 post(base+(kind==="visit"?"/visit-data?sv=7":"/recordings/content?rs=1&sv=7&seq="+seq),kind==="visit"?JSON.stringify({window_width:innerWidth,window_height:innerHeight,
  url:location.href,r_value:1,is_vpv:false,user_id:uid(),is_first_visit:true,screen:[screen.width,screen.height]}):btoa(bin)).catch(function(){})}
function snap(){queue.push({type:"snapshot",doc:ser(D.documentElement,0),w:innerWidth,h:innerHeight,sx:scrollX,sy:scrollY})}
if(D.readyState==="loading")D.addEventListener("DOMContentLoaded",snap);else snap();
new MutationObserver(function(ms){var o=[];for(var i=0;i<ms.length&&i<500;i++){var m=ms[i],t=ids.get(m.target)||0;
 if(m.type==="childList"){var add=[];for(var k=0;k<m.addedNodes.length;k++)add.push(ser(m.addedNodes[k],30));o.push([t,"c",add,m.removedNodes.length])}
 else if(m.type==="attributes")o.push([t,"a",m.attributeName,m.target.getAttribute(m.attributeName)]);else o.push([t,"t",m.target.data])}
 queue.push({type:"mutation",t:Date.now()-t0,m:o})}).observe(D,{childList:true,subtree:true,attributes:true,characterData:true});
var lm=0;["mousemove","mousedown","mouseup","click","scroll","resize","input","keydown","focus","blur","visibilitychange"].forEach(function(n){
 (n==="resize"||n==="scroll"?W:D).addEventListener(n,function(e){var now=Date.now();if(n==="mousemove"&&now-lm<50)return;lm=now;
  queue.push({type:n,t:now-t0,x:e.clientX,y:e.clientY,sx:scrollX,sy:scrollY,target:e.target&&ids.get(e.target)})},{passive:true,capture:true})});
upload("visit");setInterval(function(){__w(__TICK__);upload("rec")},10000);
__w(__WORK__);
""",
    "comscore": r"""
var q=W._comscore||[];function beacon(o){var p={c1:o.c1,c2:o.c2,cs_ucfr:o.cs_ucfr||"",ns__t:Date.now(),ns_c:D.characterSet,c8:D.title,c7:location.href,c9:D.referrer,cv:"4.4.0",cj:1};
 px("//sb.scorecardresearch.com/b?"+qs(p))}
W.COMSCORE={beacon:beacon};q.forEach(beacon);W._comscore={push:beacon};
__w(__WORK__);
""",
    "quant": r"""
var q=W._qevents||[];function fire(o){var p={a:o.qacct,labels:o.labels||"",rf:"",fpan:1,fpa:"P0-"+((rn()*1e9)|0)+"-"+Date.now(),ns:0,ce:1,qjs:1,qv:"f7c8c45b-20241120174423",
 cm:"",gr:"",dst:1,et:Date.now(),tzo:new Date().getTimezoneOffset(),ref:D.referrer,url:location.href,ogl:"",ses:uid(),mdl:""};
 px("//secure.quantserve.com/pixel.gif?"+qs(p))}
q.forEach(fire);W._qevents={push:fire};W.__qc={qpixelsent:[q.length]};
__w(__WORK__);
""",
    "taboola": r"""
var C=__CFG__,q=W._taboola||[],want=[],io=null;
function render(box,list){var w=D.createElement("div");w.className="trc_rbox_container";var h=D.createElement("div");h.className="trc_rbox_header";
 h.innerHTML='<span class="trc_rbox_header_span">You May Like</span> <a class="trc_desktop_disclosure_link" href="#">Sponsored Links by Taboola</a>';w.appendChild(h);
 var g=D.createElement("div");g.className="trc_rbox_outer";g.style.cssText="display:grid;grid-template-columns:repeat(3,1fr);gap:8px";
 list.forEach(function(it){var a=D.createElement("a");a.className="item-thumbnail-href";a.href=it.url;a.rel="nofollow noopener sponsored";
  a.innerHTML='<img class="thumbBlock" width="240" height="160" alt="" src="'+it.thumbnail[0].url+'"><span class="video-title">'+it.name+'</span><span class="branding">'+it.branding+'</span>';g.appendChild(a)});
 w.appendChild(g);box.appendChild(w);px("//cdn.taboola.com/libtrc/"+C.pub+"/log/3/available?"+qs({tim:Date.now(),ri:C.ri,sd:"v2_"+uid(),ui:C.ui,cv:"20241205-2-RELEASE"}));if(!io&&W.IntersectionObserver)io=new IntersectionObserver(function(es){es.forEach(function(e){if(e.isIntersecting){io.unobserve(e.target);
  px("//cdn.taboola.com/libtrc/"+C.pub+"/log/3/visible?"+qs({tim:Date.now(),ri:C.ri,sd:"v2_"+uid(),ui:C.ui,vi:Date.now()}))}})});if(io)io.observe(w)}
function flush(){var ps=want.splice(0);if(!ps.length)return;fetch("//cdn.taboola.com/libtrc/"+C.pub+"/trc/3/json?"+qs({tim:Date.now(),data:JSON.stringify({id:uid(),ii:location.pathname,
 it:"search",sd:"v2_"+uid(),ui:C.ui,vi:Date.now(),cv:"20241205-2-RELEASE",uiv:"default",u:location.href,e:null,cb:"TFASC.trkCallback",qs:location.search,
 r:ps.map(function(p){return{li:"rbox-tracking",s:0,uim:p.mode,uip:p.placement,orig_uip:p.placement}}),mpv:true,mpvd:{en:"visible",item:null,tim:Date.now()}})}),{credentials:"include"})
 .then(function(r){return r.json()}).then(function(d){ps.forEach(function(p,i){var box=D.getElementById(p.container);if(box&&d.trc.vl[i])render(box,d.trc.vl[i].v)})}).catch(function(){})}
function cmd(o){if(o.container)want.push(o);if(o.flush)flush()}
q.forEach(cmd);W._taboola={push:cmd};W.TRC={version:"20241205-2-RELEASE"};
__w(__WORK__);
""",
    "outbrain": r"""
var C=__CFG__;function fill(){var l=D.querySelectorAll(".OUTBRAIN:not([data-ob-done])");for(var i=0;i<l.length;i++)(function(box){box.setAttribute("data-ob-done","1");
 fetch("//widgets.outbrain.com/utils/get?"+qs({url:location.href,srcUrl:location.href,widgetJSId:box.getAttribute("data-widget-id"),key:"NANOWDGT01",
  idx:0,version:"01011958",apv:false,sig:uid(),format:"vjnc",rand:(rn()*1e5)|0,osLang:navigator.language,winW:innerWidth,winH:innerHeight,
  scrW:screen.width,scrH:screen.height,adblck:false,secured:location.protocol==="https:",t:uid()}),{credentials:"include"}).then(function(r){return r.json()})
  .then(function(d){var h='<div class="ob-widget-header">Recommended for you</div><div class="ob-widget-items-container" style="display:flex;gap:8px">';
   d.doc.forEach(function(x){h+='<a class="ob-dynamic-rec-link" href="'+x.url+'"><img class="ob-rec-image" width="240" height="160" alt="" src="'+x.thumbnail.url+
    '"><span class="ob-rec-text">'+x.content+'</span><span class="ob-rec-source">'+x.source_name+'</span></a>'});box.innerHTML=h+'</div>'}).catch(function(){})})(l[i])}
W.OBR={extern:{researchWidget:fill,refreshWidget:fill},v:"01011958"};if(D.readyState==="loading")D.addEventListener("DOMContentLoaded",fill);else fill();
__w(__WORK__);
""",
    "moat": r"""
var C=__CFG__,st={},hidden=0;
function tick(){var l=D.querySelectorAll("iframe[id^=google_ads_iframe],iframe[id^=aswift_]"),now=Date.now(),vh=innerHeight,vw=innerWidth;
 if(D.visibilityState!=="visible"){hidden++;return}
 for(var i=0;i<l.length;i++){var f=l[i],r=f.getBoundingClientRect(),a=Math.max(1,r.width*r.height),
  iw=Math.max(0,Math.min(r.right,vw)-Math.max(r.left,0)),ih=Math.max(0,Math.min(r.bottom,vh)-Math.max(r.top,0)),v=iw*ih/a,s=st[f.id];
  if(!s||s.src!==f.src)s=st[f.id]={src:f.src,in:0,since:0,sent:false,t0:now};
  if(v>=.5){if(!s.since)s.since=now;s.in+=250;if(!s.sent&&now-s.since>=1000){s.sent=true;
   px("//z.moatads.com/pixel.gif?"+qs({e:17,q:0,hp:1,wf:1,vb:-1,kq:1,lo:0,uk:"null",pk:1,wk:1,rk:1,tf:1,ti:0,ah:r.height,aw:r.width,ch:vh,cw:vw,
    ft:s.in,fv:Math.round(v*100),qa:C.partner,zMoatSlot:f.id,t:now,de:uid(),m:now-s.t0,ar:"a3b1f4-clean",cb:(rn()*1e9)|0}))}}else s.since=0}
 __w(__TICK__)}
setInterval(tick,250);
__w(__WORK__);
""",
}

# When each of the tag manager's tags fires, and what it loads.
GTM_TAGS = [("gtm.js", "gtag", "gtag"), ("gtm.js", "analytics", "ga"), ("gtm.js", "fbevents", "fbq"),
            ("gtm.js", "prebid", None), ("gtm.js", "apstag", None), ("gtm.js", "criteo", None),
            ("gtm.js", "gpt", None), ("gtm.js", "adsbygoogle", None), ("gtm.js", None, "hb"),
            ("gtm.dom", "hotjar", "hj"), ("gtm.dom", "comscore", "cs"), ("gtm.dom", "taboola", "tb"),
            ("gtm.dom", "outbrain", None), ("gtm.dom", "quant", "qc"), ("gtm.load", "moat", None)]

CREATIVE_CSS = """*{box-sizing:border-box}body{margin:0;overflow:hidden;font:bold 13px/1.2 Arial,sans-serif;background:#fff}
a.ad{position:relative;display:block;width:%(w)dpx;height:%(h)dpx;overflow:hidden;color:#fff;text-decoration:none;background:%(c1)s}
.bg{position:absolute;left:0;top:0;width:300%%;height:100%%;background:linear-gradient(120deg,%(c1)s,%(c2)s,%(c1)s,%(c2)s);
animation:bg 7s ease-in-out infinite alternate}@keyframes bg{to{transform:translateX(-66.6%%)}}
.f{position:absolute;inset:0;opacity:0;transition:opacity .8s,transform 3s}.f.on{opacity:1;transform:scale(1.06)}
.f img{width:100%%;height:100%%;object-fit:cover}.h{position:absolute;left:8px;top:6px;right:8px;font-size:%(fs)dpx;text-shadow:0 1px 3px #000}
.cta{position:absolute;right:8px;bottom:8px;padding:5px 10px;border-radius:4px;background:#ff9f00;color:#222;animation:pulse 1.4s ease-in-out infinite}
@keyframes pulse{0%%,100%%{transform:scale(1)}50%%{transform:scale(1.1)}}
.sh{position:absolute;top:0;left:0;width:40%%;height:100%%;background:linear-gradient(90deg,transparent,rgba(255,255,255,.45),transparent);
transform:translateX(-150%%);animation:shine 3s linear infinite}@keyframes shine{to{transform:translateX(350%%)}}
.adc{position:absolute;right:0;top:0;width:15px;height:15px;background:#fff;color:#00aecd;font:10px Arial;text-align:center}
canvas{position:absolute;inset:0}"""

CREATIVE_JS = """(function(){var f=document.querySelectorAll('.f'),i=0,c=document.querySelector('canvas');
setInterval(function(){f[i].className='f';i=(i+1)%%f.length;f[i].className='f on'},2500);
if(c){var x=c.getContext('2d'),p=[],w=c.width,h=c.height;for(var k=0;k<%(n)d;k++)p.push({x:Math.random()*w,y:Math.random()*h,
vx:Math.random()*2-1,vy:Math.random()*2-1,r:1+Math.random()*3});
var last=0;(function fr(t){requestAnimationFrame(fr);if(t-last<41)return;last=t;x.clearRect(0,0,w,h);x.fillStyle='rgba(255,255,255,.7)';
for(var k=0;k<p.length;k++){var q=p[k];q.x=(q.x+q.vx+w)%%w;q.y=(q.y+q.vy+h)%%h;x.beginPath();x.arc(q.x,q.y,q.r,0,6.283);x.fill()}})(0)}
if(window.$sf&&$sf.ext)$sf.ext.register(%(w)d,%(h)d,function(){});})();"""

WIN_PIXELS = ["//ib.adnxs.com/it?an_audit=0&referrer=&e=wqT_3QL", "//hbopenbid.pubmatic.com/AdServer/AdDisplayTrackerServlet?operId=1&pubId=159",
              "//tlx.3lift.com/s2s/notify?crid=&lt=1", "//fastlane.rubiconproject.com/a/api/impression?tk_st=1",
              "//bidder.criteo.com/impression?cb=1", "//aax.amazon-adsystem.com/e/dtb/imp?b=1"]
ADVERTISERS = ["Northwind Lamps", "Copperleaf Home", "Atlas Auctions Pro", "Vintage Vault", "BrassWorks",
               "Heirloom Direct", "Oakridge Furniture", "Lumen & Co", "Tidewater Antiques", "Keystone Clocks",
               "Silverline Estates", "Harbor Prints"]
HEADLINES = ["Up to 60% off today", "Free shipping on every order", "New arrivals this week", "Rated 4.8 by 20,000 buyers",
             "Sell your antiques in minutes", "Last chance: sale ends tonight", "Handmade, built to last", "Shop the collection"]


class Reply:
    def __init__(self, status, kind="", body=b"", cache=NO_STORE, headers=(), asset=None):
        self.status, self.kind, self.body, self.cache = status, kind, body, cache
        self.headers, self.asset = list(headers), asset


class AdKit:
    """The third-party side of the ad pages: what goes into each page, and what the ad and
    tracker hosts answer."""

    def __init__(self, sites, titles):
        self.sites, self.titles = sites, titles  # host -> site, site -> title
        self.ids = {site: site_ids(site) for site in sites.values()}
        self.scripts = {}  # (host, path, query key) -> Asset
        self.sizes = {}  # script name -> decoded bytes
        self.pages = {}
        self.images = {}
        for name, (host, path, size, ms, cache) in SCRIPTS.items():
            if name in ("gtm", "fbconfig", "hotjar", "taboola"):
                for site in sites.values():
                    key, text = self._script(name, site)
                    self.scripts[key] = heavy.Asset("application/javascript; charset=utf-8", text, cache)
                    self.sizes[name] = len(text)
            else:
                key, text = self._script(name, None)
                self.scripts[key] = heavy.Asset("application/javascript; charset=utf-8", text, cache)
                self.sizes[name] = len(text)

    # --- scripts ---

    def script_url(self, name, site=None):
        host, path, _, _, _ = SCRIPTS[name]
        ids = self.ids.get(site, {})
        if name == "gtm":
            return f"//{host}{path}?id={ids['gtm']}"
        if name == "gtag":
            return f"//{host}{path}?id={ids['ga4']}&l=dataLayer&cx=c"
        if name == "adsbygoogle":
            return f"//{host}{path}?client={ids['adsense']}"
        if name == "fbconfig":
            return f"//{host}{path}{ids['fb']}?v=2.9.179&r=stable"
        if name == "hotjar":
            return f"//{host}{path}{ids['hj']}.js?sv=6"
        if name == "taboola":
            return f"//{host}{path}{ids['taboola']}/loader.js"
        return f"//{host}{path}"

    def _key(self, name, site):
        host, path, _, _, _ = SCRIPTS[name]
        ids = self.ids.get(site, {})
        if name == "gtm":
            return host, path, ids["gtm"]
        if name == "fbconfig":
            return host, path + ids["fb"], ""
        if name == "hotjar":
            return host, f"{path}{ids['hj']}.js", ""
        if name == "taboola":
            return host, f"{path}{ids['taboola']}/loader.js", ""
        return host, path, ""

    def _config(self, name, site):
        ids = self.ids.get(site, {})
        if name == "gtm":
            tags = [{"on": on, "src": self.script_url(src, site) if src else None, "pre": pre} for on, src, pre in GTM_TAGS]
            return {"tags": tags, "ga4": ids["ga4"], "ua": ids["ua"], "fb": ids["fb"], "hj": ids["hj"], "cs": ids["cs"],
                    "qc": ids["qc"], "aps": ids["aps"], "timeout": 1000,
                    "slots": [{"id": self.slot_id(site, n), "path": self.slot_path(site, n), "size": list(size)}
                              for n, size, _ in SLOTS]}
        if name == "gpt":
            return {"impl": self.script_url("pubads")}
        if name == "adsbygoogle":
            return {"impl": self.script_url("show_ads")}
        if name == "show_ads":
            return {"v": GPT_VERSION}
        if name == "prebid":
            return {"v": PREBID, "timeout": 1000, "syncDelay": 1000, "pub": "1" + "0" * 5 + "42",
                    "bidders": [{"code": c, "url": u, "params": {"placementId": 13144370 + k}} for k, (c, u) in enumerate(BIDDERS)],
                    "syncs": [f"//{h}{p}" for h, p in SYNCS],
                    "eids": [{"source": "criteo.com", "uids": [{"id": "r7Qx9", "atype": 1}]},
                             {"source": "pubcid.org", "uids": [{"id": "5b1c0c1e-8d1a-4f3e-9c1f-0e7a", "atype": 1}]}]}
        if name == "apstag":
            return {"fp": "c9e0a1b2"}
        if name == "criteo":
            return {"zone": 1382489}
        if name == "fbconfig":
            r = random.Random("fbcfg-" + site)
            return {"id": ids["fb"], "pixelCookie": {"name": "_fbp"}, "blocklisted": [], "eventValidation": {"unverifiedEventNames": []},
                    "automaticMatchingConfig": {"selectedMatchKeys": ["em", "fn", "ln", "ph", "ge", "zp", "ct", "st"]},
                    "rules": [{"id": r.randrange(10 ** 12), "event": r.choice(_WORDS), "selector": f".{r.choice(_WORDS)}-{r.choice(_WORDS)}"}
                              for _ in range(40)]}
        if name == "hotjar":
            return {"modules": self.script_url("hjmodules"),
                    "settings": {"site_id": int(ids["hj"]), "rec_value": 1.0, "state_change_listen_mode": "automatic",
                                 "record": True, "continuous_capture_enabled": True, "recording_capture_keystrokes": False,
                                 "anonymize_digits": True, "anonymize_emails": True, "suppress_all": False, "polls": [], "surveys": []}}
        if name == "taboola":
            return {"pub": ids["taboola"], "ri": "a7f9c2e1d4b3", "ui": "5b1c0c1e-8d1a-4f3e-9c1f-0e7a1b2c3d4e"}
        if name == "outbrain":
            return {}
        if name == "moat":
            return {"partner": "tolvaneprebid7841"}
        return None

    def _script(self, name, site):
        host, path, size, ms, cache = SCRIPTS[name]
        cfg = self._config(name, site)
        core = CORES[name]
        core = (core.replace("__CFG__", json.dumps(cfg, separators=(",", ":")) if cfg is not None else "{}")
                .replace("__WORK__", str(ms * WORK_PER_MS)).replace("__TICK__", str(max(1, ms * WORK_PER_MS // 100))))
        seed = _seed(name, site or "")
        helpers = HELPERS.replace("__SEED__", str(seed % 2147483646 + 1))
        banner = f"/* {name} {host} (c) {2013 + seed % 11}-2024; generated for the bench, the same every run */\n"
        body = generated(f"lib-{name}-{site or ''}", size - len(banner) - len(helpers) - len(core) - 40)
        text = f"{banner}(function(){{{helpers}{body}\n{core}}})();\n"
        return self._key(name, site), text.encode()

    # --- the page ---

    def slot_id(self, site, name):
        return f"div-gpt-ad-{self.ids[site]['gpt_ts']}-{[n for n, _, _ in SLOTS].index(name)}"

    def slot_path(self, site, name):
        return f"/{self.ids[site]['network']}/{site}/search/{name}"

    def page(self, site, query, base, server_rendered):
        """The heavy page `base` (bytes) with the publisher's ad set-up, the tag manager's
        snippet and the ad slots put in, as an Asset."""
        key = (site, query)
        got = self.pages.get(key)
        if got is not None:
            return got
        ids = self.ids[site]
        slots = [{"id": self.slot_id(site, n), "path": self.slot_path(site, n), "size": list(size)} for n, size, _ in SLOTS]
        units = [{"code": s["id"], "mediaTypes": {"banner": {"sizes": [s["size"]]}}} for s in slots]
        setup = (
            "<script>window.dataLayer=window.dataLayer||[];dataLayer.push({pageType:'search',siteSection:'results',"
            f"searchTerm:{json.dumps(query)},site:'{site}'}});"
            "window.googletag=window.googletag||{cmd:[]};window.pbjs=window.pbjs||{que:[]};"
            f"var __slots={json.dumps(slots)};"
            "googletag.cmd.push(function(){__slots.forEach(function(s){googletag.defineSlot(s.path,[s.size],s.id).addService(googletag.pubads())});"
            f"googletag.pubads().enableSingleRequest();googletag.pubads().disableInitialLoad();googletag.pubads().setTargeting('q',{json.dumps(query)})"
            ".setTargeting('pt','srp');googletag.enableServices();__slots.forEach(function(s){googletag.display(s.id)})});"
            f"pbjs.que.push(function(){{pbjs.addAdUnits({json.dumps(units)})}});"
            "(function(w,d,id){w.dataLayer.push({'gtm.start':Date.now(),event:'gtm.js'});var s=d.createElement('script'),"
            "f=d.getElementsByTagName('script')[0];s.async=true;s.src='//www.googletagmanager.com/gtm.js?id='+id;"
            f"f.parentNode.insertBefore(s,f)}})(window,document,'{ids['gtm']}');</script>"
            "<style>.ad-slot{display:flex;flex-direction:column;align-items:center;margin:8px auto}"
            ".ad-slot .ad-label{font-size:10px;line-height:14px;color:#888;text-transform:uppercase}"
            ".ad-slot--top{width:728px}.ad-slot-rail{width:160px}.ad-slot-box{width:300px}"
            ".ad-bottom{display:flex;flex-wrap:wrap;gap:16px;justify-content:center;padding:12px}"
            ".adsbygoogle-wrapper{width:300px;min-height:250px;position:relative}"
            ".trc_rbox_container img,.ob-widget-items-container img{width:100%;height:auto;display:block}"
            ".trc_rbox_container a,.ob-dynamic-rec-link{color:#222;font-size:13px}.branding,.ob-rec-source{color:#999;font-size:11px;display:block}"
            "#taboola-below-article-thumbnails,.OUTBRAIN{max-width:980px;margin:12px auto;padding:0 16px}</style>")

        def slot(name, cls, size):
            return (f'<div class="ad-slot {cls}"><span class="ad-label">Advertisement</span>'
                    f'<div id="{self.slot_id(site, name)}" style="min-width:{size[0]}px;min-height:{size[1]}px"></div></div>')

        top = slot("top", "ad-slot--top ad-leaderboard", (728, 90))
        rail = slot("rail", "ad-slot-rail ad-sidebar", (160, 600))
        bottom = ('<div class="ad-bottom">' + ("" if server_rendered else rail) + slot("box1", "ad-slot-box", (300, 250))
                  + slot("box2", "ad-slot-box", (300, 250))
                  + f'<div class="adsbygoogle-wrapper"><ins class="adsbygoogle" style="display:block;width:300px;height:250px" '
                    f'data-ad-client="{ids["adsense"]}" data-ad-slot="{ids["adsense_slot"]}" data-ad-format="rectangle" '
                    f'data-ad-height="250"></ins><script>(adsbygoogle=window.adsbygoogle||[]).push({{}});</script></div></div>'
                  + '<div id="taboola-below-article-thumbnails"></div>'
                  + '<div class="OUTBRAIN" data-src="" data-widget-id="AR_1" data-ob-template="' + site + '"></div>')
        text = base.decode()
        text = text.replace("</head>", setup + "</head>", 1)
        text = text.replace("<body>", "<body>" + top, 1)
        if server_rendered:
            text = text.replace('<aside class="side">', '<aside class="side">' + rail, 1)
        text = text.replace("<footer", bottom + "<footer", 1)
        got = heavy.Asset("text/html; charset=utf-8", text.encode(), heavy.NO_STORE)
        if len(self.pages) < 1000:
            self.pages[key] = got
        return got

    # --- what the hosts answer ---

    def image(self, kind, n, w, h):
        key = (kind, n, w, h)
        img = self.images.get(key)
        if img is None:
            img = heavy.photo(f"ad-{kind}-{n}-{w}x{h}", w, h, 1)
            if len(self.images) < 2000:
                self.images[key] = img
        return img

    def creative(self, cid, w, h, canvas=False):
        r = random.Random(f"creative-{cid}-{w}x{h}")
        c1, c2 = "#%06x" % r.randrange(0x202020, 0xa0a0a0), "#%06x" % r.randrange(0x404040, 0xe0e0e0)
        frames = "".join(f'<div class="f{" on" if k == 0 else ""}"><img alt="" src="//tpc.googlesyndication.com/simgad/'
                         f'{_seed(cid, k) % 10 ** 19}?w={w}&h={h}&c={cid}&k={k}"></div>' for k in range(2))
        canvas_el = f'<canvas width="{w}" height="{h}"></canvas>' if canvas else ""
        return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
                f'{CREATIVE_CSS % {"w": w, "h": h, "c1": c1, "c2": c2, "fs": 22 if h > 100 else 15}}</style>'
                f'<script src="{self.script_url("safeframe")}"></script></head><body>'
                f'<a class="ad" target="_blank" href="https://adclick.g.doubleclick.net/pcs/click?xai={cid}"><span class="bg"></span>{frames}{canvas_el}'
                f'<span class="h">{html.escape(r.choice(ADVERTISERS))}: {html.escape(r.choice(HEADLINES))}</span>'
                f'<span class="cta">Shop now</span><span class="sh"></span></a><div class="adc">i</div>'
                f'<img width="1" height="1" alt="" style="position:absolute;left:-9px" src="{r.choice(WIN_PIXELS)}&amp;cid={cid}">'
                f'<script>{CREATIVE_JS % {"n": 60 if canvas else 0, "w": w, "h": h}}</script></body></html>').encode()

    def answer(self, host, url, method, body, origin):
        path, query = url.path, url.query
        q = urllib.parse.parse_qs(query)
        cors = [("Access-Control-Allow-Origin", origin or "*")] + ([("Access-Control-Allow-Credentials", "true")] if origin else [])
        if method == "OPTIONS":
            return Reply(204, headers=cors + [("Access-Control-Allow-Methods", "GET, POST"),
                                              ("Access-Control-Allow-Headers", "Content-Type"), ("Access-Control-Max-Age", "3600")])
        key = (host, path, q.get("id", [""])[0] if (host, path) == ("www.googletagmanager.com", "/gtm.js") else "")
        asset = self.scripts.get(key)
        if asset is not None:
            return Reply(200, asset=asset, headers=[("Timing-Allow-Origin", "*")])
        rnd = random.Random(_seed(host, path, query, len(body)))
        if host == "securepubads.g.doubleclick.net" and path == "/gampad/ads":
            sizes = q.get("prev_iu_szs", [""])[0].split(",")
            parts = q.get("iu_parts", [""])[0]
            pick = _seed(q.get("url", [""])[0], parts, q.get("rc", ["1"])[0])
            slots = []
            for i, sz in enumerate(sizes):
                w, _, h = sz.partition("x")
                w, h = (int(w), int(h)) if w.isdigit() and h.isdigit() else (300, 250)
                cid = f"{w}x{h}-{(pick + i) % CREATIVES}"
                xai = "AKAOjs" + "%x" % _seed(cid, i, pick)
                slots.append({"w": w, "h": h, "cid": cid, "qid": "CK" + "%x" % _seed(pick, i),
                              "src": f"//tpc.googlesyndication.com/safeframe/1-0-41/html/container.html?n={i}&c={cid}&w={w}&h={h}",
                              "imp": f"//securepubads.g.doubleclick.net/pcs/view?xai={xai}&sai=AMfl-YR&sig=Cg0ArKJSz&uach_m=1",
                              "av": f"//securepubads.g.doubleclick.net/pcs/activeview?xai={xai}&sig=Cg0ArKJSz&cid=CAQSKQ&avms=nio&adk=1"})
            return self._json({"slots": slots}, cors)
        if (host, path) == ("securepubads.g.doubleclick.net", "/pagead/ppub_config"):
            return self._json({"ppub": {"coalesce": True, "lazy": {"fetch": 0, "render": 0}}, "tag": {"sra": True}}, cors)
        if host == "tpc.googlesyndication.com" and path.endswith("/container.html"):
            w, h = int(q.get("w", ["300"])[0]), int(q.get("h", ["250"])[0])
            return Reply(200, "text/html; charset=utf-8", self.creative(q.get("c", ["x"])[0], w, h),
                         "public, max-age=3600")
        if host == "pagead2.googlesyndication.com" and path == "/pagead/ads":
            w, h = int(q.get("w", ["300"])[0]), int(q.get("h", ["250"])[0])
            cid = f"as{w}x{h}-{_seed(q.get('url', [''])[0]) % CREATIVES}"
            return Reply(200, "text/html; charset=utf-8", self.creative(cid, w, h, True))
        if host == "tpc.googlesyndication.com" and path.startswith("/simgad/"):
            w, h = int(q.get("w", ["300"])[0]), int(q.get("h", ["250"])[0])
            return Reply(200, "image/png", self.image("c", f"{q.get('c', [''])[0]}-{q.get('k', ['0'])[0]}", w, h),
                         "public, max-age=86400")
        if method == "POST" and (host, path) in (("ib.adnxs.com", "/ut/v3/prebid"), ("bidder.criteo.com", "/cdb"),
                                                 ("fastlane.rubiconproject.com", "/a/api/fastlane.json"),
                                                 ("hbopenbid.pubmatic.com", "/translator"), ("tlx.3lift.com", "/header/auction")):
            return self._json({"bids": self._bids(host, body, rnd)}, cors)
        if (host, path) == ("aax.amazon-adsystem.com", "/e/dtb/bid"):
            try:
                req = json.loads(body or b"{}")
            except ValueError:
                req = {}
            slots = [{"slotID": s.get("sd"), "amzniid": "J" + "%x" % rnd.getrandbits(60), "amznbid": f"{rnd.randrange(1, 40)}k7b",
                      "amznp": "1", "amznsz": (s.get("s") or ["0x0"])[0], "crid": "%x" % rnd.getrandbits(40), "mediaType": "d"}
                     for s in req.get("slots", [])]
            return self._json({"slots": slots, "host": "https://aax.amazon-adsystem.com", "ev": True, "cfe": True, "cb": "0"}, cors)
        if host == "cdn.taboola.com" and "/trc/3/json" in path:
            items = [{"id": "~~V1~~%x" % rnd.getrandbits(60), "name": html.escape(f"{rnd.choice(HEADLINES)}: {rnd.choice(ADVERTISERS)}"),
                      "branding": rnd.choice(ADVERTISERS), "url": f"https://{rnd.choice(['www.example.org', 'shop.example.net'])}/p/{k}",
                      "thumbnail": [{"url": f"//cdn.taboola.com/libtrc/static/thumbnails/{_seed('tb', rnd.randrange(24)) % 16 ** 12:x}.jpg",
                                     "width": 240, "height": 160}]} for k in range(6)]
            return self._json({"trc": {"vl": [{"v": items, "uip": "Below Results", "uim": "thumbnails-a"}], "sd": "v2_" + "%x" % rnd.getrandbits(64)}}, cors)
        if host == "widgets.outbrain.com" and path == "/utils/get":
            docs = [{"url": f"https://paid.outbrain.com/network/redir?p={rnd.getrandbits(40)}", "content": html.escape(rnd.choice(HEADLINES)),
                     "source_name": rnd.choice(ADVERTISERS),
                     "thumbnail": {"url": f"//widgets.outbrain.com/images/widgets/obv/{_seed('ob', rnd.randrange(24)) % 16 ** 12:x}.jpg",
                                   "width": 240, "height": 160}} for _ in range(4)]
            return self._json({"doc": docs, "settings": {"widgetId": q.get("widgetJSId", ["AR_1"])[0]}}, cors)
        if path.startswith(("/libtrc/static/thumbnails/", "/images/widgets/")):
            n = int(path.rsplit("/", 1)[1].split(".")[0] or "0", 16) % 24
            return Reply(200, "image/png", self.image("rec", n, 240, 160), "public, max-age=2592000")
        if host == "sb.scorecardresearch.com" and path == "/b":
            return Reply(302, headers=[("Location", f"//sb.scorecardresearch.com/b2?{query}"),
                                       ("Set-Cookie", "UID=1a2b3c4d5e6f; Max-Age=63072000; Path=/; SameSite=None; Secure")])
        redirect = self._sync(host, path, query, q)
        if redirect is not None:
            return Reply(302, headers=[("Location", redirect),
                                       ("Set-Cookie", f"uid={rnd.getrandbits(48):x}; Max-Age=7776000; Path=/; SameSite=None; Secure")])
        if method == "POST":
            return Reply(204, headers=cors)
        # Pixels and beacons: what is left of the hosts' addresses.
        return Reply(200, "image/gif", GIF, headers=cors)

    @staticmethod
    def _json(obj, cors):
        return Reply(200, "application/json; charset=utf-8", json.dumps(obj).encode(), NO_STORE, cors)

    @staticmethod
    def _sync(host, path, query, q):
        if path == "/getuid" and query.startswith("//"):
            return urllib.parse.unquote(query).replace("$UID", "%x" % _seed(host, query))
        for k in ("next", "rd", "redir"):
            if k in q:
                return q[k][0].replace("$UID", "%x" % _seed(host, query))
        return None

    @staticmethod
    def _bids(host, body, rnd):
        try:
            req = json.loads(body or b"{}")
        except ValueError:
            req = {}
        out = []
        for imp in req.get("imp", []):
            if rnd.random() < 0.25:
                continue  # no bid
            fmt = (imp.get("banner", {}).get("format") or [{"w": 300, "h": 250}])[0]
            out.append({"code": imp.get("tagid"), "cpm": round(rnd.uniform(0.05, 6.5), 3), "w": fmt["w"], "h": fmt["h"],
                        "adId": "%x" % rnd.getrandbits(56), "crid": str(rnd.randrange(10 ** 8)), "ttl": 300, "netRevenue": True,
                        "currency": "USD", "adomain": [rnd.choice(["example.com", "example.org", "example.net"])],
                        "ad": f"<div style='width:{fmt['w']}px;height:{fmt['h']}px'><script src='//{host}/ad.js?%x'></script></div>"
                              % rnd.getrandbits(40)})
        return out

    def weights(self):
        """One page's third-party script: (decoded bytes, gzipped bytes, script count)."""
        site = next(iter(self.ids))
        keys = {self._key(n, site if n in ("gtm", "fbconfig", "hotjar", "taboola") else None) for n in SCRIPTS}
        assets = [self.scripts[k] for k in keys]
        return sum(len(a.body) for a in assets), sum(len(a.gzip) for a in assets), len(assets)


# What the pages ask each host for, and as what kind of request (for the check below).
SAMPLES = [
    ("https://www.googletagmanager.com/gtm.js?id=GTM-X", "script"), ("https://www.googletagmanager.com/gtag/js?id=G-X", "script"),
    ("https://www.google-analytics.com/analytics.js", "script"), ("https://www.google-analytics.com/g/collect?v=2&tid=G-X", "ping"),
    ("https://www.google-analytics.com/collect?v=1&t=pageview", "image"),
    ("https://securepubads.g.doubleclick.net/tag/js/gpt.js", "script"), ("https://securepubads.g.doubleclick.net/gampad/ads?iu_parts=1", "xmlhttprequest"),
    ("https://securepubads.g.doubleclick.net/pcs/view?xai=A", "image"),
    ("https://pagead2.googlesyndication.com/pagead/js/adsbygoogle.js?client=ca-pub-1", "script"),
    ("https://pagead2.googlesyndication.com/pagead/ads?client=ca-pub-1", "subdocument"),
    ("https://tpc.googlesyndication.com/safeframe/1-0-41/html/container.html?n=0", "subdocument"),
    ("https://tpc.googlesyndication.com/simgad/123?w=300", "image"),
    ("https://c.amazon-adsystem.com/aax2/apstag.js", "script"), ("https://aax.amazon-adsystem.com/e/dtb/bid", "xmlhttprequest"),
    ("https://acdn.adnxs.com/prebid/9.20.0/prebid.js", "script"), ("https://ib.adnxs.com/ut/v3/prebid", "xmlhttprequest"),
    ("https://ib.adnxs.com/getuid?//x.bidswitch.net/sync", "image"), ("https://static.criteo.net/js/ld/publishertag.js", "script"),
    ("https://bidder.criteo.com/cdb?profileId=207", "xmlhttprequest"), ("https://fastlane.rubiconproject.com/a/api/fastlane.json", "xmlhttprequest"),
    ("https://hbopenbid.pubmatic.com/translator?source=prebid-client", "xmlhttprequest"),
    ("https://tlx.3lift.com/header/auction?lib=prebid", "xmlhttprequest"), ("https://x.bidswitch.net/sync?ssp=rubicon", "image"),
    ("https://connect.facebook.net/en_US/fbevents.js", "script"), ("https://connect.facebook.net/signals/config/1?v=2.9.179", "script"),
    ("https://www.facebook.com/tr/?id=1&ev=PageView", "image"), ("https://static.hotjar.com/c/hotjar-1.js?sv=6", "script"),
    ("https://in.hotjar.com/api/v2/client/sites/1/visit-data?sv=7", "xmlhttprequest"),
    ("https://sb.scorecardresearch.com/beacon.js", "script"), ("https://sb.scorecardresearch.com/b?c1=2", "image"),
    ("https://cdn.taboola.com/libtrc/x/loader.js", "script"), ("https://cdn.taboola.com/libtrc/x/trc/3/json?tim=1", "xmlhttprequest"),
    ("https://widgets.outbrain.com/outbrain.js", "script"), ("https://widgets.outbrain.com/utils/get?url=x", "xmlhttprequest"),
    ("https://secure.quantserve.com/quant.js", "script"), ("https://secure.quantserve.com/pixel.gif?a=p-1", "image"),
    ("https://z.moatads.com/x/moatad.js", "script"), ("https://z.moatads.com/pixel.gif?e=17", "image"),
]
_TYPES = {"script", "xmlhttprequest", "xhr", "image", "ping", "subdocument", "frame"}


def _blocking_rules():
    """uBlock Origin's network rules as Debian installs them, but those limited to some sites."""
    import glob
    import re
    out = []
    for f in sorted(glob.glob("/usr/share/chromium/extensions/ublock-origin/assets/**/*.txt", recursive=True)):
        with open(f, errors="replace") as fh:
            for line in fh:
                line = line.strip()
                if not line.startswith(("||", "/", "@@")) or "domain=" in line or "##" in line or line.startswith("/^"):
                    continue
                body, _, opts = line.partition("$")
                opts = {o.split("=")[0] for o in opts.split(",") if o}
                # Only what blocks (or excepts) a request outright: not redirect-rule, removeparam, ...
                if opts - _TYPES - {"third-party", "3p", "important", "redirect"}:
                    continue
                pat = re.escape(body.removeprefix("@@")).replace(r"\*", ".*").replace(r"\^", r"(?:[/?&=:]|$)")
                if pat.startswith(r"\|\|"):
                    pat = r"^[a-z]+://(?:[^/]*\.)?" + pat[4:]
                literal = max(re.split(r"[*^|]", body.removeprefix("@@").removeprefix("||")), key=len)
                out.append((line, f.split("/assets/")[1], re.compile(pat), literal, opts & _TYPES))
    return out


if __name__ == "__main__":
    # Which list rule blocks each request the pages make (all are third-party to the sites).
    rules = _blocking_rules()
    for url, kind in SAMPLES:
        hits = [(r, f) for r, f, pat, lit, types in rules if lit in url and (not types or kind in types
                or (kind == "xmlhttprequest" and "xhr" in types) or (kind == "subdocument" and "frame" in types)) and pat.search(url)]
        allow = [h for h in hits if h[0].startswith("@@")]
        block = sorted((h for h in hits if not h[0].startswith("@@")), key=lambda h: (not h[0].startswith("||"), len(h[0])))
        print(f"{kind:15} {url[:70]:70} " + ("EXCEPTED " + allow[0][0] if allow else
                                               f"{block[0][0]} ({block[0][1]})" if block else "NOT BLOCKED"))
