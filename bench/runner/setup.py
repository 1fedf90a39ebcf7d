"""What the benchmark needs before it starts: packages, the Release build, the unprivileged
user the servers run as, and the split of the CPUs between servers and load generator."""

import os
import platform
import pwd
import shutil
import subprocess
import sys

# Debian packages: the build, the peers, socat for the inetd-style launch, setpriv.
PACKAGES = ["cmake", "ninja-build", "g++", "libbenchmark-dev", "libssl-dev", "libcrypt-dev",
            "gophernicus", "pygopherd", "socat", "util-linux"]

BENCH_USER = "menudbench"


def say(text):
    print(text, file=sys.stderr, flush=True)


def missing_packages():
    missing = []
    for name in PACKAGES:
        probe = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name],
                               capture_output=True, text=True)
        if "install ok installed" not in probe.stdout:
            missing.append(name)
    return missing


def install_packages():
    missing = missing_packages()
    if not missing:
        return
    if os.geteuid() != 0:
        raise SystemExit("bench/run: missing packages: %s (run as root to install them)"
                         % " ".join(missing))
    say("installing %s" % " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-qq"], env=env, stdout=subprocess.DEVNULL)
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   env=env, check=True, stdout=subprocess.DEVNULL)
    # The pygopherd package may start its own service on port 70; the benchmark starts its
    # own instance and leaves the system's alone.


def build(root, build_dir):
    say("building Release in %s" % build_dir)
    subprocess.run(["cmake", "-S", root, "-B", build_dir, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DMENUD_BENCH=ON", "-DMENUD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    jobs = str(os.cpu_count() or 2)
    result = subprocess.run(["cmake", "--build", build_dir, "-j", jobs],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        # Without the menud binary the instruments still run against floors and peers.
        say(result.stdout[-4000:])
        say("bench/run: the full build failed; building the benchmark tools alone")
        subprocess.run(["cmake", "--build", build_dir, "-j", jobs, "--target", "loadgen",
                        "floor_fork", "floor_sendfile", "childpeak", "menud_micro"], check=True)


def bench_user():
    """The unprivileged user every server runs as, created when missing; None when the
    benchmark itself runs unprivileged (the servers then run as its user)."""
    if os.geteuid() != 0:
        return None
    try:
        pw = pwd.getpwnam(BENCH_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                        "--shell", "/usr/sbin/nologin", BENCH_USER], check=True)
        pw = pwd.getpwnam(BENCH_USER)
    return pw.pw_uid, pw.pw_gid


def cpu_split():
    """(server CPUs, load generator CPUs), or (None, None) below 4 CPUs (no pinning)."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return None, None
    load = max(1, len(cpus) // 3)
    return cpus[:-load], cpus[-load:]


def cpu_list(cpus):
    return ",".join(str(c) for c in cpus)


def cpu_ranges(cpus):
    """A compact form of a CPU list, as 0-9,12."""
    if not cpus:
        return "all"
    parts = []
    start = prev = cpus[0]
    for c in cpus[1:] + [None]:
        if c is not None and c == prev + 1:
            prev = c
            continue
        parts.append(str(start) if start == prev else "%d-%d" % (start, prev))
        if c is not None:
            start = prev = c
    return ",".join(parts)


def machine_line():
    model = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem_gib = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return "%d CPUs (%s), %.0f GiB memory, Linux %s" % (
        os.cpu_count() or 0, model, mem_gib, platform.release())


def load_average():
    return "%.2f %.2f %.2f" % os.getloadavg()


def tool(build_dir, name):
    path = os.path.join(build_dir, "bench", name)
    if not os.access(path, os.X_OK):
        raise SystemExit("bench/run: %s was not built" % path)
    return path


def menud_binary(build_dir):
    path = os.path.join(build_dir, "menud")
    return path if os.access(path, os.X_OK) else None


def need(program):
    if shutil.which(program) is None:
        raise SystemExit("bench/run: %s is not installed" % program)
