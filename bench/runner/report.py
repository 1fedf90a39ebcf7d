"""The Markdown report: medians per workload, concurrency and server, the ratios, memory
and micro-benchmark figures, and the RATIOS line."""

import statistics

WORKLOADS = [("root", "root menu"), ("dir", "1 000-entry menu"), ("bin", "1 MiB binary"),
             ("text", "1 MiB text"), ("mixed", "1 000 mixed entries"),
             ("gplus", "1 000 mixed, Gopher+")]
# The workloads a server need not offer (a peer without Gopher+ is still measured); one whose
# reply is wrong is noted and left out.
OPTIONAL_WORKLOADS = {"mixed", "gplus"}
ROLES = ["menud", "menud -C", "floor", "Gophernicus", "pygopherd"]


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def summary(runs):
    """Medians of the runs of one server on one workload and concurrency."""
    if not runs:
        return None
    errors = {}
    for r in runs:
        for k, v in r["errors"].items():
            errors[k] = errors.get(k, 0) + v
    return {
        "rps": median(r["rps"] for r in runs),
        "mbps": median(r["bytes_per_s"] / 1e6 for r in runs),
        "p50": median(r["p50_ms"] for r in runs),
        "p90": median(r["p90_ms"] for r in runs),
        "p99": median(r["p99_ms"] for r in runs),
        "ok": sum(r["ok"] for r in runs),
        "errors": errors,
        "runs": len(runs),
    }


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def fmt(v, digits=0):
    if v is None:
        return "n/a"
    return "{:,.{d}f}".format(v, d=digits).replace(",", " ")


def fmt_ratio(v):
    return "n/a" if v is None else "%.2f" % v


def error_text(errors):
    parts = ["%s %d" % (k, v) for k, v in errors.items() if v]
    return ", ".join(parts) if parts else "0"


class Report:
    def __init__(self, results, concurrencies, floors):
        # results: (workload, concurrency, role) -> list of loadgen results
        self.s = {key: summary(runs) for key, runs in results.items()}
        self.concurrencies = concurrencies
        self.floors = floors  # workload -> the floor server's name

    def rps(self, workload, c, role):
        got = self.s.get((workload, c, role))
        return got["rps"] if got else None

    def ratio(self, workload, c, num, den):
        return ratio(self.rps(workload, c, num), self.rps(workload, c, den))

    def main_table(self):
        out = ["| Workload | C | menud | menud -C | floor | Gophernicus | pygopherd "
               "| menud/floor | menud/Gophernicus | menud/pygopherd | menud -C/Gophernicus |",
               "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for w, label in WORKLOADS:
            for c in self.concurrencies:
                cells = [fmt(self.rps(w, c, r)) for r in ROLES]
                ratios = [self.ratio(w, c, "menud", "floor"),
                          self.ratio(w, c, "menud", "Gophernicus"),
                          self.ratio(w, c, "menud", "pygopherd"),
                          self.ratio(w, c, "menud -C", "Gophernicus")]
                out.append("| %s | %d | %s | %s |" % (label, c, " | ".join(cells),
                                                       " | ".join(fmt_ratio(x) for x in ratios)))
        return "\n".join(out)

    def detail_table(self):
        out = ["| Workload | C | Server | req/s | MB/s | p50 ms | p90 ms | p99 ms | valid "
               "| errors |",
               "|---|---:|---|---:|---:|---:|---:|---:|---:|---|"]
        for w, label in WORKLOADS:
            for c in self.concurrencies:
                for role in ROLES:
                    got = self.s.get((w, c, role))
                    if not got:
                        continue
                    name = self.floors[w] if role == "floor" else role
                    out.append("| %s | %d | %s | %s | %s | %s | %s | %s | %d | %s |" % (
                        label, c, name, fmt(got["rps"]), fmt(got["mbps"], 1),
                        fmt(got["p50"], 2), fmt(got["p90"], 2), fmt(got["p99"], 2),
                        got["ok"], error_text(got["errors"])))
        return "\n".join(out)

    def ratios_line(self, extra=()):
        """extra: more (key, ratio) pairs, put at the end."""
        values = [
            ("root16_floor", self.ratio("root", 16, "menud", "floor")),
            ("root16_gophernicus", self.ratio("root", 16, "menud", "Gophernicus")),
            ("root16_pygopherd", self.ratio("root", 16, "menud", "pygopherd")),
            ("bin16_sendfile", self.ratio("bin", 16, "menud", "floor")),
            ("dir16_gophernicus_uncached", self.ratio("dir", 16, "menud -C", "Gophernicus")),
            ("text16_gophernicus", self.ratio("text", 16, "menud", "Gophernicus")),
            ("dir16_floor_uncached", self.ratio("mixed", 16, "menud -C", "floor")),
            ("text16_sendfile", self.ratio("text", 16, "menud", "floor")),
            # Time per request is the inverse of the rate: lower is better.
            ("gplusdir_over_plain",
             ratio(self.rps("mixed", 16, "menud -C"), self.rps("gplus", 16, "menud -C"))),
        ] + list(extra)
        return "RATIOS " + " ".join("%s=%s" % (k, fmt_ratio(v)) for k, v in values)


def memory_table(rows):
    """rows: (server, listener RSS KiB, child peak KiB)."""
    out = ["| Server | listening process RSS after start (KiB) "
           "| peak RSS of a child serving the menu named (KiB) |",
           "|---|---:|---:|"]
    for name, rss, peak in rows:
        out.append("| %s | %s | %s |" % (name, fmt(rss), fmt(peak)))
    return "\n".join(out)


def micro_table(results):
    out = ["| Micro-benchmark | time | allocations per entry |", "|---|---:|---:|"]
    for name in sorted(results):
        t, unit, allocs = results[name]
        out.append("| %s | %s | %s |" % (name, unit if t is None else "%.3f %s" % (t, unit),
                                         "" if allocs is None else "%.1f" % allocs))
    return "\n".join(out)


def scan_line(results):
    def ms(name):
        t, unit, _allocs = results.get(name, (None, None, None))
        if t is None:
            return None
        return t * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]

    lines = []
    for suffix in ("", "_GopherPlus"):
        base = "BM_GDfromUFS" + suffix
        t10k, t100k = ms(base + "/10000"), ms(base + "/100000")
        if t10k is None or t100k is None:
            continue
        lines.append("%s: 1 000 files %s ms, 10 000 files %.1f ms, 100 000 files %.1f ms; "
                     "100 000 / 10 000 = %.1f (limit 11)" % (
                         base, fmt(ms(base + "/1000"), 1), t10k, t100k, t100k / t10k))
    return "\n".join(lines)
