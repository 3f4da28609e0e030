"""Process trees from /proc: who belongs to a run, their memory and CPU time, and ending them."""

import array
import ctypes
import os
import signal
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")


def become_subreaper():
    """Orphans of our programs (Chromium's crash handler double-forks) get re-parented to us,
    not to init: so they stay in the tree we measure and we can end and reap them."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def stat(pid):
    """(ppid, state, utime+stime, cutime+cstime, starttime) in clock ticks, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            line = f.read()
    except OSError:
        return None
    fields = line[line.rindex(b")") + 2:].split()
    return (int(fields[1]), fields[0].decode(), int(fields[11]) + int(fields[12]),
            int(fields[13]) + int(fields[14]), int(fields[19]))


def table():
    out = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = stat(int(name))
            if s:
                out[int(name)] = s
    return out


def descendants(roots, snapshot=None):
    snapshot = snapshot if snapshot is not None else table()
    children = {}
    for pid, s in snapshot.items():
        children.setdefault(s[0], []).append(pid)
    seen, todo = set(), [r for r in roots if r in snapshot]
    while todo:
        pid = todo.pop()
        if pid not in seen:
            seen.add(pid)
            todo += children.get(pid, [])
    return seen


def ours(exclude=(), snapshot=None):
    """Every process below the bench but the ones named (the X server): with one program
    running at a time and the bench as subreaper, that is the program's whole tree."""
    snapshot = snapshot if snapshot is not None else table()
    me = os.getpid()
    roots = [pid for pid, s in snapshot.items() if s[0] == me and pid not in exclude]
    return descendants(roots, snapshot)


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


PAGE = os.sysconf("SC_PAGE_SIZE")
PAGE_KIB = PAGE // 1024
PFN_MASK = (1 << 55) - 1


def tree_memory_kib(pids):
    """(memory of the tree, plain Pss sum), in KiB.

    Pss divides a shared page among every process on the machine that maps it, so another
    program that happens to map the same libraries (another Qt WebEngine program, a test run)
    would make ours look smaller. So: pages of files and shared memory are counted once each
    within the tree, by their physical frame (pagemap), and anonymous memory by its Pss, which
    only our own processes share (through fork). That is the tree's Pss sum as if it ran alone.
    Reading frames needs root; otherwise the plain Pss sum is returned for both."""
    frames, anon, pss = set(), 0, 0
    exact = os.geteuid() == 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps") as f:
                text = f.read()
            pagemap = open(f"/proc/{pid}/pagemap", "rb") if exact else None
        except OSError:
            continue
        with pagemap or open(os.devnull, "rb"):
            start = end = 0
            shared_file = False
            for line in text.splitlines():
                head = line.split(None, 5)
                if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                    start, end = (int(x, 16) for x in head[0].split("-"))
                    shared_file = head[4] != "0"  # has an inode: a file, memfd or shm segment
                    continue
                key = head[0]
                if key == "Pss:":
                    kib = int(head[1])
                    pss += kib
                    if not shared_file or pagemap is None:
                        anon += kib
                elif key == "Rss:" and shared_file and pagemap is not None and int(head[1]) > 0:
                    pagemap.seek(start // PAGE * 8)
                    entries = array.array("Q")
                    entries.frombytes(pagemap.read((end - start) // PAGE * 8))
                    frames.update(e & PFN_MASK for e in entries if e >> 63)
    frames.discard(0)
    return anon + len(frames) * PAGE_KIB, pss


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def cpu_ticks(pids, snapshot=None):
    """Own plus reaped children's CPU time: a process that exits during a window moves its
    time into its parent's cutime/cstime, so the sum over the tree stays whole."""
    snapshot = snapshot if snapshot is not None else table()
    return sum(snapshot[p][2] + snapshot[p][3] for p in pids if p in snapshot)


def reap(exclude=()):
    """Reaps our dead children that no Popen waits for (re-parented orphans)."""
    me = os.getpid()
    for pid, s in table().items():
        if s[0] == me and s[1] == "Z" and pid not in exclude:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def end_tree(exclude=(), popen=None, grace=10.0):
    """Waits up to `grace` s for the run's tree to go, then SIGKILLs what is left; returns the
    pids it had to kill. Raises if anything survives."""
    deadline = time.monotonic() + grace
    killed = []
    while True:
        if popen is not None:
            popen.poll()
        reap(exclude | ({popen.pid} if popen else set()))
        live = [p for p in ours(exclude) if (stat(p) or (0, "Z"))[1] != "Z"]
        if not live:
            break
        if time.monotonic() > deadline:
            if killed:
                raise RuntimeError(f"processes {live} survived SIGKILL")
            for p in live:
                try:
                    os.kill(p, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            killed = live
            deadline = time.monotonic() + 5
        time.sleep(0.05)
    if popen is not None:
        try:
            popen.wait(5)
        except Exception:
            pass
    reap(exclude)
    return killed


def memory_split(pid):
    """Anonymous and file-backed Pss of one process, for the verbose log."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss_Anon", "Pss_File", "Pss_Shmem"):
                    out[key[4:].lower()] = int(rest.split()[0]) // 1024
    except OSError:
        pass
    return " ".join(f"{k} {v}" for k, v in out.items())


def thread_ticks(pids):
    """(pid, tid) -> (thread name, utime+stime) for every thread of the processes named."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat", "rb") as f:
                    line = f.read()
            except OSError:
                continue
            name = line[line.index(b"(") + 1:line.rindex(b")")].decode(errors="replace")
            fields = line[line.rindex(b")") + 2:].split()
            out[(pid, int(tid))] = (name, int(fields[11]) + int(fields[12]))
    return out
