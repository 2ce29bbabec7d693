#!/usr/bin/env python3
"""Lists the slash commands of Codex's own screen, as the real codex shows them.

    codex-screen-commands.py CODEX WORK_FOLDER > tests/fixtures/recorded/codex/screen-commands.txt

Starts CODEX (its interactive screen) in a pseudo-terminal with a configuration of its own in
WORK_FOLDER (a model service that is never reached: nothing is sent), types "/" and steps through
the command popup with the Down key until it comes round again, and prints each entry as
"/name<TAB>description", in the popup's order. A small screen model keeps what the terminal
shows, so the entry highlighted (reverse video) is read as a user would see it.
"""

import codecs
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time

ROWS, COLS = 70, 200


class Screen:
    def __init__(self):
        self.cells = [[" "] * COLS for _ in range(ROWS)]
        self.reverse = [[False] * COLS for _ in range(ROWS)]
        self.row = self.col = 0
        self.inverse = False
        self.rest = ""
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def feed(self, data):
        text = self.rest + self.decoder.decode(data)
        self.rest = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                csi = re.match(r"\x1b\[([0-9;?>=$<]*)([A-Za-z@~])", text[i:])
                if csi:
                    self.control(csi.group(1), csi.group(2))
                    i += len(csi.group(0))
                    continue
                osc = re.match(r"\x1b[\]P][^\x07\x1b]*(\x07|\x1b\\)", text[i:])
                if osc:
                    i += len(osc.group(0))
                    continue
                if re.match(r"\x1b(\[[0-9;?>=$<]*|[\]P][^\x07\x1b]*)?$", text[i:]):
                    # A sequence the data so far ends in the middle of.
                    self.rest = text[i:]
                    return
                i += 2
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.row = min(self.row + 1, ROWS - 1)
            elif ch >= " ":
                if 0 <= self.row < ROWS and 0 <= self.col < COLS:
                    self.cells[self.row][self.col] = ch
                    self.reverse[self.row][self.col] = self.inverse
                self.col += 1
            i += 1

    def control(self, args, command):
        if command == "H":
            parts = [int(p) if p else 1 for p in args.split(";")] if args else [1, 1]
            self.row, self.col = parts[0] - 1, (parts[1] - 1 if len(parts) > 1 else 0)
        elif command == "K":
            for x in range(self.col, COLS):
                self.cells[self.row][x], self.reverse[self.row][x] = " ", False
        elif command == "J":
            for y in range(self.row, ROWS):
                for x in range(COLS):
                    self.cells[y][x], self.reverse[y][x] = " ", False
        elif command == "m" and not args.startswith((">", "?")):
            for code in args.split(";") if args else ["0"]:
                if code in ("", "0", "27"):
                    self.inverse = False
                elif code == "7":
                    self.inverse = True

    def highlighted(self):
        for y in range(ROWS):
            if any(self.reverse[y]):
                line = "".join(self.cells[y]).strip()
                if line.startswith("\u203a /"):
                    name, _, description = line[2:].partition(" ")
                    return name, description.strip()
        return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    codex, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    home, project = os.path.join(work, "home"), os.path.join(work, "project")
    os.makedirs(home, exist_ok=True)
    os.makedirs(project, exist_ok=True)
    with open(os.path.join(home, "config.toml"), "w") as config:
        config.write('model = "gpt-5.5"\nmodel_provider = "nowhere"\n'
                     '[model_providers.nowhere]\nname = "Nowhere"\nbase_url = "http://127.0.0.1:9/v1"\n'
                     'wire_api = "responses"\nrequest_max_retries = 0\nstream_max_retries = 0\n'
                     '[projects."%s"]\ntrust_level = "trusted"\n' % project)
    environment = {"HOME": home, "CODEX_HOME": home, "TERM": "xterm-256color", "LANG": "C.UTF-8",
                   "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(project)
        os.execve(codex, [codex], environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    screen = Screen()

    def pump(seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    screen.feed(os.read(fd, 65536))
                except OSError:
                    return

    try:
        # The welcome screen and any notice it puts up first (Escape passes it by); "/" again
        # until the popup shows, on a busy machine the screen takes its time.
        pump(5)
        first = None
        for _ in range(12):
            os.write(fd, b"\x1b")
            pump(2)
            os.write(fd, b"/")
            end = time.time() + 5
            while first is None and time.time() < end:
                pump(0.2)
                first = screen.highlighted()
            if first is not None:
                break
            os.write(fd, b"\x7f")
        if first is None:
            sys.exit("codex showed no command popup")
        entries = [first]
        for _ in range(500):
            os.write(fd, b"\x1b[B")
            pump(0.5)
            entry = screen.highlighted()
            if entry == first:
                break
            if entry is not None and entry not in entries:
                entries.append(entry)
        else:
            sys.exit("the command popup never came round")
        for name, description in entries:
            print("%s\t%s" % (name, description))
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
