#!/usr/bin/env python3
# Plays a recorded `codex app-server` back to a client (a stand-in that replays what the real
# codex wrote, for the tests and grabs that run without it):
#
#   codex-replay.py STDOUT.jsonl STDERR.txt STATUS [PLACEHOLDER=VALUE ...]
#
# Prints the recorded standard output line by line, each reply only once the client has sent the
# request it answers (so the client's numbering of its requests must be the recorded one), then
# writes the recorded standard error and exits with STATUS. Placeholders of the recording
# ({{PROJECT}} and the like) are replaced by the values given.
import json
import sys
import threading

stdout_file, stderr_file, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
substitutions = [argument.split("=", 1) for argument in sys.argv[4:]]
asked = set()
closed = False
changed = threading.Condition()


def read_requests():
    global closed
    for line in sys.stdin:
        try:
            message = json.loads(line)
        except ValueError:
            continue
        if isinstance(message, dict) and "id" in message and "method" in message:
            with changed:
                asked.add(message["id"])
                changed.notify_all()
    with changed:
        closed = True
        changed.notify_all()


def substituted(text):
    for placeholder, value in substitutions:
        text = text.replace(placeholder, value)
    return text


threading.Thread(target=read_requests, daemon=True).start()
with open(stdout_file, encoding="utf-8") as recorded:
    for line in recorded:
        line = substituted(line)
        try:
            message = json.loads(line)
        except ValueError:
            message = None
        if isinstance(message, dict) and "id" in message and "method" not in message:
            with changed:
                changed.wait_for(lambda: message["id"] in asked or closed, timeout=30)
        sys.stdout.write(line)
        sys.stdout.flush()
with open(stderr_file, encoding="utf-8", errors="replace") as recorded:
    sys.stderr.write(substituted(recorded.read()))
    sys.stderr.flush()
sys.exit(status)
