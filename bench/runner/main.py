"""bench/run: menud, the floor servers and the peers side by side on the loopback.

Builds Release with the benchmark tools, makes the benchmark data tree, starts menud (-F -c
with caches, and a second instance with -C, both with the shipped examples/menud.conf), the
fork and sendfile floors, Gophernicus
(socat, one process per connection) and pygopherd (ForkingTCPServer), all as an
unprivileged user, checks that each serves the right bytes, runs the workloads and prints a
Markdown table whose last line is the RATIOS line. A full run writes bench/results/DATE.md.
Then the root menu over TLS (a menud with a certificate against the TLS floor, runner/tls.py).
"""

import argparse
import datetime
import os
import shutil
import signal
import sys
import tempfile
import time

import gopher
import measure
import report
import servers
import setup
import tls
import tree

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
ROOT = os.path.dirname(BENCH)
say = setup.say


def parse_args():
    p = argparse.ArgumentParser(prog="bench/run", description=__doc__.split("\n\n")[0])
    p.add_argument("--quick", action="store_true",
                   help="one run, concurrency 16 only (well under two minutes)")
    p.add_argument("--runs", type=int, help="runs per measurement (default 3, quick 1)")
    p.add_argument("--seconds", type=float,
                   help="time limit of one run (default 5, quick 2)")
    p.add_argument("--requests", type=int, default=500000,
                   help="request limit of one run (default 500000)")
    p.add_argument("--port-base", type=int, default=17070,
                   help="first of the seven loopback ports used, and base + 10 and 11 for "
                        "TLS (default 17070)")
    p.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench-release"))
    p.add_argument("--no-build", action="store_true", help="use the build as it is")
    p.add_argument("--output", help="also write the report to this file")
    p.add_argument("--only", metavar="W,...",
                   help="measure only these workloads (%s), without the micro-benchmarks "
                   "and the TLS pair; such a partial run writes no file under bench/results"
                   % ", ".join(w for w, _ in report.WORKLOADS))
    p.add_argument("--concurrency", metavar="C,...",
                   help="only these concurrencies (default 1,16,64; quick 16); a partial run")
    args = p.parse_args()
    args.runs = args.runs or (1 if args.quick else 3)
    args.seconds = args.seconds or (2.0 if args.quick else 5.0)
    args.concurrencies = [16] if args.quick else [1, 16, 64]
    args.workloads = [w for w, _ in report.WORKLOADS]
    try:
        if args.concurrency:
            args.concurrencies = [int(c) for c in args.concurrency.split(",")]
        if args.only:
            args.workloads = args.only.split(",")
    except ValueError:
        p.error("--concurrency takes numbers")
    unknown = set(args.workloads) - {w for w, _ in report.WORKLOADS}
    if unknown:
        p.error("unknown workloads: %s" % ", ".join(sorted(unknown)))
    args.partial = bool(args.only or args.concurrency)
    return args


def command_line(args):
    """The options that shape the run, as given."""
    words = ["bench/run"] + (["--quick"] if args.quick else [])
    words += ["--only " + args.only] if args.only else []
    words += ["--concurrency " + args.concurrency] if args.concurrency else []
    return " ".join(words)


