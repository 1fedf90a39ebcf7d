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
    log = open(server.log, "wb")
    server.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, cwd=cwd, start_new_session=True)
    log.close()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if server.proc.poll() is not None:
            return "exited with status %d (see %s)" % (server.proc.returncode, server.log)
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


def stop(server):
    if server.proc is None:
        return
    if server.proc.poll() is None:
        try:
            os.killpg(server.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            server.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(server.proc.pid, signal.SIGKILL)
            server.proc.wait()
    # Children of the group that outlived their parent.
    try:
        os.killpg(server.proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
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
