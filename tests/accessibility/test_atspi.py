#!/usr/bin/python3
"""Tolvane as a screen reader sees it: the real program, reached over the AT-SPI bus.

Run by run.sh on a private D-Bus session and under tests/headless.sh on an X server of its own.
The four auction sites are faked by an HTTP proxy on 127.0.0.1, over plain http and, through
CONNECT, over TLS under a certificate authority that only the program's test HOME trusts.
usage: test_atspi.py PATH/TO/tolvane
"""

import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

SITES = {
    "search.ebay.com": "eBay",
    "search.auctions.yahoo.com": "Yahoo",
    "www.bidway.com": "BidWay",
    "www.amazon.com": "Amazon",
}
QUERY = "Küche & C#"
ENCODED_QUERY = "K%C3%BCche%20%26%20C%23"
BUTTONS = ["Search", "ebay", "Yahoo", "BidWay", "Amazon", "Back"]
TAB_ORDER = ["Query"] + BUTTONS
PANES = [("eBay pane", "eBay web page"), ("Yahoo auctions pane", "Yahoo auctions web page"),
         ("BidWay pane", "BidWay web page"), ("Amazon auctions pane", "Amazon auctions web page")]
# Roles a user operates; each must have a name for a screen reader to say.
INTERACTIVE_ROLES = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON, Atspi.Role.COMBO_BOX, Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT, Atspi.Role.SPIN_BUTTON, Atspi.Role.SLIDER, Atspi.Role.MENU,
    Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.RADIO_MENU_ITEM,
    Atspi.Role.PAGE_TAB, Atspi.Role.LINK,
}
# On Wayland no program can send another keys or move its focus, so there the test works the
# window through AT-SPI's own actions only, as a screen reader's commands do.
WAYLAND = bool(os.environ.get("WAYLAND_DISPLAY")) and not os.environ.get("DISPLAY")
TREE_DEPTH = 12
POLL = 0.05
# libatspi 2.46 marks get_action_name deprecated for a get_name its typelib does not expose.
warnings.filterwarnings("ignore", message=".*get_action_name is deprecated")


class Failure(Exception):
    pass


class BusUnavailable(Exception):
    pass


class Results:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"PASS: {what}")
        else:
            self.failed += 1
            print(f"FAIL: {what}" + (f": {detail}" if detail else ""))
        return ok


def wait_for(predicate, timeout, what):
    """Polls predicate until it returns something true; that value, or Failure at the deadline."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except GLib.Error as e:  # objects come and go while the program starts
            last_error = e
        # Events from the program reach their listeners only as the main context turns.
        while GLib.MainContext.default().iteration(False):
            pass
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}"
                          + (f" (last error: {last_error})" if last_error else ""))
        time.sleep(POLL)


# --- the fake auction sites ------------------------------------------------------------------

class FakeSites:
    """The engine's HTTP proxy: a plain request line arrives in absolute form; an https one is a
    CONNECT to the site's port 443, then TLS with the sites' own certificate and the request
    inside. Every request is recorded, with whether it came over TLS."""

    def __init__(self, certificate):
        self.requests = []  # (method, host, path-and-query, request line, over TLS)
        self.tunnels = []  # (host:port asked for, None or why the handshake failed)
        self.lock = threading.Lock()
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(*certificate)
        self.tls.set_alpn_protocols(["http/1.1"])
        sites = self

        class Handler(BaseHTTPRequestHandler):
            over_tls = False

            def answer(self):
                target = urlsplit(self.path)
                host = (target.hostname or self.headers.get("Host", "").rpartition(":")[0]
                        or self.headers.get("Host", "")).lower()
                path = target.path + (f"?{target.query}" if target.query else "")
                with sites.lock:
                    sites.requests.append((self.command, host, path, self.requestline,
                                           self.over_tls))
                site = SITES.get(host)
                title = f"{site} results" if site else "Not found"
                body = (f'<!DOCTYPE html><html><head><meta charset="utf-8">'
                        f'<link rel="icon" href="data:,"><title>{title}</title></head>'
                        f"<body><h1>{title}</h1></body></html>").encode()
                self.send_response(200 if site else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Connection", "close")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            do_GET = do_POST = do_HEAD = answer

            def do_CONNECT(self):
                host, _, port = self.path.rpartition(":")
                if self.over_tls or host.lower() not in SITES or port != "443":
                    # Anywhere else would leave the machine: refused, but recorded.
                    with sites.lock:
                        sites.tunnels.append((self.path, "refused"))
                    self.send_error(502)
                    return
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                try:
                    self.connection = sites.tls.wrap_socket(self.connection, server_side=True)
                except (OSError, ssl.SSLError) as e:
                    # A program that does not trust the certificate ends the handshake here.
                    with sites.lock:
                        sites.tunnels.append((self.path, str(e) or type(e).__name__))
                    self.close_connection = True
                    return
                with sites.lock:
                    sites.tunnels.append((self.path, None))
                # The requests inside the tunnel are read and answered as plain ones are.
                self.rfile = self.connection.makefile("rb", -1)
                self.wfile = self.connection.makefile("wb")
                self.over_tls = True
                self.close_connection = False

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def port(self):
        return self.server.server_address[1]

    def snapshot(self):
        with self.lock:
            return list(self.requests)

    def tunnel_snapshot(self):
        with self.lock:
            return list(self.tunnels)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def make_home(work):
    """A HOME whose NSS database trusts a test authority, and the sites' certificate under it:
    the program trusts the fake sites only as a user's browser trusts an authority."""
    testca = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testca.sh")
    home, ca = os.path.join(work, "home"), os.path.join(work, "ca")
    subprocess.run(["bash", testca, "init", ca, home], check=True, timeout=60)
    leaf = os.path.join(work, "sites")
    subprocess.run(["bash", testca, "leaf", ca, leaf, "good", *SITES], check=True, timeout=60)
    return home, (leaf + ".pem", leaf + ".key")


