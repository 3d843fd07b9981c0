#!/usr/bin/env python3
"""Times the start of the shell beside the minimal WebKitGTK program (run by startup.sh).

Each run starts one program with fresh HOME and XDG folders; the program loads the benchmark's
page from the loopback server and prints a line when the page's load has finished and another
when the first frame showing the page reached the screen. Times run from just before the spawn,
on the clock the programs stamp their lines with (CLOCK_MONOTONIC), so process creation, dynamic
loading and everything the program does count. Once both lines are in, while the program waits for
its standard input to close, the driver reads, for the process and all its descendants (WebKit's
web and network processes):

- VmHWM, the peak resident memory of each process so far, summed: the "peak" column. Pages shared
  between the processes (the WebKit and GTK libraries) count once in each of them.
- VmRSS and PSS at that moment, summed. PSS counts a shared page as a share of it, so its sum is
  what the group of processes takes together, as long as no other process maps the same pages.
- The group's memory: its resident pages, each counted once (group_kib), which other programs of
  the same libraries running on the machine do not move as they move PSS.

All of it is read again after a pause (--later).
- The CPU time of every live thread so far.

Then it lets the program end and waits until every one of those processes has gone.
"""

import argparse
import os
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def children_map():
    """Answers {parent pid: [child pids]} for every process now alive."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                text = stat.read()
        except OSError:
            continue
        # The command name is in parentheses and may itself hold spaces or parentheses.
        fields = text[text.rindex(b")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    return children


def process_tree(root):
    children = children_map()
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def kib(value):
    return int(value.split()[0]) if value else 0


def status_of(pid):
    values = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                values[key] = value.strip()
    except OSError:
        return None
    return values


def pss_kib_of(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return kib(line.split(":", 1)[1].strip())
    except OSError:
        pass
    return 0


def cpu_ms_of(pid):
    """CPU time of the process's live threads; a thread that has already ended is not counted."""
    total = 0
    try:
        for thread in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
    except OSError:
        pass
    return total / 1e6


PAGE = os.sysconf("SC_PAGE_SIZE")


