"""A few requests of the X11 protocol, stdlib only (the bench's own Xvfb has no authorisation):
close a window as a window manager's close box does (WM_DELETE_WINDOW), so Tolvane quits its
normal way, and press a key through XTEST on a connection opened beforehand, so the search
clock starts when the key is sent rather than when a helper program has started."""

import socket
import struct


class Display:
    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(5)
        try:
            self.sock.connect(f"/tmp/.X11-unix/X{display.lstrip(':').split('.')[0]}")
            self.sock.sendall(struct.pack("<BxHHHH2x", 0x6C, 11, 0, 0, 0))
            head = self._read(8)
            setup = self._read(struct.unpack_from("<H", head, 6)[0] * 4)
        except BaseException:
            self.sock.close()
            raise
        if head[0] != 1:
            self.sock.close()
            raise OSError("X connection refused")
        self.min_keycode, self.max_keycode = setup[26], setup[27]
        vendor, formats = struct.unpack_from("<H", setup, 16)[0], setup[21]
        screen = 32 + (vendor + 3) // 4 * 4 + 8 * formats
        self.root = struct.unpack_from("<I", setup, screen)[0]
        self.id_base = struct.unpack_from("<I", setup, 4)[0]
        self.black = struct.unpack_from("<I", setup, screen + 12)[0]
        self.width, self.height = struct.unpack_from("<HH", setup, screen + 20)

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("X server closed the connection")
            data += chunk
        return data

    def _reply(self, what):
        reply = self._read(32)
        if reply[0] != 1:
            raise OSError(f"{what}: X error {reply[1]}")
        return reply + self._read(struct.unpack_from("<I", reply, 4)[0] * 4)

    @staticmethod
    def _padded(raw):
        return raw + b"\0" * ((4 - len(raw) % 4) % 4)

    def intern(self, name):
        raw = name.encode()
        self.sock.sendall(struct.pack("<BBHH2x", 16, 0, 2 + (len(raw) + 3) // 4, len(raw)) + self._padded(raw))
        return struct.unpack_from("<I", self._reply(f"InternAtom {name}"), 8)[0]

    def sync(self, what):
        """GetInputFocus as a round trip: an error for an earlier request comes before it."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        self._reply(what)

    def delete_window(self, window):
        protocols, delete = self.intern("WM_PROTOCOLS"), self.intern("WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, window, 0) + event)
        self.sync(f"SendEvent to window {window}")

    def xtest_opcode(self):
        raw = b"XTEST"
        self.sock.sendall(struct.pack("<BxHH2x", 98, 2 + (len(raw) + 3) // 4, len(raw)) + self._padded(raw))
        reply = self._reply("QueryExtension XTEST")
        if not reply[8]:
            raise OSError("the X server has no XTEST")
        return reply[9]

    def keycode(self, keysym):
        count = self.max_keycode - self.min_keycode + 1
        self.sock.sendall(struct.pack("<BxHBBxx", 101, 2, self.min_keycode, count))
        reply = self._reply("GetKeyboardMapping")
        per = reply[1]
        syms = struct.unpack_from(f"<{per * count}I", reply, 32)
        for i in range(count):
            if keysym in syms[i * per:(i + 1) * per]:
                return self.min_keycode + i
        raise OSError(f"no keycode for keysym {keysym:#x}")

    def key_requests(self, opcode, keycode):
        """Press and release, as one write."""
        return b"".join(struct.pack("<BBHBBHIIIIhhIHBB", opcode, 2, 9, kind, keycode, 0, 0, self.root,
                                    0, 0, 0, 0, 0, 0, 0, 0) for kind in (2, 3))  # KeyPress, KeyRelease

    def cover_screen(self):
        """A window of this connection's over the whole screen, as another program's would be
        (override-redirect: no window manager moves it); it goes with the connection."""
        window = self.id_base | 1
        # CreateWindow: InputOutput, black background (CWBackPixel), CWOverrideRedirect.
        self.sock.sendall(struct.pack("<BBHIIhhHHHHIIII", 1, 0, 10, window, self.root, 0, 0, self.width,
                                      self.height, 0, 1, 0, 0x2 | 0x200, self.black, 1))
        self.sock.sendall(struct.pack("<BxHI", 8, 2, window))  # MapWindow
        self.sync("cover window")
        return window

    def move_window(self, window, x, y):
        self.sock.sendall(struct.pack("<BxHIH2xii", 12, 5, window, 0x1 | 0x2, x, y))  # ConfigureWindow
        self.sync(f"ConfigureWindow {window}")

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


def send_delete_window(display, window):
    d = Display(display)
    try:
        d.delete_window(window)
    finally:
        d.close()
