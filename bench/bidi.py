"""Just enough of WebDriver BiDi (Firefox's remote protocol) over cdp.py's websocket."""

import json
import time

import cdp


class Session(cdp.Session):
    """The browser's one BiDi websocket (/session): DevTools' commands by id, answered in any
    order."""

    def __init__(self, port, timeout=10.0, alive=None):
        deadline = time.monotonic() + timeout
        while True:
            # The remote agent listens a moment after the window opens: ask until it answers.
            try:
                super().__init__(f"ws://127.0.0.1:{port}/session", timeout)
                break
            except OSError:
                if alive is not None and alive() is not True:
                    raise RuntimeError(f"the program ended (code {alive()}) before its remote agent answered")
                if time.monotonic() > deadline:
                    raise TimeoutError(f"WebDriver BiDi on port {port}: nothing within {timeout:.0f} s")
                time.sleep(0.05)
        self.replies = {}
        self.capabilities = self.call("session.new", capabilities={})["capabilities"]

    def reply(self, wanted, timeout=10.0):
        self.ws.sock.settimeout(timeout)
        # Commands sent together may be answered in any order: keep the others' answers.
        while wanted not in self.replies:
            message = json.loads(self.ws.recv_text())
            if "id" in message:
                self.replies[message["id"]] = message
            elif message.get("type") == "event":
                self.events.append(message)
        message = self.replies.pop(wanted)
        if message.get("type") == "error":
            raise RuntimeError(f"BiDi error: {message.get('error')}: {message.get('message')}")
        return message.get("result", {})

    def contexts(self):
        """The top-level browsing contexts (tabs): [(id, url)]."""
        return [(c["context"], c["url"]) for c in self.call("browsingContext.getTree", maxDepth=0)["contexts"]]

    def evaluate(self, context, expression, timeout=10.0):
        """The expression's value, through JSON (BiDi's own serialisation is typed and nested)."""
        result = self.call("script.evaluate", timeout, expression=f"JSON.stringify({expression})",
                           target={"context": context}, awaitPromise=False)
        if result.get("type") != "success":
            raise RuntimeError(f"page script failed: {result.get('exceptionDetails')}")
        value = result["result"]
        return json.loads(value["value"]) if value.get("type") == "string" else None
