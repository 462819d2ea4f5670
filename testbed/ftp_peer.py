#!/usr/bin/python3
"""The adapter's FTP server for tests, demos and benchmarks: a real FTP server (pyftpdlib)
serving one folder on a loopback address, with a small plan of faults.

The password comes from the environment (TESSERA_FTP_PASSWORD), so it never shows in a
process list. Once listening, the server prints "port <n>" on standard output; with --log it
then prints one line per connection ("connect") and per command ("cmd <COMMAND> <argument>"),
and on each SIGUSR1 "sync <k>" (k counting from 1), after everything printed before it.

Faults (--fault, repeatable):
  refuse-login         every login is answered 530
  no-mlsd              MLSD and MLST are unknown commands (500), as on servers that lack them
  slow=MS              every reply leaves MS milliseconds late
  cut-download=NAME:N  the data connection of a download of NAME closes after N bytes (426)
  cut-upload=NAME:N    the data connection of an upload to NAME closes after N bytes (426)
  full=NAME            an upload to NAME is refused with 552 (NAME * refuses every upload)
NAME is a file name without its folder.
"""
import argparse
import logging
import os
import posixpath
import signal
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class Plan:
    refuse_login = False
    no_mlsd = False
    slow_ms = 0
    cut_download = {}
    cut_upload = {}
    full = set()


def parse_fault(text, plan):
    name, _, value = text.partition("=")
    if name == "refuse-login":
        plan.refuse_login = True
    elif name == "no-mlsd":
        plan.no_mlsd = True
    elif name == "slow":
        plan.slow_ms = int(value)
    elif name in ("cut-download", "cut-upload"):
        file_name, _, count = value.rpartition(":")
        target = plan.cut_download if name == "cut-download" else plan.cut_upload
        target[file_name] = int(count)
    elif name == "full":
        plan.full.add(value)
    else:
        raise ValueError("unknown fault: " + text)


class CuttingDTP(DTPHandler):
    """A data connection that breaks off after a set number of bytes."""

    cut_after = None

    def _cut(self):
        self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
        self.close()

    def send(self, data):
        if self.cut_after is not None and not self.receive:
            room = self.cut_after - self.tot_bytes_sent
            if room <= 0:
                self._cut()
                return 0
            data = data[:room]
        return DTPHandler.send(self, data)

    def handle_read(self):
        DTPHandler.handle_read(self)
        if self.cut_after is not None and self.receive and not self._closed:
            if self.tot_bytes_received >= self.cut_after:
                self._cut()

    handle_read_event = handle_read


def make_handler(plan, log):
    class PeerHandler(FTPHandler):
        use_sendfile = False
        dtp_handler = CuttingDTP
        proto_cmds = dict(FTPHandler.proto_cmds)
        if plan.no_mlsd:
            del proto_cmds["MLSD"]
            del proto_cmds["MLST"]

        def on_connect(self):
            if log:
                print("connect", flush=True)

        def pre_process_command(self, line, cmd, arg):
            if log:
                print("cmd %s %s" % (cmd, arg or ""), flush=True)
            CuttingDTP.cut_after = None
            FTPHandler.pre_process_command(self, line, cmd, arg)

        def respond(self, resp, logfun=logging.debug):
            if plan.slow_ms:
                time.sleep(plan.slow_ms / 1000.0)
            FTPHandler.respond(self, resp, logfun)

        def ftp_PASS(self, line):
            if plan.refuse_login:
                self.respond("530 Authentication failed.")
                return
            FTPHandler.ftp_PASS(self, line)

        def ftp_RETR(self, file):
            CuttingDTP.cut_after = plan.cut_download.get(posixpath.basename(file))
            return FTPHandler.ftp_RETR(self, file)

        def ftp_STOR(self, file, mode="w"):
            name = posixpath.basename(file)
            if "*" in plan.full or name in plan.full:
                self.respond("552 Requested file action aborted: exceeded storage allocation.")
                return
            CuttingDTP.cut_after = plan.cut_upload.get(name)
            return FTPHandler.ftp_STOR(self, file, mode)

    return PeerHandler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.1", help="loopback address to listen on")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--root", required=True, help="the folder served as the FTP root")
    parser.add_argument("--user", required=True)
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--log", action="store_true", help="print connections and commands")
    args = parser.parse_args()
    if not args.address.startswith("127."):
        parser.error("the test server listens on loopback addresses only")
    password = os.environ.get("TESSERA_FTP_PASSWORD")
    if password is None:
        parser.error("TESSERA_FTP_PASSWORD is not set")

    plan = Plan()
    for fault in args.fault:
        parse_fault(fault, plan)

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    handler = make_handler(plan, args.log)
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.masquerade_address = None
    if args.log:
        syncs = [0]

        def on_sync(signum, frame):
            # A plain write: the signal may come in the middle of a print, which must not be
            # entered again. Every finished print has been flushed already.
            syncs[0] += 1
            os.write(sys.stdout.fileno(), b"sync %d\n" % syncs[0])

        signal.signal(signal.SIGUSR1, on_sync)
    server = FTPServer((args.address, args.port), handler)
    print("port %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