def group_kib(pids):
    """The resident memory of the processes together, each page counted once however many of them
    map it: what PSS would sum to if nothing else on the machine shared their pages (other
    programs of the same libraries, other WebKit processes, move PSS). Pages that only one
    process maps (smaps' Private_*) are counted from smaps; the others by their page frame in
    /proc/<pid>/pagemap, which needs root. None without it."""
    private_kib = 0
    frames = set()
    for pid in pids:
        try:
            maps = open(f"/proc/{pid}/smaps").read().splitlines()
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            mapping = None
            fields = {}

            def close_mapping():
                nonlocal private_kib
                if mapping is None or not fields.get("Rss"):
                    return
                private = fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
                if private == fields["Rss"]:
                    private_kib += private
                    return
                start, end = mapping
                pagemap.seek(start // PAGE * 8)
                data = pagemap.read((end - start) // PAGE * 8)
                for offset in range(0, len(data), 8):
                    entry = int.from_bytes(data[offset:offset + 8], "little")
                    if entry >> 63:
                        frame = entry & ((1 << 55) - 1)
                        if not frame:
                            raise PermissionError("page frames are hidden")
                        frames.add(frame)

            for line in maps:
                head = line.split(None, 1)[0]
                if "-" in head and not head.endswith(":"):
                    close_mapping()
                    low, high = head.split("-")
                    mapping, fields = (int(low, 16), int(high, 16)), {}
                elif head.endswith(":") and line.rstrip().endswith("kB"):
                    fields[head[:-1]] = int(line.split()[1])
            try:
                close_mapping()
            except PermissionError:
                return None
    return private_kib + len(frames) * PAGE // 1024


def role_of(pid, root, name):
    if pid == root:
        return "program"
    for prefix, role in (("WebKitWebProces", "web"), ("WebKitNetworkPr", "network")):
        if name.startswith(prefix):
            return role
    return name


def measure_tree(root):
    totals = {"peak_kib": 0, "rss_kib": 0, "pss_kib": 0, "cpu_ms": 0.0}
    members = []
    tree = process_tree(root)
    for pid in tree:
        status = status_of(pid)
        if not status:
            continue
        peak, cpu = kib(status.get("VmHWM")), cpu_ms_of(pid)
        totals["peak_kib"] += peak
        totals["rss_kib"] += kib(status.get("VmRSS"))
        totals["pss_kib"] += pss_kib_of(pid)
        totals["cpu_ms"] += cpu
        members.append((role_of(pid, root, status.get("Name", "?")), peak, cpu))
    totals["members"] = members
    totals["group_kib"] = group_kib(tree) or 0
    return totals


def single_instance_held(identifier):
    """True when some process listens on the shell's abstract single-instance socket."""
    name = f"@trov-single-instance/{identifier}/{os.getuid()}"
    try:
        with open("/proc/net/unix") as sockets:
            return any(len(fields) >= 8 and fields[-1] == name for fields in (line.split() for line in sockets))
    except OSError:
        return False


def fresh_environment(base_env, root):
    env = dict(base_env)
    for sub in ("home", "data", "config", "cache", "runtime"):
        os.makedirs(os.path.join(root, sub), mode=0o700)
    env["HOME"] = os.path.join(root, "home")
    env["XDG_DATA_HOME"] = os.path.join(root, "data")
    env["XDG_CONFIG_HOME"] = os.path.join(root, "config")
    env["XDG_CACHE_HOME"] = os.path.join(root, "cache")
    env["XDG_RUNTIME_DIR"] = os.path.join(root, "runtime")
    return env


class RunFailed(Exception):
    pass


def read_reports(process, timeout, wanted=("loaded", "painted")):
    """Answers {"loaded": fields, "painted": fields} once the program has printed the lines wanted."""
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    deadline = time.monotonic() + timeout
    buffer, reports = b"", {}
    while not all(name in reports for name in wanted):
        left = deadline - time.monotonic()
        if left <= 0:
            missing = " and ".join(name for name in wanted if name not in reports)
            raise RunFailed(f"not {missing} within {timeout} s")
        if not selector.select(left):
            continue
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            raise RunFailed(f"the program ended (status {process.wait()}) before the page had loaded and shown")
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            kind, *fields = line.decode().split()
            if kind not in ("loaded", "painted"):
                raise RunFailed(f"unexpected output: {line!r}")
            reports[kind] = {key: int(value) for key, value in (field.split("=", 1) for field in fields)}
    return reports


def read_line(process, timeout):
    """Returns once the program's page has loaded."""
    return read_reports(process, timeout, ("loaded",))


def end(process, tree):
    """Lets the program end by closing its standard input; kills what is left after 10 s."""
    process.stdin.close()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        for pid in tree:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in tree):
        time.sleep(0.01)


def rounds(names, count):
    """Each round's order of the programs, rotated so that none always follows the same one."""
    for index in range(count):
        shift = index % len(names)
        yield index, names[shift:] + names[:shift]


def run_once(name, command, base_env, timeout, later=0):
    """One run. With BENCH_PAGE_COLOUR in the environment the program also reports its first frame,
    and the group is measured once both lines are in; otherwise at the load. With `later`, the
    group is measured again that many seconds after, in result["later"]."""
    root = tempfile.mkdtemp(prefix=f"trov-startup-{name}-")
    stderr_path = os.path.join(root, "stderr.txt")
    wanted = ("loaded", "painted") if base_env.get("BENCH_PAGE_COLOUR") else ("loaded",)
    try:
        env = fresh_environment(base_env, root)
        with open(stderr_path, "wb") as stderr:
            spawned = time.monotonic_ns()
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                       env=env, cwd=root)
            try:
                reports = read_reports(process, timeout, wanted)
                result = measure_tree(process.pid)
                if later:
                    time.sleep(later)
                    result["later"] = measure_tree(process.pid)
            finally:
                end(process, process_tree(process.pid))
        loaded = reports["loaded"]
        result["load_ms"] = (loaded["loaded_ns"] - spawned) / 1e6
        result["main_ms"] = (loaded["main_ns"] - spawned) / 1e6
        if "painted" in reports:
            painted = reports["painted"]
            result["frame_ms"] = (painted["frame_ns"] - spawned) / 1e6
            # From the moment the window was shown (for a window shown at once, right after its
            # creation) to the first frame of the page.
            result["shown_frame_ms"] = (painted["frame_ns"] - painted["shown_ns"]) / 1e6
        return result
    except RunFailed as failure:
        with open(stderr_path, errors="replace") as stderr:
            tail = stderr.read()[-2000:]
        raise RunFailed(f"{name}: {failure}\n--- its standard error ---\n{tail}") from None
    finally:
        shutil.rmtree(root, ignore_errors=True)


def mib(kib):
    return kib / 1024


def print_run(tag, name, result):
    members = "  ".join(f"{role} {peak / 1024:.0f} MiB {cpu:.0f} ms" for role, peak, cpu in result["members"])
    later = result.get("later", result)
    print(f"  {tag:8} {name:14} load {result['load_ms']:7.1f} ms  frame {result['frame_ms']:7.1f} ms  "
          f"shown-frame {result['shown_frame_ms']:6.1f} ms  main {result['main_ms']:6.1f} ms  "
          f"cpu {result['cpu_ms']:6.1f} ms  peak {mib(result['peak_kib']):6.1f} MiB  "
          f"pss {mib(result['pss_kib']):6.1f}, group {mib(result['group_kib']):6.1f} MiB; "
          f"later pss {mib(later['pss_kib']):6.1f}, group {mib(later['group_kib']):6.1f} MiB  {members}", flush=True)


