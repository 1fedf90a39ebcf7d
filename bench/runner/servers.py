"""Starting and stopping the servers under test. Each runs in its own session (process
group) as the unprivileged benchmark user, pinned to the server CPUs; stopping ends that
group, so every child the server forked goes with it."""

import configparser
import os
import signal
import socket
import subprocess
import time

PYGOPHERD_CONF = "/etc/pygopherd/pygopherd.conf"


class Server:
    def __init__(self, name, port, argv, log):
        self.name = name
        self.port = port
        self.argv = argv
        self.log = log
        self.proc = None

    @property
    def pid(self):
        return self.proc.pid if self.proc else None


def port_free(port):
    # Address reuse as the servers set it: connections of an earlier run still in TIME_WAIT
    # do not count, only a listener does.
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def start(server, user, cpus, cwd):
    """Starts the server, as user (a (uid, gid) pair) unless that is None. Returns an error
    text, or None once the server accepts connections."""
    if not port_free(server.port):
        return "port %d is in use" % server.port
    argv = list(server.argv)
    if user is not None:
        uid, gid = user
        argv = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups",
                "--"] + argv
    if cpus:
        argv = ["taskset", "-c", ",".join(str(c) for c in cpus)] + argv
    log = open(server.log, "ab")
    server.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, cwd=cwd, start_new_session=True)
    log.close()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if exit_status(server) is not None:
            return "exited with status %d (see %s)" % (exit_status(server), server.log)
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=1):
                pass
            return None
        except OSError:
            time.sleep(0.05)
    return "did not accept connections within 15 s"


def listener_pid(server):
    """The process that accepts: the started one (setpriv and taskset exec into it)."""
    return server.pid


def exit_status(server):
    """None while the server runs; else its exit status, or minus the signal that ended it.
    The process is not reaped here: while it stays unreaped its process id, and so the id of
    its process group, cannot pass to another process (ids wrap within seconds under the
    fork rates of a benchmark)."""
    if server.proc is None or server.proc.returncode is not None:
        return server.proc.returncode if server.proc else None
    try:
        info = os.waitid(os.P_PID, server.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return server.proc.poll()
    if info is None:
        return None
    if info.si_code in (os.CLD_KILLED, os.CLD_DUMPED):
        return -info.si_status
    return info.si_status


def stop(server):
    if server.proc is None:
        return
    pgid = server.proc.pid
    if exit_status(server) is None:
        os.killpg(pgid, signal.SIGTERM)
        deadline = time.monotonic() + 5
        while exit_status(server) is None and time.monotonic() < deadline:
            time.sleep(0.02)
    # The leader is not reaped yet, so the group is still this server's: end what is left
    # of it (children that outlived their parent), then reap.
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    server.proc.wait()
    server.proc = None


def menud(menud_bin, conf, data, port, log, cached=True):
    argv = [menud_bin, "-F", "-c"] + ([] if cached else ["-C"]) + ["-o", conf, data, str(port)]
    return Server("menud" if cached else "menud -C", port, argv, log)


def gophernicus(data, port, log):
    # The command line is the one given for this peer: socat launches one gophernicus per
    # connection, inetd-style; the two large numbers switch its session throttling off.
    exec_arg = ("EXEC:\"/usr/sbin/gophernicus -h 127.0.0.1 -r %s -nv -ns -i 2000000000 "
                "-k 2000000000 -p %d\",nofork" % (data, port))
    argv = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,fork,reuseaddr,backlog=1024" % port,
            exec_arg]
    return Server("Gophernicus", port, argv, log)


def pygopherd_config(path, data, port, rundir):
    """The packaged configuration with this instance's address, tree, no chroot, no log."""
    config = configparser.ConfigParser(interpolation=None)
    config.optionxform = str
    config.read(PYGOPHERD_CONF)
    config.set("pygopherd", "interface", "127.0.0.1")
    config.set("pygopherd", "port", str(port))
    config.set("pygopherd", "root", data)
    config.set("pygopherd", "usechroot", "no")
    config.set("pygopherd", "detach", "no")
    config.set("pygopherd", "servertype", "ForkingTCPServer")
    config.set("pygopherd", "pidfile", os.path.join(rundir, "pygopherd.pid"))
    for option in ("setuid", "setgid"):
        config.remove_option("pygopherd", option)
    config.set("logger", "logmethod", "none")
    with open(path, "w") as f:
        config.write(f)


def pygopherd(conf, port, log):
    return Server("pygopherd", port, ["/usr/sbin/pygopherd", conf], log)


def floor_fork(binary, port, log):
    return Server("fork floor", port, [binary, str(port)], log)


def floor_sendfile(binary, port, path, log, name):
    return Server(name, port, [binary, str(port), path], log)
