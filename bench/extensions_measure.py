#!/usr/bin/env python3
"""What extensions add to the shell's start (run by extensions.sh): the load time of its page and the
memory of the program and its web and network processes, at the load and again a while later,
for the shell alone and with each folder of extensions.

Each run is a first start with fresh HOME and XDG folders (startup_measure.py's run_once), in
rounds that rotate which program goes first. At the load and LATER seconds after it, the driver
reads the group's peak memory (VmHWM), RSS, PSS and its own memory (each resident page counted
once, see startup_measure.group_kib) and counts its processes.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from startup_measure import RunFailed, rounds, run_once, single_instance_held  # noqa: E402


def mib(kib):
    return kib / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--extensions", action="append", default=[], metavar="NAME=FOLDER",
                        help="a folder of extensions, run as shell+NAME")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--later", type=float, default=45)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    if single_instance_held(args.identifier):
        sys.exit("another instance of the program holds its single-instance socket; close it first")
    shell = os.path.abspath(args.shell)
    programs = {"shell": [shell]}
    for entry in args.extensions:
        name, _, folder = entry.partition("=")
        programs["shell+" + name] = [shell, os.path.abspath(folder)]
    names = list(programs)
    results = {name: [] for name in names}
    base_env = dict(os.environ)
    for round_index, order in rounds(names, args.warmup + args.runs):
        for name in order:
            try:
                result = run_once(name, programs[name], base_env, args.timeout, later=args.later)
            except RunFailed as failure:
                sys.exit(str(failure))
            warming = round_index < args.warmup
            if not warming:
                results[name].append(result)
            if args.verbose:
                later = result["later"]
                print(f"  {'warm-up' if warming else f'run {round_index - args.warmup + 1}':8} {name:16} "
                      f"load {result['load_ms']:6.1f} ms  peak {mib(result['peak_kib']):6.1f}  "
                      f"pss {mib(result['pss_kib']):6.1f}  group {mib(result['group_kib']):6.1f} MiB  "
                      f"{len(result['members'])} processes; later: pss {mib(later['pss_kib']):6.1f}  "
                      f"group {mib(later['group_kib']):6.1f} MiB  {len(later['members'])} processes", flush=True)

    def median(name, key, moment=None):
        return statistics.median((r[moment] if moment else r)[key] for r in results[name])

    def processes(name, moment=None):
        return statistics.median(len((r[moment] if moment else r)["members"]) for r in results[name])

    print(f"medians of {args.runs} first starts of each after {args.warmup} warm-up round(s); memory in MiB")
    print(f"{'':16} {'load ms':>8} {'peak':>7} {'RSS':>7} {'PSS':>7} {'group':>7} {'procs':>5}   "
          f"{args.later:g} s later: {'RSS':>7} {'PSS':>7} {'group':>7} {'procs':>5}")
    for name in names:
        print(f"{name:16} {median(name, 'load_ms'):8.1f} {mib(median(name, 'peak_kib')):7.1f} "
              f"{mib(median(name, 'rss_kib')):7.1f} {mib(median(name, 'pss_kib')):7.1f} "
              f"{mib(median(name, 'group_kib')):7.1f} {processes(name):5g}   {'':13}"
              f"{mib(median(name, 'rss_kib', 'later')):7.1f} {mib(median(name, 'pss_kib', 'later')):7.1f} "
              f"{mib(median(name, 'group_kib', 'later')):7.1f} {processes(name, 'later'):5g}")

    def change(a, b):
        return f"{(a / b - 1) * 100:+.1f}%"

    for name in names[1:]:
        paired = statistics.median(e["load_ms"] / s["load_ms"] for e, s in zip(results[name], results["shell"]))
        print(f"{name}/shell: load time {change(median(name, 'load_ms'), median('shell', 'load_ms'))} "
              f"(within rounds {change(paired, 1)}); at the load: peak {change(median(name, 'peak_kib'), median('shell', 'peak_kib'))}, "
              f"PSS {change(median(name, 'pss_kib'), median('shell', 'pss_kib'))}, "
              f"group {change(median(name, 'group_kib'), median('shell', 'group_kib'))}; {args.later:g} s later: "
              f"PSS {change(median(name, 'pss_kib', 'later'), median('shell', 'pss_kib', 'later'))}, "
              f"group {change(median(name, 'group_kib', 'later'), median('shell', 'group_kib', 'later'))}")


if __name__ == "__main__":
    main()