KEYS = ("load_ms", "frame_ms", "shown_frame_ms", "main_ms", "cpu_ms", "peak_kib", "rss_kib", "pss_kib", "group_kib",
        "later_pss_kib", "later_group_kib")


def print_summary(names, results, runs, warmup, later):
    for values in results.values():
        for r in values:
            r["later_pss_kib"] = r.get("later", r)["pss_kib"]
            r["later_group_kib"] = r.get("later", r)["group_kib"]
    print(f"{'':14} {'load ms':>8} {'frame ms':>9} {'min':>7} {'max':>7} {'shown>frame':>11} {'to main':>8} "
          f"{'CPU ms':>7} {'peak MiB':>9} {'PSS MiB':>8} {'group MiB':>9} {'PSS later':>9} {'group later':>11}")
    median = {name: {key: statistics.median(r[key] for r in results[name]) for key in KEYS} for name in names}
    for name in names:
        m = median[name]
        frames = [r["frame_ms"] for r in results[name]]
        print(f"{name:14} {m['load_ms']:8.1f} {m['frame_ms']:9.1f} {min(frames):7.1f} {max(frames):7.1f} "
              f"{m['shown_frame_ms']:11.1f} {m['main_ms']:8.1f} {m['cpu_ms']:7.1f} {mib(m['peak_kib']):9.1f} "
              f"{mib(m['pss_kib']):8.1f} {mib(m['group_kib']):9.1f} {mib(m['later_pss_kib']):9.1f} "
              f"{mib(m['later_group_kib']):11.1f}")
    print("by process, medians of peak memory and CPU time up to the first frame:")
    for name in names:
        roles = {}
        for result in results[name]:
            for role, peak, cpu in result["members"]:
                roles.setdefault(role, []).append((peak / 1024, cpu))
        print(f"  {name:14} " + "   ".join(
            f"{role} {statistics.median(p for p, _ in values):.1f} MiB "
            f"{statistics.median(c for _, c in values):.0f} ms" for role, values in roles.items()))

    def ratio(a, b):
        return f"{a / b:.3f}"

    for baseline in names[1:]:
        # The load of the machine drifts; programs of one round see about the same, so the ratio
        # within each round is steadier than the ratio of the medians.
        def paired(key):
            return statistics.median(s[key] / b[key] for s, b in zip(results["shell"], results[baseline]))

        parts = []
        for key, label in (("load_ms", "load"), ("frame_ms", "first frame"), ("pss_kib", "PSS"),
                           ("group_kib", "group"), ("later_pss_kib", "PSS later"), ("later_group_kib", "group later")):
            parts.append(f"{label} {ratio(median['shell'][key], median[baseline][key])} "
                         f"(within rounds {ratio(paired(key), 1)})")
        parts.append(f"CPU {ratio(median['shell']['cpu_ms'], median[baseline]['cpu_ms'])}")
        parts.append(f"peak memory {ratio(median['shell']['peak_kib'], median[baseline]['peak_kib'])}")
        print(f"shell/{baseline}: " + ", ".join(parts))
    print(f"medians of {runs} runs of each after {warmup} warm-up round(s); \"to main\" is the time from the "
          f"spawn to main(), \"shown>frame\" from the window's showing to its first frame of the page; "
          f"memory at the first frame, \"later\" {later:g} s after it")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--url", required=True, help="the page, as the shell's package opens it")
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--later", type=float, default=1.5, help="seconds after the first frame to measure again")
    parser.add_argument("--title", default="")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    if single_instance_held(args.identifier):
        sys.exit("another instance of the program holds its single-instance socket: the benchmark's shell "
                 "would hand its start to it and end; close it first")

    # The minimal program twice: showing its window at once, and keeping it hidden until the page
    # has loaded as the shell does with its main window.
    # Each program runs in its own fresh folder, so relative paths would no longer hold.
    shell, minimal = (os.path.abspath(path) for path in (args.shell, args.minimal))
    programs = {
        "shell": [shell],
        "minimal": [minimal, args.url],
        "minimal-hidden": [minimal, "--reveal-on-load", args.url],
    }
    names = list(programs)
    results = {name: [] for name in names}
    base_env = dict(os.environ)
    for round_index, order in rounds(names, args.warmup + args.runs):
        for name in order:
            try:
                result = run_once(name, programs[name], base_env, args.timeout, args.later)
            except RunFailed as failure:
                if name == "shell" and single_instance_held(args.identifier):
                    sys.exit(f"{failure}\nanother instance of the program started meanwhile and holds the "
                             "single-instance socket: the benchmark's shell handed its start over to it")
                sys.exit(str(failure))
            warming = round_index < args.warmup
            if not warming:
                results[name].append(result)
            if args.verbose:
                print_run("warm-up" if warming else f"run {round_index - args.warmup + 1}", name, result)

    if args.title:
        print(args.title)
    print_summary(names, results, args.runs, args.warmup, args.later)


if __name__ == "__main__":
    main()