class Bench:
    def __init__(self, args):
        self.args = args
        self.servers = {}      # name -> Server that accepts connections
        self.failed = {}       # name -> why it is not measured
        self.targets = {}      # (name, workload) -> (selector, expected bytes, ends with ".")
        self.notes = []
        self.memory = []
        self.results = {}
        self.huge_selectors = {}  # name -> selector of the 10 000-entry directory
        self.tree_made = 0.0  # time.monotonic() when the data tree was written
        self.tls = {}  # (handshakes, "menud" or "floor") -> tls_load results

    # The servers, one instance each; the floor of a workload is named by FLOORS.
    def plan_servers(self, build_dir, work, data):
        port = self.args.port_base
        logs = os.path.join(work, "run")
        conf = os.path.join(logs, "menud.conf")
        write_menud_conf(conf)
        self.notes.append("menud runs with examples/menud.conf but for HostAlias 127.0.0.1, no "
                          "log and %s (every connection comes from one address)"
                          % BENCH_MAX_PER_CLIENT.strip())
        menud_bin = setup.menud_binary(build_dir)
        plan = []
        if menud_bin:
            plan.append(servers.menud(menud_bin, conf, data, port, logs + "/menud.log"))
            plan.append(servers.menud(menud_bin, conf, data, port + 1, logs + "/menud-C.log",
                                      cached=False))
        else:
            self.failed["menud"] = self.failed["menud -C"] = "not built (no menud binary)"
        plan.append(servers.floor_fork(setup.tool(build_dir, "floor_fork"), port + 2,
                                       logs + "/floor_fork.log"))
        sendfile = setup.tool(build_dir, "floor_sendfile")
        plan.append(servers.floor_sendfile(sendfile, port + 3, os.path.join(data, tree.BINARY),
                                           logs + "/floor_bin.log", "sendfile floor"))
        plan.append(servers.floor_sendfile(sendfile, port + 4, os.path.join(data, tree.TEXT),
                                           logs + "/floor_text.log", "sendfile floor (text)"))
        plan.append(servers.gophernicus(data, port + 5, logs + "/gophernicus.log"))
        pyconf = os.path.join(logs, "pygopherd.conf")
        servers.pygopherd_config(pyconf, data, port + 6, logs)
        plan.append(servers.pygopherd(pyconf, port + 6, logs + "/pygopherd.log"))
        return plan

    FLOORS = {"root": "fork floor", "dir": "fork floor", "bin": "sendfile floor",
              "text": "sendfile floor (text)", "mixed": "fork floor", "gplus": "fork floor"}

    def role_server(self, workload, role):
        return self.FLOORS[workload] if role == "floor" else role

    def measure_once(self, loadgen, name, w, c, run, label, cpus):
        """One run; when the server ended during it, the server is started again and the run
        repeated once. None when there is no result to count."""
        a = self.args
        sel, nbytes, end = self.targets[(name, w)]
        for _attempt in range(2):
            s = self.servers.get(name)
            if s is None:
                return None
            r = measure.loadgen(loadgen, s.port, sel, c, a.requests, a.seconds, nbytes, end,
                                cpus)
            if self.alive(s, "run %d, %s, C=%d" % (run + 1, label, c), r):
                return r
        return None

    def alive(self, s, during, r):
        """True when the server still runs after a measurement. A server that ended is noted
        with how it ended, its measurement left out of the medians, and started again."""
        code = servers.exit_status(s)
        if code is None:
            return True
        how = "was killed by signal %d" % -code if code < 0 else "exited with status %d" % code
        self.notes.append("%s %s during %s (%d valid replies, errors %s); the server was "
                          "started again and the run repeated" % (
                              s.name, how, during, r["ok"], report.error_text(r["errors"])))
        say(self.notes[-1])
        servers.stop(s)
        err = servers.start(s, *self.start_args)
        if err:
            self.notes.append("%s could not be started again: %s" % (s.name, err))
            del self.servers[s.name]
        return False

    def start_all(self, plan, user, cpus, work):
        self.start_args = (user, cpus, work)
        for s in plan:
            err = servers.start(s, user, cpus, work)
            if err:
                say("%s: %s" % (s.name, err))
                self.failed[s.name] = err
                servers.stop(s)
            else:
                self.servers[s.name] = s

    def check_targets(self, binary, text):
        """Finds each server's selectors and checks one reply per workload."""
        fork_reply = None
        for name, s in list(self.servers.items()):
            try:
                if name.startswith("sendfile floor"):
                    expected = binary if name == "sendfile floor" else text
                    reply = gopher.fetch(s.port, "")
                    if reply != expected:
                        raise RuntimeError("sends %d bytes, not the file" % len(reply))
                    for w in (["bin"] if expected is binary else ["text"]):
                        self.targets[(name, w)] = ("", len(reply), False)
                    continue
                if name == "fork floor":
                    fork_reply = gopher.fetch(s.port, "")
                    if len(fork_reply) != 1024 or not fork_reply.endswith(b".\r\n"):
                        raise RuntimeError("reply is not the 1 KB menu")
                    for w in ("root", "dir", "mixed", "gplus"):
                        self.targets[(name, w)] = ("", 1024, True)
                    continue
                root = gopher.fetch(s.port, "")
                selectors = gopher.find_selectors(root)
                selectors["root"] = ""
                if "misc" in selectors:
                    selectors.update(gopher.find_selectors(gopher.fetch(s.port,
                                                                        selectors["misc"])))
                if "mixed" in selectors and name.startswith("menud"):
                    selectors["gplus"] = selectors["mixed"] + "\t$"
                for w, _label in report.WORKLOADS:
                    optional = w in report.OPTIONAL_WORKLOADS
                    if w not in selectors:
                        if optional:
                            continue
                        raise RuntimeError("its root menu has no item for the %s workload" % w)
                    reply = gopher.fetch(s.port, selectors[w])
                    fault = gopher.check_reply(w, reply, binary, text)
                    if fault and optional:
                        self.notes.append("%s: %s workload not measured: %s (selector %r)"
                                          % (name, w, fault, selectors[w]))
                        continue
                    if fault:
                        raise RuntimeError("%s (selector %r)" % (fault, selectors[w]))
                    again = gopher.fetch(s.port, selectors[w])
                    if again != reply:
                        self.notes.append("%s: a second %s reply differs from the first "
                                          "(%d and %d bytes); the second is expected"
                                          % (name, w, len(reply), len(again)))
                        reply = again
                    self.targets[(name, w)] = (selectors[w], len(reply),
                                               reply.endswith(b".\r\n"))
                if "huge" in selectors:
                    self.huge_selectors[name] = selectors["huge"]
            except (OSError, RuntimeError) as e:
                say("%s: %s" % (name, e))
                self.failed[name] = "wrong reply: %s" % e
                servers.stop(s)
                del self.servers[name]

    def measure_memory(self, tool):
        for name in ["menud", "menud -C", "Gophernicus", "pygopherd", "fork floor"]:
            s = self.servers.get(name)
            if s is None:
                continue
            rss = measure.status_kb(s.pid, "VmRSS")
            target = self.targets.get((name, "dir"))
            peak = measure.child_peak(tool, s.pid, s.port, target[0]) if target else None
            label = name + {"menud": " (the 1 000-entry menu from its cache)",
                            "menud -C": " (the 1 000-entry menu scanned)",
                            "Gophernicus": " (socat listener, gophernicus child)",
                            "fork floor": " (1 KB reply)"}.get(name, "")
            self.memory.append((label, rss, peak))
        # The largest directory, scanned for the request.
        s = self.servers.get("menud -C")
        huge = self.huge_selectors.get("menud -C")
        if s is not None and huge is not None:
            peak = measure.child_peak(tool, s.pid, s.port, huge)
            self.memory.append(("menud -C (the 10 000-entry menu scanned)",
                                measure.status_kb(s.pid, "VmRSS"), peak))
        # What of the listener's resident size is its own, and what the mapped files (the
        # program and its shared libraries, the same pages in every process that maps them).
        s = self.servers.get("menud")
        if s is not None:
            anon, files = (measure.status_kb(s.pid, f) for f in ("RssAnon", "RssFile"))
            if anon is not None and files is not None:
                self.notes.append("menud listener: %d KiB of its own (RssAnon), %d KiB of "
                                  "mapped files (RssFile)" % (anon, files))

    def run_workloads(self, loadgen, cpus):
        a = self.args
        warmed = set()
        for run in range(a.runs):
            for w, label in report.WORKLOADS:
                if w not in a.workloads:
                    continue
                if w == "text":
                    wait_settled(self.tree_made)
                for c in a.concurrencies:
                    for role in report.ROLES:
                        name = self.role_server(w, role)
                        s = self.servers.get(name)
                        target = self.targets.get((name, w))
                        if s is None or target is None:
                            continue
                        sel, nbytes, end = target
                        if (name, w) not in warmed:
                            measure.loadgen(loadgen, s.port, sel, 16, 100000, 0.5, nbytes, end,
                                            cpus)
                            warmed.add((name, w))
                        r = self.measure_once(loadgen, name, w, c, run, label, cpus)
                        if r is None:
                            continue
                        self.results.setdefault((w, c, role), []).append(r)
                        say("run %d/%d  %-16s C=%-3d %-22s %9.0f req/s  p99 %7.2f ms  "
                            "errors %d" % (run + 1, a.runs, label, c, name, r["rps"],
                                           r["p99_ms"], sum(r["errors"].values())))


