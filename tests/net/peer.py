"""Drives korvo_link_peer (one end of a link) by its lines of text."""
import queue
import subprocess
import threading
import time


class Peer:
    def __init__(self, argv, name):
        self.name = name
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def expect(self, prefix, timeout=5.0):
        """The next line that starts with prefix; lines before it are kept in seen."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            try:
                line = self.lines.get(timeout=max(left, 0.001))
            except queue.Empty:
                raise AssertionError(f"{self.name}: no '{prefix}' in {timeout} s; saw {self.seen[-5:]}")
            if line is None:
                raise AssertionError(f"{self.name}: ended before '{prefix}'; saw {self.seen[-5:]}")
            self.seen.append(line)
            if line.startswith(prefix):
                return line

    def drain(self):
        """Forgets what was said so far."""
        while True:
            try:
                line = self.lines.get_nowait()
            except queue.Empty:
                return
            if line is None:
                self.lines.put(None)
                return
            self.seen.append(line)

    def quiet(self, seconds):
        """Nothing is said for so long."""
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            return
        raise AssertionError(f"{self.name}: said '{line}' where nothing was due")

    def end(self, timeout=5.0):
        """Closes and waits for the program; its exit code."""
        if self.proc.poll() is None:
            try:
                self.say("close")
            except BrokenPipeError:
                pass
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError(f"{self.name}: did not end in {timeout} s after close")
