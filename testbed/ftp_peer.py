#!/usr/bin/python3
"""The adapter's FTP server for tests, demos and benchmarks: a real FTP server (pyftpdlib)
serving one folder on a loopback address (or on 10.10.10.10 inside a test's private network
namespace), with a small plan of faults.

The password comes from the environment (TESSERA_FTP_PASSWORD), so it never shows in a
process list. Once listening, the server prints "port <n>" on standard output; with --log it
then prints one line per connection ("connect") and per command ("cmd <COMMAND> <argument>"),
and on each SIGUSR1 "sync <k>" (k counting from 1), after everything printed before it.

Faults (--fault, repeatable):
  refuse-login         every login is answered 530
  no-mlsd              MLSD and MLST are unknown commands (500), as on servers that lack them
  slow=MS              every reply leaves MS milliseconds late
  refuse-download=NAME a download of NAME is refused with 550, though the file is listed
  cut-download=NAME:N  the data connection of a download of NAME closes after N bytes (426)
  reset-download=NAME:N the data connection of a download of NAME is reset (TCP RST) after N
                       bytes, as a link that breaks; the reply is 426
  cut-upload=NAME:N    the data connection of an upload to NAME closes after N bytes (426);
                       the file keeps those N bytes
  full=NAME            an upload to NAME is refused with 552
  space=BYTES          the files of the served tree may take BYTES bytes in all: an upload
                       that goes beyond keeps what fits, takes in the rest of the data and is
                       answered 552 (a file it replaces frees its room)
  list-as=NAME:SHOWN   listings (MLSD and LIST) show the file NAME under the name SHOWN, in
                       which \\xHH stands for the byte HH (\\x00, \\x0a): names no real
                       file can have, as a broken or hostile device may send them
NAME is a file name without its folder; * stands for every file (but not in list-as).
"""
import argparse
import logging
import os
import posixpath
import re
import signal
import socket
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


class Plan:
    refuse_login = False
    no_mlsd = False
    slow_ms = 0
    cut_download = {}
    reset_download = {}
    refuse_download = set()
    cut_upload = {}
    full = set()
    space = None
    list_as = {}


def parse_fault(text, plan):
    name, _, value = text.partition("=")
    if name == "refuse-login":
        plan.refuse_login = True
    elif name == "no-mlsd":
        plan.no_mlsd = True
    elif name == "slow":
        plan.slow_ms = int(value)
    elif name in ("cut-download", "reset-download", "cut-upload"):
        file_name, _, count = value.rpartition(":")
        target = {"cut-download": plan.cut_download, "reset-download": plan.reset_download,
                  "cut-upload": plan.cut_upload}[name]
        target[file_name] = int(count)
    elif name == "refuse-download":
        plan.refuse_download.add(value)
    elif name == "full":
        plan.full.add(value)
    elif name == "space":
        plan.space = int(value)
    elif name == "list-as":
        file_name, _, shown = value.partition(":")
        plan.list_as[file_name.encode()] = re.sub(
            rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), shown.encode())
    else:
        raise ValueError("unknown fault: " + text)


def planned(table, name):
    """The entry of a fault table for a file name, where * stands for every name."""
    return table.get(name, table.get("*"))


def listed(names, name):
    return name in names or "*" in names


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(folder, name)) for folder, _, names in os.walk(root) for name in names)


class CuttingDTP(DTPHandler):
    """A data connection that breaks off after a set number of bytes, or that stores no more
    than the room left on the served tree."""

    cut_after = None
    reset = False  # the cut resets the connection instead of closing it
    room = None  # bytes an upload may still write; None: no limit

    def _cut(self):
        self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
        if self.reset and self.socket is not None:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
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

    def enable_receiving(self, type, cmd):
        DTPHandler.enable_receiving(self, type, cmd)
        self.room = CuttingDTP.room  # this transfer's own count from here on
        convert = self._data_wrapper

        def planned_write(chunk):
            if self.cut_after is not None:
                # The count already holds this chunk; the file keeps no byte beyond the cut.
                before = self.tot_bytes_received - len(chunk)
                chunk = chunk[:max(self.cut_after - before, 0)]
            if convert is not None:
                chunk = convert(chunk)
            if self.room is not None:
                kept = chunk[:max(self.room, 0)]
                self.room -= len(chunk)
                chunk = kept
            return chunk

        self._data_wrapper = planned_write

    def handle_close(self):
        if self.receive and self.room is not None and self.room < 0 and not self._closed:
            self._resp = ("552 Requested file action aborted: exceeded storage allocation.", logging.debug)
            self.close()
            return
        DTPHandler.handle_close(self)


def make_fs(plan):
    class PeerFS(AbstractedFS):
        """The served folder, whose listings show some files under other names."""

        def renamed(self, lines):
            for line in lines:
                for name, shown in plan.list_as.items():
                    # Each line ends with a blank, the name and CR LF.
                    if line.endswith(b" " + name + b"\r\n"):
                        line = line[:-len(name) - 2] + shown + b"\r\n"
                        break
                yield line

        def format_list(self, *args, **kwargs):
            return self.renamed(AbstractedFS.format_list(self, *args, **kwargs))

        def format_mlsx(self, *args, **kwargs):
            return self.renamed(AbstractedFS.format_mlsx(self, *args, **kwargs))

    return PeerFS


def make_handler(plan, log):
    class PeerHandler(FTPHandler):
        use_sendfile = False
        dtp_handler = CuttingDTP
        abstracted_fs = make_fs(plan)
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
            CuttingDTP.reset = False
            CuttingDTP.room = None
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
            name = posixpath.basename(file)
            if listed(plan.refuse_download, name):
                self.respond("550 Permission denied.")
                return
            reset_after = planned(plan.reset_download, name)
            CuttingDTP.reset = reset_after is not None
            CuttingDTP.cut_after = reset_after if CuttingDTP.reset else planned(plan.cut_download, name)
            return FTPHandler.ftp_RETR(self, file)

        def ftp_STOR(self, file, mode="w"):
            name = posixpath.basename(file)
            if listed(plan.full, name):
                self.respond("552 Requested file action aborted: exceeded storage allocation.")
                return
            CuttingDTP.cut_after = planned(plan.cut_upload, name)
            if plan.space is not None:
                replaced = os.path.getsize(file) if "w" in mode and os.path.isfile(file) else 0
                CuttingDTP.room = plan.space - tree_bytes(self.fs.root) + replaced
            return FTPHandler.ftp_STOR(self, file, mode)

    return PeerHandler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--address", default="127.0.0.1",
                        help="loopback address to listen on, or 10.10.10.10 in a test's private network")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--root", required=True, help="the folder served as the FTP root")
    parser.add_argument("--user", required=True)
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--log", action="store_true", help="print connections and commands")
    args = parser.parse_args()
    # The adapters' default address exists only in a test's private network namespace.
    if not args.address.startswith("127.") and args.address != "10.10.10.10":
        parser.error("the test server listens on loopback addresses (or 10.10.10.10) only")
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