# --- the accessibility bus -------------------------------------------------------------------

def turn_screen_reader_on():
    """What a screen reader does at start: the session bus starts the a11y bus and its status
    says a screen reader is on, which is what brings Qt's AT-SPI bridge up."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 20000,
                            None).unpack()[0]
    # at-spi2-core 2.62 dropped ScreenReaderEnabled: only what the bus has is set.
    has = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                        "GetAll", GLib.Variant("(s)", ("org.a11y.Status",)),
                        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000,
                        None).unpack()[0]
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        if prop not in has:
            continue
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)
    return address


def children(node):
    try:
        count = node.get_child_count()
    except GLib.Error:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            out.append(child)
    return out


def walk(node, depth=0, max_depth=TREE_DEPTH):
    yield node, depth
    if depth < max_depth:
        for child in children(node):
            yield from walk(child, depth + 1, max_depth)


def find_all(root, predicate):
    out = []
    for node, _ in walk(root):
        try:
            if predicate(node):
                out.append(node)
        except GLib.Error:
            pass
    return out


def find_one(root, what, predicate):
    found = find_all(root, predicate)
    if len(found) != 1:
        raise Failure(f"expected one {what}, found {len(found)}")
    return found[0]


def named(name, *roles):
    return lambda n: n.get_name() == name and (not roles or n.get_role() in roles)


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except GLib.Error:
        return False


def interfaces(node):
    try:
        return set(node.get_interfaces())
    except GLib.Error:
        return set()


def action_names(node):
    if "Action" not in interfaces(node):
        return []
    return [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]


def key_bindings(node):
    if "Action" not in interfaces(node):
        return []
    return [Atspi.Action.get_key_binding(node, i) for i in range(Atspi.Action.get_n_actions(node))]


def do_action(node, *names):
    """Runs the first of the named actions the node offers (Qt calls a button's 'Press')."""
    offered = [n.lower() for n in action_names(node)]
    for name in names:
        if name.lower() in offered:
            return Atspi.Action.do_action(node, offered.index(name.lower()))
    raise Failure(f"{node.get_name()!r} offers {action_names(node)}, none of {list(names)}")


SHOWN_STATES = [(Atspi.StateType.FOCUSABLE, "focusable"), (Atspi.StateType.FOCUSED, "focused"),
                (Atspi.StateType.EDITABLE, "editable"), (Atspi.StateType.SHOWING, "showing")]


def describe(node):
    name = node.get_name()
    line = f"{node.get_role_name()} {name!r}"
    description = node.get_description()
    if description:
        line += f" - {description!r}"
    states = [label for state, label in SHOWN_STATES if has_state(node, state)]
    if states:
        line += " [" + " ".join(states) + "]"
    keys = [k for k in key_bindings(node) if k]
    if keys:
        line += " keys=" + ",".join(keys)
    return line


def tree_text(root):
    lines = []
    for node, depth in walk(root):
        try:
            lines.append("  " * depth + describe(node))
        except GLib.Error as e:
            lines.append("  " * depth + f"(gone: {e.message})")
    return "\n".join(lines) + "\n"


# --- the program -----------------------------------------------------------------------------

def start_program(binary, sites, home, log):
    env = dict(os.environ)
    env["HOME"] = home
    for name, under in (("XDG_CONFIG_HOME", ".config"), ("XDG_CACHE_HOME", ".cache"),
                        ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state")):
        env[name] = os.path.join(home, under)
    for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
        env.pop(name, None)
    flags = env.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
    env["QTWEBENGINE_CHROMIUM_FLAGS"] = f"{flags} --proxy-server=http://127.0.0.1:{sites.port}".strip()
    # No test reaches the filter lists' publishers.
    return subprocess.Popen([binary, "--no-list-updates"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True,
                          timeout=10).stdout.strip()


def focused_controls(app):
    return [n for n in find_all(app, lambda n: has_state(n, Atspi.StateType.FOCUSED))]


def run(binary, artifacts, results):
    try:
        address = turn_screen_reader_on()
    except GLib.Error as e:
        raise BusUnavailable(f"the accessibility bus did not answer: {e.message}") from e
    print(f"a11y bus: {address}")
    log_path = os.path.join(artifacts, "atspi-tolvane.log")
    try:
        with tempfile.TemporaryDirectory(prefix="tolvane-atspi-") as work:
            home, certificate = make_home(work)
            sites = FakeSites(certificate)
            try:
                with open(log_path, "wb") as log:
                    program = start_program(binary, sites, home, log)
                    print(f"started {binary} (pid {program.pid}), sites faked on "
                          f"127.0.0.1:{sites.port}")
                    try:
                        test_program(program, sites, artifacts, results)
                    finally:
                        if program.poll() is None:
                            program.kill()
                            program.wait(10)
            finally:
                sites.stop()
    finally:
        if results.failed and os.path.exists(log_path):
            with open(log_path, errors="replace") as f:
                tail = f.read().splitlines()[-40:]
            print("--- the program's output, last lines ---\n" + "\n".join(tail))


def test_program(program, sites, artifacts, results):
    desktop = Atspi.get_desktop(0)

    def our_app():
        if program.poll() is not None:
            raise Failure(f"the program ended with code {program.returncode} before it showed")
        for a in children(desktop):
            if a.get_name() == "tolvane" and a.get_process_id() == program.pid:
                return a
        return None

    app = wait_for(our_app, 30, "the application 'tolvane' on the AT-SPI desktop")
    # Live answers only: states change under us and a cached one would hide that.
    app.set_cache_mask(Atspi.Cache.NONE)
    results.check(True, "the application 'tolvane' is on the AT-SPI desktop")

    frame = wait_for(lambda: next((c for c in children(app) if c.get_name() == "Tolvane"
                                   and has_state(c, Atspi.StateType.SHOWING)), None),
                     20, "a showing window named 'Tolvane'")
    # The tree is complete once its last part, the menu, is there.
    wait_for(lambda: find_all(frame, named("Contents")), 20, "the window's controls")

    tree = tree_text(app)
    print("--- AT-SPI tree ---\n" + tree + "--- end of tree ---")
    with open(os.path.join(artifacts, "atspi-tree.txt"), "w") as f:
        f.write(tree)

    # What the window says it is and holds.
    results.check(frame.get_role() == Atspi.Role.FRAME, "the window is a frame named 'Tolvane'",
                  frame.get_role_name())
    query = find_one(frame, "control named 'Query'", named("Query"))
    results.check(query.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY)
                  and has_state(query, Atspi.StateType.EDITABLE)
                  and "EditableText" in interfaces(query),
                  "'Query' is an editable text entry",
                  f"{query.get_role_name()}, interfaces {sorted(interfaces(query))}")
    buttons = {}
    for name in BUTTONS:
        found = find_all(frame, named(name))
        if not results.check(len(found) == 1, f"one control named {name!r}", f"{len(found)}"):
            continue
        button = buttons[name] = found[0]
        results.check(button.get_role() == Atspi.Role.PUSH_BUTTON, f"{name!r} is a push button",
                      button.get_role_name())
        results.check(bool(button.get_description().strip()), f"{name!r} has a description")
        results.check("press" in [a.lower() for a in action_names(button)]
                      or "click" in [a.lower() for a in action_names(button)],
                      f"{name!r} can be pressed through AT-SPI", f"{action_names(button)}")

    menubar = find_one(frame, "menu bar", lambda n: n.get_role() == Atspi.Role.MENU_BAR)
    menus = {}
    for title, items in (("File", ["Exit"]),
                         ("View", ["Zoom In", "Zoom Out", "Actual Size", "Find in Page...",
                                   "Open This Page in Your Web Browser", "Reload", "Stop",
                                   "Show eBay", "Show Yahoo", "Show BidWay", "Show Amazon",
                                   "Next Site", "Previous Site"]),
                         ("Help", ["About", "Contents"])):
        found = [c for c in children(menubar) if c.get_name().replace("&", "") == title]
        if not results.check(len(found) == 1, f"the menu bar has a menu {title!r}",
                             f"menu bar holds {[c.get_name() for c in children(menubar)]}"):
            continue
        menus[title] = found[0]
        results.check(found[0].get_role() in (Atspi.Role.MENU, Atspi.Role.MENU_ITEM),
                      f"{title!r} is a menu", found[0].get_role_name())
        names = [n.get_name().replace("&", "")
                 for n in find_all(found[0], lambda n: n.get_role() == Atspi.Role.MENU_ITEM)]
        for item in items:
            results.check(item in names, f"the {title} menu has an item {item!r}", f"{names}")

    for pane_name, page_name in PANES:
        pane = find_all(frame, named(pane_name))
        if not results.check(len(pane) == 1, f"one {pane_name!r}", f"{len(pane)}"):
            continue
        page = find_all(pane[0], named(page_name))
        results.check(len(page) == 1, f"{pane_name!r} holds {page_name!r}", f"{len(page)}")
        # Only the eBay pane is on screen at start.
        shown = pane_name == "eBay pane"
        results.check(has_state(pane[0], Atspi.StateType.SHOWING) == shown,
                      f"{pane_name!r} is {'shown' if shown else 'hidden'} at start")

    unnamed = []
    for node, _ in walk(frame):
        operable = (node.get_role() in INTERACTIVE_ROLES
                    or has_state(node, Atspi.StateType.FOCUSABLE)
                    or has_state(node, Atspi.StateType.EDITABLE))
        if operable and not node.get_name().strip():
            unnamed.append(describe(node))
    results.check(not unnamed, "every interactive control has a name", "; ".join(unnamed))

    # Access keys as a screen reader announces them.
    help_keys = key_bindings(menus["Help"]) if "Help" in menus else []
    results.check(any(k.lower() == "alt+h" for k in help_keys), "'Help' has the access key Alt+H",
                  f"{help_keys}")
    for item in ("Exit", "About", "Contents"):
        node = find_all(frame, named(item, Atspi.Role.MENU_ITEM))
        keys = key_bindings(node[0]) if node else []
        results.check(any(keys), f"{item!r} has an access key", f"{keys}")

    if WAYLAND:
        check_requests = test_searching(sites, query, buttons, results)
        test_find(frame, None, results)
        test_exit(program, frame, results, check_requests)
        return
    # The keyboard: the window gets the X focus as a window manager would give it on a click.
    window = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Tolvane$")
                      .split("\n")[0], 20, "the X window 'Tolvane'")
    xdotool("windowfocus", "--sync", window)
    query.grab_focus()
    wait_for(lambda: has_state(query, Atspi.StateType.FOCUSED), 10, "'Query' to take the focus")
    results.check(True, "'Query' takes the focus through AT-SPI")
    controls = {"Query": query, **buttons}
    order = ["Query"]
    current = "Query"
    for _ in TAB_ORDER[1:]:
        xdotool("key", "Tab")

        def moved():
            now = [n for n, c in controls.items() if has_state(c, Atspi.StateType.FOCUSED)]
            return now[0] if now and now[0] != current else None

        try:
            current = wait_for(moved, 10, f"Tab to move the focus on from {current!r}")
        except Failure as e:
            current = None
            order.append("elsewhere: " + "; ".join(describe(n) for n in focused_controls(frame)))
            print(f"note: {e}")
            break
        order.append(current)
    results.check(order == TAB_ORDER, "Tab moves the focus in the order "
                  + " > ".join(TAB_ORDER), " > ".join(order))

    if "Help" in menus:
        help_popup = [c for c in children(menus["Help"]) if c.get_role() == Atspi.Role.POPUP_MENU]
        about = find_all(menus["Help"], named("About", Atspi.Role.MENU_ITEM))
        results.check(not any(has_state(a, Atspi.StateType.SHOWING) for a in about),
                      "the Help menu is closed before Alt+H")
        xdotool("key", "alt+h")
        try:
            wait_for(lambda: any(has_state(a, Atspi.StateType.SHOWING) for a in about)
                     or any(has_state(p, Atspi.StateType.SHOWING) for p in help_popup),
                     10, "Alt+H to open the Help menu")
            results.check(True, "Alt+H opens the Help menu")
        except Failure as e:
            results.check(False, "Alt+H opens the Help menu", str(e))
        # Out of the menu and the menu bar again.
        xdotool("key", "Escape")
        wait_for(lambda: not any(has_state(a, Atspi.StateType.SHOWING) for a in about), 10,
                 "Escape to close the Help menu")
        xdotool("key", "Escape")

    check_requests = test_searching(sites, query, buttons, results)
    test_find(frame, window, results)
    test_exit(program, frame, results, check_requests)


def test_searching(sites, query, buttons, results):
    """A search through AT-SPI alone; gives the check of what the sites received."""
    # A search as a screen reader user makes it: the text set through EditableText, then Search
    # pressed through its action.
    results.check(not sites.snapshot() and not sites.tunnel_snapshot(),
                  "no site was asked anything before Search",
                  "; ".join([r[3] for r in sites.snapshot()]
                            + [f"CONNECT {t[0]}" for t in sites.tunnel_snapshot()]))
    results.check(query.set_text_contents(QUERY), "the query is set through EditableText")

    def text_of(node):
        # Through the Text interface by name: newer libatspi (2.56 in Debian 13) gives Accessible
        # a get_text() of its own, without a range, that hides the interface's.
        return Atspi.Text.get_text(node, 0, -1)

    try:
        wait_for(lambda: text_of(query) == QUERY, 5, "'Query' to read back the query")
        reads_back = True
    except Failure:
        reads_back = False
    results.check(reads_back, f"'Query' reads back {QUERY!r}", repr(text_of(query)))
    if "Search" in buttons:
        results.check(do_action(buttons["Search"], "Press", "click"), "'Search' is pressed")

    def searches():
        found = [r for r in sites.snapshot() if r[1] in SITES]
        return found if len(found) >= len(SITES) else None

    try:
        wait_for(searches, 20, "a request at each of the four sites")
    except Failure as e:
        print(f"note: {e}")

    def shown(r):
        # Inside a tunnel the request line names no host.
        return f"{r[3]} (TLS, {r[1]})" if r[4] else r[3]

    def check_requests(when):
        got = sites.snapshot()
        for host, site in SITES.items():
            to_site = [r for r in got if r[1] == host]
            results.check(len(to_site) == 1, f"{site} received one request {when}",
                          "; ".join(map(shown, to_site)) or "none")
            results.check(all(ENCODED_QUERY in r[2] for r in to_site),
                          f"{site}'s request carries the query as {ENCODED_QUERY} {when}",
                          "; ".join(map(shown, to_site)))
            results.check(bool(to_site) and all(r[4] for r in to_site),
                          f"{site}'s search came over TLS {when}",
                          "; ".join(map(shown, to_site)) or "none")
        results.check(len(got) == len(SITES), f"the fake sites received four requests in all {when}",
                      "; ".join(map(shown, got)))
        # A tunnel goes only to a site's https port, and the program trusts the certificate
        # there through its HOME alone.
        tunnels = sites.tunnel_snapshot()
        results.check(all(t[1] is None for t in tunnels),
                      f"every tunnel was to a site's port 443 and its TLS handshake held {when}",
                      "; ".join(f"CONNECT {t[0]}: {t[1]}" for t in tunnels if t[1] is not None))

    check_requests("after Search")

    # Which sites are done, as a screen reader hears it: each site button's description ends
    # with its pane's state, once every page is in.
    for name in ("ebay", "Yahoo", "BidWay", "Amazon"):
        if name not in buttons:
            continue
        try:
            wait_for(lambda: buttons[name].get_description().endswith("(loaded)"), 30,
                     f"{name!r} to say its page is loaded")
            said = True
        except Failure:
            said = False
        results.check(said, f"{name!r} says its page is loaded in its description",
                      repr(buttons[name].get_description()))
    for r in sites.snapshot():
        print(f"request: {shown(r)}")
    for t in sites.tunnel_snapshot():
        print(f"tunnel: CONNECT {t[0]}" + (f": {t[1]}" if t[1] else ""))

    return check_requests


def test_exit(program, frame, results, check_requests):
    """File > Exit through its action, as a screen reader user would choose it."""
    exit_item = find_one(frame, "menu item 'Exit'", named("Exit", Atspi.Role.MENU_ITEM))
    try:
        do_action(exit_item, "Press", "click")
    except GLib.Error as e:  # the reply can be lost when the program ends at once
        print(f"note: 'Exit' answered {e.message}")
    try:
        code = program.wait(20)
        results.check(code == 0, "File > Exit ends the program with code 0", f"code {code}")
    except subprocess.TimeoutExpired:
        results.check(False, "File > Exit ends the program", "still running after 20 s")
    # Nothing more went out while the program ran on and closed.
    check_requests("by the end")


def test_find(frame, window, results):
    """Find in the shown page (eBay's, "eBay results") as a screen reader user has it: the field
    and its buttons named, what was typed and the count read back, each new count told."""
    told = []

    def heard(event):
        # What the event carries, the new name or description or the announcement, else what
        # its source says now: events are taken as the test polls, within 50 ms.
        said = event.any_data
        if hasattr(said, "get_value"):
            said = said.get_value()
        if not isinstance(said, str) or not said:
            try:
                said = (event.source.get_description() if event.type.endswith("description")
                        else event.source.get_name())
            except GLib.Error:
                said = ""
        told.append((event.type, said))

    listener = Atspi.EventListener.new(heard)
    for kind in ("object:property-change:accessible-name",
                 "object:property-change:accessible-description", "object:announcement"):
        listener.register(kind)
    if WAYLAND:
        find_item = find_one(frame, "menu item 'Find in Page...'",
                             named("Find in Page...", Atspi.Role.MENU_ITEM))
        do_action(find_item, "Press", "click")
    else:
        xdotool("windowfocus", "--sync", window)
        xdotool("key", "ctrl+f")
    opened = "View > Find in Page..." if WAYLAND else "Ctrl+F"

    def field_shown():
        found = find_all(frame, lambda n: n.get_name() == "Find"
                         and n.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY)
                         and has_state(n, Atspi.StateType.SHOWING))
        return found[0] if len(found) == 1 else None

    try:
        field = wait_for(field_shown, 10, f"{opened} to show the find field")
    except Failure as e:
        results.check(False, f"{opened} shows a find field named 'Find'", str(e))
        return
    results.check(True, f"{opened} shows a find field named 'Find'")
    bar = field.get_parent()
    results.check(bar.get_name() == "Find in page", "the field is in 'Find in page'",
                  repr(bar.get_name()))
    # A headless weston has no seat, so no window of it has the keyboard: there the field can
    # only be ready to take it.
    keys = Atspi.StateType.FOCUSABLE if WAYLAND else Atspi.StateType.FOCUSED
    takes = "can take the keyboard" if WAYLAND else "has the keyboard"
    try:
        wait_for(lambda: has_state(field, keys) and has_state(field, Atspi.StateType.EDITABLE), 10,
                 "the field to take the keys")
        results.check(True, f"the find field {takes} and is editable")
    except Failure as e:
        results.check(False, f"the find field {takes} and is editable", str(e))
    for name in ("Previous match (Shift+Enter)", "Next match (Enter)", "Close (Esc)"):
        button = [c for c in children(bar) if c.get_name() == name]
        results.check(len(button) == 1 and button[0].get_role() == Atspi.Role.PUSH_BUTTON
                      and bool(action_names(button[0])),
                      f"the find bar has a push button {name!r}",
                      f"{[describe(c) for c in children(bar)]}")

    told.clear()
    if WAYLAND:
        field.set_text_contents("results")
    else:
        xdotool("type", "--delay", "50", "results")

    def count_label():
        labels = [c for c in children(bar) if c.get_role() == Atspi.Role.LABEL
                  and c.get_name() == "1 of 1"]
        return labels[0] if labels else None

    try:
        label = wait_for(count_label, 20, "the count '1 of 1'")
        results.check(True, "the find bar's count reads '1 of 1'")
    except Failure as e:
        label = None
        results.check(False, "the find bar's count reads '1 of 1'",
                      f"{e}: {[describe(c) for c in children(bar)]}")
    typed = Atspi.Text.get_text(field, 0, -1)
    results.check(typed == "results", "the find field reads back 'results'", repr(typed))
    results.check(field.get_description().startswith("1 of 1"),
                  "the field's description starts with its count", repr(field.get_description()))
    if label is not None:
        labelled = [r for r in field.get_relation_set()
                    if r.get_relation_type() == Atspi.RelationType.LABELLED_BY]
        targets = [r.get_target(i).get_name() for r in labelled for i in range(r.get_n_targets())]
        results.check("1 of 1" in targets, "the field is labelled by its count", f"{targets}")
    try:
        wait_for(lambda: any(said.startswith("1 of 1") for _, said in told), 10,
                 "the count to be told as it changes")
        results.check(True, "the new count is told to the screen reader")
        print("told: " + "; ".join(sorted({f"{t} {said!r}" for t, said in told if said})))
    except Failure as e:
        results.check(False, "the new count is told to the screen reader", f"{e}; told {told}")
    if WAYLAND:
        close = [c for c in children(bar) if c.get_name() == "Close (Esc)"]
        if close:
            do_action(close[0], "Press", "click")
    else:
        xdotool("key", "Escape")
    closer = "'Close (Esc)'" if WAYLAND else "Esc"
    try:
        wait_for(lambda: not has_state(field, Atspi.StateType.SHOWING), 10,
                 f"{closer} to close the find field")
        results.check(True, f"{closer} closes the find field")
    except Failure as e:
        results.check(False, f"{closer} closes the find field", str(e))
    for kind in ("object:property-change:accessible-name",
                 "object:property-change:accessible-description", "object:announcement"):
        listener.deregister(kind)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    artifacts = os.environ.get("TOLVANE_ARTIFACTS") or tempfile.mkdtemp(prefix="tolvane-artifacts-")
    os.makedirs(artifacts, exist_ok=True)
    results = Results()
    started = time.monotonic()
    try:
        run(binary, artifacts, results)
    except BusUnavailable as e:
        # Only where the bus cannot be had; in CI, where scripts/dev installs it, that fails.
        if os.environ.get("CI") != "true":
            print(f"SKIP: {e}")
            return 77
        results.check(False, "the accessibility bus is up", str(e))
    except Failure as e:
        results.check(False, "the test ran to its end", str(e))
    except Exception:  # noqa: BLE001 - any other error is a failure with its trace
        traceback.print_exc()
        results.check(False, "the test ran to its end", "unexpected error")
    print(f"took {time.monotonic() - started:.1f} s")
    print(f"{results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