# menud keeps a converted copy of a large text document (sent with sendfile) once the
# document has not changed for a minute; the text workload starts no sooner, so that a quick
# run measures the copy as a full one does.
TEXT_SETTLE_SECONDS = 61


def wait_settled(tree_made):
    left = tree_made + TEXT_SETTLE_SECONDS - time.monotonic()
    if left > 0:
        say("waiting %.0f s for the text document to settle" % left)
        time.sleep(left)


# Every connection of a benchmark comes from one address. A child counts against
# MaxPerClient until the listener has reaped it, so at concurrency 64 the children that have
# closed their connection but not yet ended (slow to end on a loaded machine) pushed the
# count past the shipped 100 and some connections got the too-busy reply. The benchmark
# allows one address as many as MaxConnections.
BENCH_MAX_PER_CLIENT = "MaxPerClient: 1000\n"


def write_menud_conf(path):
    """The shipped examples/menud.conf with what a benchmark must change: the host name the
    menus give is the loopback address, nothing is logged, and MaxPerClient is raised to
    MaxConnections (see BENCH_MAX_PER_CLIENT)."""
    lines = []
    with open(os.path.join(ROOT, "examples", "menud.conf")) as f:
        for line in f:
            key = line.split(":", 1)[0].strip().lower()
            if key == "hostalias":
                line = "HostAlias: 127.0.0.1\n"
            elif key == "maxperclient":
                line = BENCH_MAX_PER_CLIENT
            elif key == "logfile":
                continue
            lines.append(line)
    with open(path, "w") as f:
        f.writelines(lines)


