"""A stand-in for the speech service (speech-dispatcher) that says nothing
and records what it is asked to say: it answers the commands of its protocol,
SSIP, as the service does, on a Unix socket of its own. Tests point the game
at it with SPEECHD_ADDRESS=unix_socket:PATH.

Run alone (python3 ssip_standin.py PATH), it prints what it is asked, a line
each, until interrupted.
"""

import os
import socket
import sys
import threading
import time


class Standin:
    """Listens at path; heard holds (connection number, what) in order, what
    being the text of a SPEAK, or "CANCEL" for a cancel. With drop_after=N it
    closes each connection after its N-th message, as a service that goes
    away."""

    def __init__(self, path, drop_after=None):
        self.path = path
        self.drop_after = drop_after
        self.heard = []
        self.connections = 0
        self.changed = threading.Condition()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen()
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self.server.close()
        os.unlink(self.path)

    def said(self, connection=None):
        """The texts spoken so far (on one connection, or all), cancels left out."""
        with self.changed:
            return [what for number, what in self.heard
                    if what != "CANCEL" and connection in (None, number)]

    def wait_for(self, check, give_up_s, what):
        """Waits until check(heard) holds; the time given only ends a run that is stuck."""
        deadline = time.monotonic() + give_up_s
        with self.changed:
            while not check(list(self.heard)):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"the speech stand-in never heard {what}: {self.heard}")
                self.changed.wait(left)

    def _note(self, number, what):
        with self.changed:
            self.heard.append((number, what))
            self.changed.notify_all()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with self.changed:
                self.connections += 1
                number = self.connections
                self.changed.notify_all()
            threading.Thread(target=self._serve, args=(client, number), daemon=True).start()

    def _serve(self, client, number):
        stream = client.makefile("rb")
        reply = lambda text: client.sendall(text.encode() + b"\r\n")
        messages = 0
        try:
            for raw in stream:
                command = raw.decode("utf-8", "replace").rstrip("\r\n")
                word = command.split(" ", 1)[0].upper()
                if word == "SPEAK":
                    reply("230 OK RECEIVING DATA")
                    lines = []
                    for data in stream:
                        line = data.decode("utf-8", "replace").rstrip("\r\n")
                        if line == ".":
                            break
                        lines.append(line[1:] if line.startswith("..") else line)
                    messages += 1
                    self._note(number, "\n".join(lines))
                    if self.drop_after is not None and messages >= self.drop_after:
                        break
                    reply(f"225-{number * 1000 + messages}")
                    reply("225 OK MESSAGE QUEUED")
                elif word == "CANCEL":
                    self._note(number, "CANCEL")
                    reply("210 OK CANCELED")
                elif word == "QUIT":
                    reply("231 HAPPY HACKING")
                    break
                elif command.upper().startswith("SET SELF CLIENT_NAME"):
                    reply("208 OK CLIENT NAME SET")
                elif command.upper().startswith("SET SELF PRIORITY"):
                    reply("202 OK PRIORITY SET")
                elif word == "SET":
                    reply("203 OK SET")
                else:
                    reply("300 ERR UNKNOWN COMMAND")
        except OSError:
            pass
        client.close()


if __name__ == "__main__":
    standin = Standin(sys.argv[1])
    seen = 0
    try:
        while True:
            standin.wait_for(lambda heard: len(heard) > seen, 3600, "anything")
            for number, what in standin.heard[seen:]:
                print(f"{number}: {what}", flush=True)
            seen = len(standin.heard)
    except KeyboardInterrupt:
        standin.close()
