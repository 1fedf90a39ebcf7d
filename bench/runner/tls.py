"""The TLS workload: the root menu over TLS 1.3 at concurrency 16 from menud (an instance of
its own, the shipped configuration with a certificate) against the TLS floor
(bench/floor/tls_floor.cpp: fork per connection, handshake, fixed 1 KB reply), with the same
P-256 certificate, new handshakes and resumed ones (session tickets), measured by
bench/tls_load.cpp."""

import os
import re
import socket
import ssl
import subprocess

import gopher
import report
import servers
import setup

CONCURRENCY = 16
MODES = [("new", "new"), ("resume", "resumed")]  # tls_load's word, the report's
ROLES = ["menud", "floor"]


def make_certificates(d, user):
    """A CA and a server certificate it signed for localhost and 127.0.0.1 in d, the key
    readable by the servers' user alone. Returns (ca, cert, key)."""
    os.makedirs(d)
    ca, ca_key = os.path.join(d, "ca.pem"), os.path.join(d, "ca.key")
    cert, key, csr = (os.path.join(d, n) for n in ("srv.pem", "srv.key", "srv.csr"))
    ext = os.path.join(d, "ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    for argv in (["openssl", "req", "-x509"] + ec + ["-keyout", ca_key, "-out", ca, "-days", "2",
                                                    "-subj", "/CN=bench-ca"],
                 ["openssl", "req"] + ec + ["-keyout", key, "-out", csr, "-subj", "/CN=localhost"],
                 ["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                  "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext]):
        subprocess.run(argv, check=True, capture_output=True)
    os.chmod(key, 0o600)
    if user is not None:
        os.chown(key, *user)
    return ca, cert, key


def fetch(port, ca, selector=""):
    """One request over TLS 1.3, verified against the CA; the whole reply."""
    ctx = ssl.create_default_context(cafile=ca)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    with socket.create_connection(("127.0.0.1", port), timeout=20) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost") as s:
            s.sendall(selector.encode("latin-1") + b"\r\n")
            chunks = []
            while True:
                try:
                    b = s.recv(1 << 16)
                except ssl.SSLZeroReturnError:
                    break
                if not b:
                    break
                chunks.append(b)
    return b"".join(chunks)


LOAD_LINE = re.compile(r"(\d+) requests/s, (\d+) resumed of (\d+), (\d+) failed")


def load(tool, port, ca, seconds, mode, cpus):
    argv = [tool, str(port), ca, str(seconds), str(CONCURRENCY), mode]
    if cpus:
        argv = ["taskset", "-c", ",".join(str(c) for c in cpus)] + argv
    out = subprocess.run(argv, capture_output=True, text=True, timeout=seconds + 120)
    m = LOAD_LINE.search(out.stdout)
    if out.returncode != 0 or m is None:
        raise RuntimeError("tls_load failed: %s %s" % (out.stdout.strip(), out.stderr.strip()))
    rps, resumed, done, failed = (int(g) for g in m.groups())
    return {"rps": rps, "resumed": resumed, "done": done, "failed": failed}


def run(build_dir, conf, data, rundir, port, user, server_cpus, load_cpus, runs, seconds, say):
    """Measures both servers: ({(handshakes, role): [results]}, notes). Nothing is measured,
    and a note says why, when the tools are missing or a server answers wrongly."""
    menud_bin = os.path.join(build_dir, "menud")
    floor_bin = os.path.join(build_dir, "bench", "floor_tls")
    tool = os.path.join(build_dir, "bench", "tls_load")
    missing = [p for p in (menud_bin, floor_bin, tool) if not os.access(p, os.X_OK)]
    if missing:
        return {}, ["TLS: not measured: %s not built" % ", ".join(missing)]
    # A handshake costs the client more than the server (it checks the certificate's signature
    # too): here the servers get the smaller share of the CPUs, so that they are what is
    # measured, not the client.
    notes = []
    if server_cpus and load_cpus:
        cpus = sorted(server_cpus + load_cpus)
        server_cpus, load_cpus = cpus[:len(load_cpus)], cpus[len(load_cpus):]
        notes.append("TLS: the servers on CPUs %s, tls_load on CPUs %s" % (
            setup.cpu_ranges(server_cpus), setup.cpu_ranges(load_cpus)))
    try:
        results, more = measure(menud_bin, floor_bin, tool, conf, data, rundir, port, user,
                                server_cpus, load_cpus, runs, seconds, say)
        return results, notes + more
    except (OSError, RuntimeError, subprocess.SubprocessError) as e:
        return {}, ["TLS: not measured: %s" % e]


