"""A WebSocket client written out by hand, so that a test can send what no
well-behaved program would: frames too large, text, junk."""
import base64
import os
import socket
import struct


class RawWebSocket:
    def __init__(self, host, port, timeout=5.0, source=None):
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.sock.settimeout(timeout)
        self.rest = b""

    def handshake(self, path="/"):
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: korvo\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        while b"\r\n\r\n" not in self.rest:
            chunk = self.sock.recv(4096)
            if not chunk:
                return False
            self.rest += chunk
        head, self.rest = self.rest.split(b"\r\n\r\n", 1)
        return head.startswith(b"HTTP/1.1 101")

    def send_frame(self, payload, opcode=2, fin=True):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([(0x80 if fin else 0) | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + body)

    def send_raw(self, data):
        self.sock.sendall(data)

    def _need(self, n):
        while len(self.rest) < n:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError
            self.rest += chunk
        out, self.rest = self.rest[:n], self.rest[n:]
        return out

    def read_frame(self):
        """(opcode, payload); a close frame's payload is its code and reason."""
        b0, b1 = self._need(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._need(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._need(8))[0]
        return b0 & 0x0F, self._need(n)

    def close_code(self):
        """The code of the close frame the other side sends (data before it skipped)."""
        while True:
            op, payload = self.read_frame()
            if op == 8:
                return struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005

    def close(self):
        self.sock.close()
