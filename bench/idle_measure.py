#!/usr/bin/env python3
"""Measures what an idle window costs (run by idle.sh): wake-ups and CPU time of the program and of
its web and network processes while nothing happens.

Each run starts one program with fresh HOME and XDG folders, waits for its page's finished load
(the line the start-up benchmark's programs print), lets it settle, then reads /proc twice, a
window of time apart:

- wake-ups: the voluntary and nonvoluntary context switches of every thread of every process
  (/proc/<pid>/task/<tid>/status). A thread that sleeps and is woken counts one; a thread made to
  give way to another counts too. Threads that end within the window are not counted.
- CPU: utime and stime of each process (/proc/<pid>/stat, in clock ticks), which include its
  threads that have ended.

Programs are run one after the other in rounds, rotating which goes first; a program starts only
when every process of the one before has gone.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_measure import (RunFailed, end, fresh_environment, process_tree, read_line, role_of,  # noqa: E402
                             rounds, single_instance_held, status_of)

TICKS = os.sysconf("SC_CLK_TCK")


def threads_of(pid):
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        status = status_of(f"{pid}/task/{tid}")
        if not status:
            continue
        switches = int(status.get("voluntary_ctxt_switches", 0)) + int(status.get("nonvoluntary_ctxt_switches", 0))
        threads[int(tid)] = (status.get("Name", "?"), switches)
    return threads


def cpu_ticks_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    fields = text[text.rindex(b")") + 2:].split()
    # utime and stime are fields 14 and 15 of the line; the list starts at field 3.
    return int(fields[11]) + int(fields[12])


def snapshot(root):
    processes = {}
    for pid in process_tree(root):
        status = status_of(pid)
        ticks = cpu_ticks_of(pid)
        if not status or ticks is None:
            continue
        processes[pid] = {"role": role_of(pid, root, status.get("Name", "?")), "ticks": ticks, "threads": threads_of(pid)}
    return processes


def difference(before, after, seconds):
    """Per role: wake-ups per second and CPU ms per minute; and the busiest threads."""
    roles = {}
    threads = []
    for pid, now in after.items():
        then = before.get(pid, {"ticks": 0, "threads": {}})
        role = roles.setdefault(now["role"], {"wakeups": 0, "cpu_ms": 0.0, "processes": 0})
        role["processes"] += 1
        role["cpu_ms"] += (now["ticks"] - then["ticks"]) * 1000 / TICKS
        for tid, (name, switches) in now["threads"].items():
            earlier = then["threads"].get(tid, (name, 0))[1]
            role["wakeups"] += switches - earlier
            threads.append((switches - earlier, now["role"], name))
    for role in roles.values():
        role["wakeups"] /= seconds
        role["cpu_ms"] *= 60 / seconds
    threads.sort(reverse=True)
    return roles, [(count / seconds, role, name) for count, role, name in threads[:8]]


def start(command, env, cwd, timeout):
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(os.path.join(cwd, "stderr.txt"), "ab"),
                               env=env, cwd=cwd)
    try:
        read_line(process, timeout)
    except RunFailed:
        end(process, process_tree(process.pid))
        raise
    return process


def run_once(name, program, base_env, settle, window, timeout):
    root = tempfile.mkdtemp(prefix=f"trov-idle-{name}-")
    try:
        env = fresh_environment(base_env, root)
        if program.get("earlier_start"):
            # A start before the one measured, in the same folders, that runs long enough for
            # what a first start does once (a settings page's first apply and its restart).
            process = start(program["command"], env, root, timeout)
            time.sleep(program["earlier_start"])
            end(process, process_tree(process.pid))
        process = start(program["command"], env, root, timeout)
        try:
            time.sleep(settle)
            before = snapshot(process.pid)
            began = time.monotonic()
            time.sleep(window)
            after = snapshot(process.pid)
            seconds = time.monotonic() - began
        finally:
            end(process, process_tree(process.pid))
        return difference(before, after, seconds)
    except RunFailed as failure:
        with open(os.path.join(root, "stderr.txt"), errors="replace") as stderr:
            tail = stderr.read()[-2000:]
        raise RunFailed(f"{name}: {failure}\n--- its standard error ---\n{tail}") from None
    finally:
        shutil.rmtree(root, ignore_errors=True)


def totals(roles):
    return sum(r["wakeups"] for r in roles.values()), sum(r["cpu_ms"] for r in roles.values())


def print_run(tag, name, result):
    roles, busiest = result
    wakeups, cpu = totals(roles)
    parts = "  ".join(f"{role}×{r['processes']} {r['wakeups']:.1f}/s {r['cpu_ms']:.0f} ms" for role, r in roles.items())
    print(f"  {tag:6} {name:16} {wakeups:7.1f}/s {cpu:7.0f} ms/min  {parts}", flush=True)
    print("         busiest threads: " + ", ".join(f"{role}/{thread} {rate:.1f}" for rate, role, thread in busiest), flush=True)


def print_summary(names, results):
    print(f"{'':16} {'wake-ups/s':>11} {'CPU ms/min':>11} {'program':>15} {'web':>19} {'network':>15}")

    def cell(values, role):
        rates = [r[0].get(role, {"wakeups": 0})["wakeups"] for r in values]
        cpus = [r[0].get(role, {"cpu_ms": 0})["cpu_ms"] for r in values]
        count = statistics.median(r[0].get(role, {"processes": 0})["processes"] for r in values)
        prefix = f"{count:g}× " if role == "web" else ""
        return f"{prefix}{statistics.median(rates):.1f}/s {statistics.median(cpus):.0f} ms"

    medians = {}
    for name in names:
        values = results[name]
        wakeups = statistics.median(totals(r[0])[0] for r in values)
        cpu = statistics.median(totals(r[0])[1] for r in values)
        medians[name] = (wakeups, cpu)
        low = min(totals(r[0])[0] for r in values)
        high = max(totals(r[0])[0] for r in values)
        print(f"{name:16} {wakeups:11.1f} {cpu:11.0f} {cell(values, 'program'):>15} {cell(values, 'web'):>19} "
              f"{cell(values, 'network'):>15}   (wake-ups {low:.1f}–{high:.1f})")
    if "shell" in medians:
        base = medians["shell"]
        for name in names:
            if name in ("shell", "bare"):
                continue
            print(f"{name}/shell: wake-ups {medians[name][0] / base[0]:.2f}, CPU {medians[name][1] / base[1]:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--page", required=True, help="the page's address")
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--extensions", required=True, help="folder of two ordinary extensions")
    parser.add_argument("--settings", required=True, help="folder of an extension with a settings page")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--settle", type=float, default=40)
    parser.add_argument("--window", type=float, default=60)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--only", default="", help="comma-separated programs to run")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    if single_instance_held(args.identifier):
        sys.exit("another instance of the program holds its single-instance socket; close it first")

    shell, minimal = (os.path.abspath(path) for path in (args.shell, args.minimal))
    page = args.page
    extensions, settings = os.path.abspath(args.extensions), os.path.abspath(args.settings)
    programs = {
        "bare": {"command": [minimal, page]},
        "shell": {"command": [shell]},
        "extensions": {"command": [shell, extensions]},
        "settings-first": {"command": [shell, settings]},
        # The settings were applied by a start before: what every later start costs.
        "settings-later": {"command": [shell, settings], "earlier_start": 10},
    }
    names = [name for name in programs if not args.only or name in args.only.split(",")]
    results = {name: [] for name in names}
    base_env = dict(os.environ)
    for round_index, order in rounds(names, args.runs):
        for name in order:
            try:
                result = run_once(name, programs[name], base_env, args.settle, args.window, args.timeout)
            except RunFailed as failure:
                sys.exit(str(failure))
            results[name].append(result)
            if args.verbose:
                print_run(f"run {round_index + 1}", name, result)
    print(f"idle after {args.settle:g} s, over {args.window:g} s; medians of {args.runs} run(s):")
    print_summary(names, results)


if __name__ == "__main__":
    main()