def measure(menud_bin, floor_bin, tool, conf, data, rundir, port, user, server_cpus, load_cpus,
            runs, seconds, say):
    ca, cert, key = make_certificates(os.path.join(rundir, "tls"), user)
    tls_conf = os.path.join(rundir, "menud-tls.conf")
    with open(conf) as f, open(tls_conf, "w") as out:
        out.write(f.read() + "TLSCertificate: %s\nTLSKey: %s\n" % (cert, key))
    plan = [servers.Server("menud", port, [menud_bin, "-F", "-c", "-o", tls_conf, data,
                                           str(port)], os.path.join(rundir, "menud-tls.log")),
            servers.Server("floor", port + 1, [floor_bin, str(port + 1), cert, key],
                           os.path.join(rundir, "floor_tls.log"))]
    results = {}
    try:
        for s in plan:
            err = servers.start(s, user, server_cpus, rundir)
            if err:
                return {}, ["TLS: not measured: %s (TLS) %s" % (s.name, err)]
        menu = fetch(port, ca)
        plain = gopher.fetch(port, "")
        if not menu.endswith(b".\r\n") or menu != plain:
            return {}, ["TLS: not measured: menud's root menu over TLS (%d bytes) is not the "
                        "one it sends in plain text (%d bytes)" % (len(menu), len(plain))]
        floor_reply = fetch(port + 1, ca)
        if len(floor_reply) != 1024:
            return {}, ["TLS: not measured: the TLS floor sent %d bytes" % len(floor_reply)]
        for s in plan:
            load(tool, s.port, ca, 1, "new", load_cpus)  # a warm-up
        for run_no in range(runs):
            for mode, label in MODES:
                for s in plan:
                    r = load(tool, s.port, ca, seconds, mode, load_cpus)
                    results.setdefault((label, s.name), []).append(r)
                    say("run %d/%d  TLS root menu    C=%-3d %-22s %9d req/s  %s  failed %d" % (
                        run_no + 1, runs, CONCURRENCY, s.name + " (" + label + ")", r["rps"],
                        "resumed %d of %d" % (r["resumed"], r["done"]), r["failed"]))
    finally:
        for s in plan:
            servers.stop(s)
    return results, []


def rps(results, label, role):
    return report.median([r["rps"] for r in results.get((label, role), [])])


def ratios(results):
    """The RATIOS entries: menud over the floor, new and resumed handshakes."""
    return [("tls16_floor_" + label, report.ratio(rps(results, label, "menud"),
                                                  rps(results, label, "floor")))
            for _mode, label in MODES]


def table(results):
    out = ["| Handshakes | C | menud req/s | TLS floor req/s | menud/floor | resumed "
           "(menud, floor) | failed (menud, floor) |",
           "|---|---:|---:|---:|---:|---|---|"]
    for _mode, label in MODES:
        got = {role: results.get((label, role), []) for role in ROLES}
        resumed = ", ".join("%d of %d" % (sum(r["resumed"] for r in got[role]),
                                          sum(r["done"] for r in got[role])) for role in ROLES)
        failed = ", ".join(str(sum(r["failed"] for r in got[role])) for role in ROLES)
        out.append("| %s | %d | %s | %s | %s | %s | %s |" % (
            label, CONCURRENCY, report.fmt(rps(results, label, "menud")),
            report.fmt(rps(results, label, "floor")),
            report.fmt_ratio(report.ratio(rps(results, label, "menud"),
                                          rps(results, label, "floor"))), resumed, failed))
    return "\n".join(out)
