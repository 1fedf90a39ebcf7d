"""Running the instruments: the load generator for one workload, the memory probe, and the
micro-benchmarks."""

import json
import os
import subprocess
import sys


def loadgen(tool, port, selector, concurrency, requests, seconds, expect_bytes, expect_end,
            cpus):
    argv = [tool, "-p", str(port), "-s", selector, "-c", str(concurrency), "-n", str(requests),
            "-t", str(seconds), "-T", "10", "-b", str(expect_bytes), "--json"]
    if expect_end:
        argv.append("-e")
    if cpus:
        argv = ["taskset", "-c", ",".join(str(c) for c in cpus)] + argv
    result = subprocess.run(argv, capture_output=True, text=True, timeout=seconds + 120)
    if result.returncode not in (0, 1) or not result.stdout.strip():
        raise RuntimeError("loadgen failed: %s" % result.stderr.strip())
    return json.loads(result.stdout)


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def child_peak(tool, pid, port, selector):
    """(listener RSS, peak RSS of the child that served one request) in KiB."""
    result = subprocess.run([tool, str(pid), str(port), selector], capture_output=True,
                            text=True, timeout=60)
    fields = dict(kv.split("=", 1) for kv in result.stdout.split() if "=" in kv)
    peak = int(fields.get("child_peak_kb", "-1"))
    if result.returncode != 0 or peak < 0:
        print("childpeak: %s %s" % (result.stdout.strip(), result.stderr.strip()),
              file=sys.stderr)
        return None
    return peak


def micro(tool, quick, cpus):
    """The micro-benchmarks' results: name -> (real time, unit, allocations per entry or
    None), medians when repeated."""
    argv = [tool, "--benchmark_format=json"]
    if quick:
        argv += ["--benchmark_min_time=0.05", "--benchmark_filter=-GopherPlus/100000"]
    else:
        argv += ["--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]
    if cpus:
        argv = ["taskset", "-c", str(cpus[0])] + argv
    result = subprocess.run(argv, capture_output=True, text=True, timeout=1800,
                            env=dict(os.environ, TMPDIR="/tmp"))
    if result.returncode != 0:
        raise RuntimeError("micro-benchmarks failed: %s" % result.stderr.strip()[-2000:])
    out = {}
    for b in json.loads(result.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            out[b.get("run_name", b["name"])] = (None, b.get("error_message", "error"), None)
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        out[b.get("run_name", b["name"])] = (b["real_time"], b["time_unit"],
                                             b.get("allocs_per_entry"))
    return out
