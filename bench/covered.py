"""Tolvane's process tree CPU with its window shown, wholly covered by another window, partly
covered, shown again, and (with --wm, under openbox) minimized: one launch on the bench's own
Xvfb and fake sites, after one search. Figures are reported, never asserted.
  bash bench/run --help >/dev/null   # installs and builds what the bench needs
  /usr/bin/python3 bench/covered.py [--pages light|heavy|ads] [--idle SECONDS] [--wm]
--wm needs Debian's openbox: without a window manager nothing minimizes a window."""

import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench as B  # noqa: E402
import x11  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pages", choices=("light", "heavy", "ads"), default="heavy")
    parser.add_argument("--idle", type=float, default=20.0, help="seconds of each CPU window")
    parser.add_argument("--wm", action="store_true", help="run openbox, and add the minimized figure")
    parser.add_argument("--tolvane", default=str(B.ROOT / "build-bench" / "bin" / "tolvane"))
    o = parser.parse_args()
    if o.wm and not shutil.which("openbox"):
        parser.error("--wm needs openbox (apt-get install openbox)")
    args = argparse.Namespace(rounds=1, tolvane_env="", variant=[], tolvane=o.tolvane, chromium="/usr/bin/chromium",
                              firefox=B.firefox.FIREFOX, chromium_args="", firefox_prefs="", pages=o.pages, taskset="", searches=0, later=0.0,
                              viewport="same", only="tolvane", settle=3.0, idle=o.idle,
                              check_isolation=False, no_warmup=True, verbose=False, json=None, keep=False)
    B.procs.become_subreaper()
    bench = B.Bench(args)
    wm = None
    figures = {}
    try:
        if o.wm:
            wm = subprocess.Popen(["openbox"], env=dict(bench.base_env), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            bench.helpers.add(wm.pid)
            time.sleep(1)
        home = bench.work / "home"
        home.mkdir()
        program = B.DRIVERS["tolvane"](bench, home)
        bench.current = program
        program.start()
        program.search(B.QUERY, first=True)
        time.sleep(5)
        figures["shown"] = program.idle_percent(o.idle)
        # A few seconds for each change before its window: the hidden page freezes after two.
        cover = x11.Display(bench.display)
        try:
            window = cover.cover_screen()
            time.sleep(3)
            figures["covered"] = program.idle_percent(o.idle)
            cover.move_window(window, 200, 0)
            time.sleep(3)
            figures["partly covered"] = program.idle_percent(o.idle)
        finally:
            cover.close()
        time.sleep(3)
        figures["shown again"] = program.idle_percent(o.idle)
        if wm:
            bench.xdotool("windowminimize", str(program.window))
            time.sleep(3)
            figures["minimized"] = program.idle_percent(o.idle)
        program.close()
        bench.current = None
    finally:
        if wm:
            wm.terminate()
            wm.wait()
        bench.close()
    print(f"Tolvane, {o.pages} pages, process tree CPU over {o.idle:g} s (% of one core):")
    for name, value in figures.items():
        print(f"  {name:15} {value:6.2f}")


if __name__ == "__main__":
    main()