def render(bench, rep, micro, header):
    parts = [header]
    parts.append("## Requests per second (medians)\n\n" + rep.main_table())
    parts.append("## Latency, throughput and errors (medians; valid replies and errors summed "
                 "over the runs)\n\n" + rep.detail_table())
    if bench.memory:
        parts.append("## Memory\n\n" + report.memory_table(bench.memory))
    if bench.tls:
        parts.append("## The root menu over TLS 1.3 (medians)\n\n" + tls.table(bench.tls))
    if micro:
        scan = report.scan_line(micro)
        parts.append("## Micro-benchmarks (Google Benchmark, real time%s)\n\n%s%s" % (
            "" if bench.args.quick else ", medians of 3", report.micro_table(micro),
            "\n\n" + scan if scan else ""))
    notes = ["- %s: not measured: %s" % (k, v) for k, v in bench.failed.items()]
    notes += ["- " + n for n in bench.notes]
    if notes:
        parts.append("## Notes\n\n" + "\n".join(notes))
    parts.append(rep.ratios_line(tls.ratios(bench.tls)))
    return "\n\n".join(parts) + "\n"


def results_path():
    base = os.path.join(BENCH, "results", datetime.date.today().isoformat())
    path, n = base + ".md", 2
    while os.path.exists(path):
        path, n = "%s-%d.md" % (base, n), n + 1
    return path


def main():
    args = parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    setup.install_packages()
    for program in ("socat", "setpriv", "taskset", "/usr/sbin/gophernicus",
                    "/usr/sbin/pygopherd"):
        setup.need(program)
    if not args.no_build:
        setup.build(ROOT, args.build_dir)
    loadgen = setup.tool(args.build_dir, "loadgen")
    childpeak = setup.tool(args.build_dir, "childpeak")
    micro_tool = setup.tool(args.build_dir, "menud_micro")
    user = setup.bench_user()
    server_cpus, load_cpus = setup.cpu_split()
    split = ("servers on CPUs %s, load generator on CPUs %s"
             % (setup.cpu_ranges(server_cpus), setup.cpu_ranges(load_cpus))
             if server_cpus else "not pinned (fewer than 4 CPUs)")
    say("CPU split: " + split)
    load_before = setup.load_average()
    started = datetime.datetime.now()

    bench = Bench(args)
    work = tempfile.mkdtemp(prefix="menud-bench-")
    plan = []
    try:
        os.chmod(work, 0o755)
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(work, "run"))
        if user is not None:
            os.chown(os.path.join(work, "run"), *user)
        binary, text = tree.make_tree(data, user)
        bench.tree_made = time.monotonic()
        plan = bench.plan_servers(args.build_dir, work, data)
        bench.start_all(plan, user, server_cpus, work)
        bench.check_targets(binary, text)
        bench.measure_memory(childpeak)
        bench.run_workloads(loadgen, load_cpus)
        for s in plan:  # the TLS pair runs alone
            servers.stop(s)
        if not args.only:
            bench.tls, notes = tls.run(args.build_dir, os.path.join(work, "run", "menud.conf"),
                                       data, os.path.join(work, "run"), args.port_base + 10, user,
                                       server_cpus, load_cpus, args.runs,
                                       max(1, round(args.seconds)), say)
            bench.notes += notes
    finally:
        for s in plan:
            servers.stop(s)
        shutil.rmtree(work, ignore_errors=True)

    micro = None
    if not args.only:
        say("micro-benchmarks")
        micro = measure.micro(micro_tool, args.quick, server_cpus)
    finished = datetime.datetime.now()
    load_after = setup.load_average()

    kind = "quick" if args.quick else "partial" if args.partial else "full"
    mode = "%s (%d run%s, concurrency %s)" % (kind, args.runs, "" if args.runs == 1 else "s",
                                              ", ".join(str(c) for c in args.concurrencies))
    header = "\n".join([
        "# menud benchmark, %s" % started.strftime("%Y-%m-%d %H:%M"),
        "",
        "Machine: %s; load average %s before, %s after (that one counts the benchmark's "
        "own processes); CPU split: %s." % (
            setup.machine_line(), load_before, load_after, split),
        "",
        "Command: `%s`; %s; each run up to %d requests or %g s, medians of the "
        "runs; took %d s." % (command_line(args), mode, args.requests,
                             args.seconds, (finished - started).total_seconds()),
    ])
    rep = report.Report(bench.results, args.concurrencies, bench.FLOORS)
    text_out = render(bench, rep, micro, header)
    sys.stdout.write(text_out)
    targets = [args.output] if args.output else []
    if not args.quick and not args.partial:
        targets.append(results_path())
    for path in targets:
        with open(path, "w") as f:
            f.write(text_out)
        say("wrote " + path)


if __name__ == "__main__":
    main()
