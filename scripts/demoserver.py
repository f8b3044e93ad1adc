#!/usr/bin/env python3
"""Starts a private lyskomd on the IPv6 loopback with demo data: a person with a known
password, a few conferences and texts with comments. Prints the port on the first line of
standard output ("PORT <n>"), then runs until it gets SIGTERM or SIGINT, and stops the server
it started. Usage: demoserver.py WORKDIR"""
import os, shutil, signal, socket, subprocess, sys, time

DATA = "/usr/share/lyskom-server/default"
DEMO_USER = "Demo User"
DEMO_PASSWORD = "demo"


def free_port():
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        s.bind(("::1", 0))
        return s.getsockname()[1]


def write_config(work, port):
    for name, src in (("lyskomd-data", "lyskomd-data-en"), ("lyskomd-texts", "lyskomd-texts"),
                      ("number.txt", "number.txt")):
        shutil.copyfile(os.path.join(DATA, src), os.path.join(work, name))
    shutil.copyfile("/etc/lyskom-server/aux-items.conf", os.path.join(work, "aux-items.conf"))
    p = lambda n: os.path.join(work, n)
    lines = {
        "Client host": "::1", "Client port": str(port), "Data file": p("lyskomd-data"),
        "Backup file": p("lyskomd-backup"), "Backup file 2": p("lyskomd-backup-prev"),
        "Lock file": p("lyskomd-lock"), "Text file": p("lyskomd-texts"),
        "Text backup file": p("lyskomd-texts-backup"), "Number file": p("number.txt"),
        "Number temp file": p("number.tmp"), "Connection status file": p("lyskomd.clients"),
        "Connection status temp file": p("lyskomd.clnt.tmp"), "Log file": p("server-log"),
        "Log statistics": p("lyskomd-log"), "Memory usage file": p("memory-usage"),
        "Pid file": p("pid"), "Aux-item definition file": p("aux-items.conf"),
        "Status file": p("status"), "Force ISO 8859-1": "yes",
        "Max conferences": "4765", "Max texts": "2000000",
    }
    conf = p("lyskomd.conf")
    with open(conf, "w") as f:
        for k, v in lines.items():
            f.write(f"{k}: {v}\n")
    return conf


def holl(b):
    if isinstance(b, str):
        b = b.encode("cp1252")
    return str(len(b)).encode() + b"H" + b


class Client:
    def __init__(self, port):
        self.s = socket.create_connection(("::1", port), timeout=10)
        self.s.sendall(b"A" + holl("demo") + b"\n")
        self.buf = b""
        if self._line() != b"LysKOM":
            raise RuntimeError("no handshake")
        self.ref = 0

    def _line(self):
        while b"\n" not in self.buf:
            d = self.s.recv(65536)
            if not d:
                raise RuntimeError("connection closed")
            self.buf += d
        line, self.buf = self.buf.split(b"\n", 1)
        return line

    def call(self, no, args=b""):
        self.ref += 1
        msg = str(self.ref).encode() + b" " + str(no).encode() + ((b" " + args) if args else b"") + b"\n"
        self.s.sendall(msg)
        while True:
            line = self._line()  # demo replies carry no line feeds inside strings
            if line.startswith(b":"):
                continue
            head, _, rest = line.partition(b" ")
            if head == b"=" + str(self.ref).encode():
                return rest
            if head == b"%" + str(self.ref).encode():
                raise RuntimeError(f"request {no} failed: {rest!r}")


def populate(port):
    c = Client(port)
    c.call(62, b"5 " + holl("gazonk") + b" 0")
    person = int(c.call(5, holl(DEMO_USER) + b" " + holl(DEMO_PASSWORD)))
    confs = {}
    for name in ("Demo: Kaffe", "Demo: Programmering", "Demo: Allmänt"):
        confs[name] = int(c.call(10, holl(name) + b" 0000"))
        c.call(14, f"{confs[name]} {person} 100 0".encode())

    def text(subject, body, conf, comment_to=None):
        misc = [b"0", str(conf).encode()]
        if comment_to:
            misc += [b"2", str(comment_to).encode()]
        arr = str(len(misc) // 2).encode() + b" { " + b" ".join(misc) + b" }"
        return int(c.call(28, holl(subject + "\n" + body) + b" " + arr))

    k = confs["Demo: Kaffe"]
    t1 = text("Bästa bönorna?", "Vilka kaffebönor föredrar ni?\nJag gillar mörkrost.", k)
    t2 = text("Re: Bästa bönorna?", "Ljusrost, alltid ljusrost.", k, t1)
    text("Re: Bästa bönorna?", "Håller med om ljusrost.", k, t2)
    text("Re: Bästa bönorna?", "Espresso från Italien, 5 € för 250 g.", k, t1)
    p = confs["Demo: Programmering"]
    t5 = text("Qt 6 och trådar", "Hur lämnar man över resultat till fönstertråden?", p)
    text("Re: Qt 6 och trådar", "Med en köad anropning: QMetaObject::invokeMethod.", p, t5)
    a = confs["Demo: Allmänt"]
    text("Välkommen", "Det här är en demoserver. Läs med mellanslag.", a)
    # Long texts to page through with the blank key: one paragraph of 6,000 characters, as
    # clients that do not wrap write it, and a long hard-wrapped one.
    words = "Ett långt stycke utan radbrytningar, skrivet som en klient som inte bryter rader skriver det. "
    text("Ett långt stycke", (words * 70)[:5990] + " Slut.", a)
    lines = "\n".join(f"Rad {i} av en lång text som är bruten för hand vid ungefär sjuttio tecken."
                      for i in range(1, 61))
    text("En lång bruten text", lines + "\nSista raden.", a)
    c.s.close()
    return person


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    port = free_port()
    conf = write_config(work, port)
    server = subprocess.Popen(["/usr/sbin/lyskomd", "-f", conf], stdout=subprocess.DEVNULL,
                              stderr=open(os.path.join(work, "lyskomd.stderr"), "w"))

    def stop(*_):
        if server.poll() is None:
            server.terminate()
            try:
                server.wait(5)
            except subprocess.TimeoutExpired:
                server.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("::1", port), timeout=1).close()
                break
            except OSError:
                if server.poll() is not None:
                    raise RuntimeError("lyskomd exited; see " + os.path.join(work, "lyskomd.stderr"))
                time.sleep(0.1)
        person = populate(port)
    except Exception as e:
        print("ERROR", e, flush=True)
        stop()
    print(f"PORT {port}", flush=True)
    print(f"Demo server on [::1]:{port}: user \"{DEMO_USER}\" (person {person}), password \"{DEMO_PASSWORD}\"",
          flush=True)
    while server.poll() is None:
        time.sleep(0.5)
    sys.exit(1)


if __name__ == "__main__":
    main()
