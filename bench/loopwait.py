#!/usr/bin/env python3
"""The window thread's wait, from a kept bench run (`--keep`, Tolvane with TOLVANE_LOOP_PROBE=1):
over the seconds in which the request guard was asked anything (the loads), how long an event
posted from another thread waited for the window's thread, what the guard took a request, and
where the thread's time went. One table row per Tolvane column (plain and each --variant)."""

import re
import sys
from collections import defaultdict
from pathlib import Path

BUCKET_MS = 0.25
LINE = re.compile(r"loop-probe t=(\d+) span=(\d+) requests=(\d+) guard_us=(\d+)(?: guard_cpu_us=(\d+))?(?: match_cpu_us=(\d+))? samples=(\d+) "
                  r"wait_us=(\d+) waits=(\S*) spent=(\S*)")

SPENT = re.compile(r"(.+?):(\d+):(\d+)(?::(\d+))?$")


def quantile(hist, total, q):
    seen = 0
    for bucket in sorted(hist):
        seen += hist[bucket]
        if seen >= q * total:
            return (bucket + 1) * BUCKET_MS
    return float("nan")


def main():
    work = Path(sys.argv[1])
    least = int(sys.argv[2]) if len(sys.argv) > 2 else 20  # requests in a second to count it
    runs = defaultdict(lambda: {"secs": 0, "span": 0, "req": 0, "guard": 0, "cpu": 0, "match": 0, "n": 0, "wait": 0,
                                "hist": defaultdict(int), "spent": defaultdict(int),
                                "longest": defaultdict(int)})
    for log in sorted(work.glob("tolvane*.log")):
        name = re.sub(r"-\d+\.log$", "", log.name)
        busy = 0
        for m in LINE.finditer(log.read_text(errors="replace")):
            t, span, req, guard, cpu, match, n, wait, waits, spent = m.groups()
            if int(req) < least:
                continue
            # A launch's first two busy seconds hold its start and its first search.
            busy += 1
            r = runs[name + (", first search" if busy <= 2 else ", later searches")]
            r["secs"] += 1
            r["span"] += int(span)
            r["req"] += int(req)
            r["guard"] += int(guard)
            r["cpu"] += int(cpu or 0)
            r["match"] += int(match or 0)
            r["n"] += int(n)
            r["wait"] += int(wait)
            for item in filter(None, waits.split(",")):
                b, c = item.split(":")
                r["hist"][int(b)] += int(c)
                r["worst"] = max(r.get("worst", 0), int(b))
            for item in filter(None, spent.split(",")):
                what, _count, us, longest = SPENT.match(item).groups()
                r["spent"][what] += int(us)
                r["longest"][what] = max(r["longest"][what], int(longest or 0))
    print(f"seconds with at least {least} requests\n")
    print("| run | seconds | requests | guard µs/request | its processor µs | the lists' µs | wait mean ms | p50 | p90 | p99 | ≥ 4 ms | longest ms |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for name, r in sorted(runs.items()):
        if not r["n"]:
            continue
        worst = (f"{(r['worst'] + 1) * BUCKET_MS:.2f}" if r["worst"] < 63
                 else f"> {63 * BUCKET_MS:.2f}")
        late = sum(c for b, c in r["hist"].items() if b * BUCKET_MS >= 4) / r["n"]
        print(f"| {name} | {r['secs']} | {r['req']} | {r['guard'] / max(r['req'], 1):.1f} | "
              f"{r['cpu'] / max(r['req'], 1):.1f} | {r['match'] / max(r['req'], 1):.1f} | "
              f"{r['wait'] / r['n'] / 1000:.2f} | {quantile(r['hist'], r['n'], 0.5):.2f} | "
              f"{quantile(r['hist'], r['n'], 0.9):.2f} | {quantile(r['hist'], r['n'], 0.99):.2f} | "
              f"{100 * late:.1f} % | {worst} |")
    for name, r in sorted(runs.items()):
        if not r["n"]:
            continue
        print(f"\n{name}: the window thread's time, ms a second of load, and its longest event "
              "(receiver's class/event type)")
        for what, us in sorted(r["spent"].items(), key=lambda kv: -kv[1])[:12]:
            print(f"  {what:56} {us / 1000 / max(r['span'] / 1000, 1e-9):7.1f}"
                  f" {r['longest'][what] / 1000:7.1f}")


if __name__ == "__main__":
    main()
