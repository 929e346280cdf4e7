"""A fake MySQL server on loopback that asks the client for its password in the clear.

It sends a protocol v10 greeting (with or without TLS offered), answers the client's login with
an authentication switch to a plugin of its choice (mysql_clear_password unless told otherwise),
or names that plugin in the greeting itself, and keeps every byte the client sends it, after the
TLS layer when the client encrypted. It never lets the client in: whatever the client answers is
refused with "Access denied"."""

import socket
import ssl
import struct
import threading

# Capability flags of the greeting (the MySQL protocol's names).
CLIENT_LONG_PASSWORD = 0x1  # also tells a MariaDB client that this is no MariaDB server
CLIENT_FOUND_ROWS = 0x2
CLIENT_LONG_FLAG = 0x4
CLIENT_CONNECT_WITH_DB = 0x8
CLIENT_PROTOCOL_41 = 0x200
CLIENT_SSL = 0x800
CLIENT_TRANSACTIONS = 0x2000
CLIENT_SECURE_CONNECTION = 0x8000
CLIENT_MULTI_STATEMENTS = 0x10000
CLIENT_MULTI_RESULTS = 0x20000
CLIENT_PLUGIN_AUTH = 0x80000
CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA = 0x200000

SCRAMBLE = b"abcdefgh" + b"ijklmnopqrst"  # 20 bytes, no NUL


class FakeServer:
    """One listening socket on 127.0.0.1 and a thread that serves every client it accepts, one
    after the other. received() is every byte that the clients sent so far."""

    def __init__(self, tls_files=None, plugin="mysql_clear_password", switch=True):
        """tls_files: (certificate, key) to offer TLS with, or None for a server without it.
        plugin: what the server asks for; switch: after the client's login (an authentication
        switch request) or else in the greeting already."""
        self.plugin = plugin
        self.switch = switch
        self.context = None
        if tls_files:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*tls_files)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.bytes = bytearray()
        self.clients = 0
        self.encrypted = 0
        self.closing = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def received(self) -> bytes:
        with self.lock:
            return bytes(self.bytes)

    def close(self) -> None:
        self.closing = True
        # A connect wakes the accept; the thread then sees closing and ends.
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
        except OSError:
            pass
        self.thread.join(timeout=10)
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the protocol ---------------------------------------------------------------------------
    def _serve(self) -> None:
        while True:
            conn, _ = self.listener.accept()
            if self.closing:
                conn.close()
                return
            with self.lock:
                self.clients += 1
            conn.settimeout(15)
            stream = _Packets(conn, self)
            try:
                self._client(stream)
            except (OSError, ssl.SSLError, EOFError):
                pass  # the client gave up: what it sent is kept
            finally:
                stream.sock.close()

    def _greeting(self) -> bytes:
        caps = (CLIENT_LONG_PASSWORD | CLIENT_FOUND_ROWS | CLIENT_LONG_FLAG |
                CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS |
                CLIENT_SECURE_CONNECTION | CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS |
                CLIENT_PLUGIN_AUTH | CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA)
        if self.context:
            caps |= CLIENT_SSL
        first = "mysql_native_password" if self.switch else self.plugin
        return (b"\x0a" + b"8.0.40-fake\0" + struct.pack("<I", 7) + SCRAMBLE[:8] + b"\0" +
                struct.pack("<H", caps & 0xFFFF) + bytes([45]) + struct.pack("<H", 2) +
                struct.pack("<H", caps >> 16) + bytes([len(SCRAMBLE) + 1]) + bytes(10) +
                SCRAMBLE[8:] + b"\0" + first.encode() + b"\0")

    def _client(self, stream) -> None:
        stream.send(0, self._greeting())
        seq, payload = stream.read()
        caps = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
        if caps & CLIENT_SSL and len(payload) == 32 and self.context:
            # An SSL request: the login follows inside TLS.
            stream.sock = self.context.wrap_socket(stream.sock, server_side=True)
            with self.lock:
                self.encrypted += 1
            seq, payload = stream.read()
        if self.switch:
            stream.send(seq + 1, b"\xfe" + self.plugin.encode() + b"\0" + SCRAMBLE + b"\0")
            seq, payload = stream.read()
        # Whatever came, nobody is let in.
        message = b"Access denied for this fake server"
        stream.send(seq + 1, b"\xff" + struct.pack("<H", 1045) + b"#28000" + message)
        # Anything more the client says is kept too, up to its end of the stream.
        while stream.read_some():
            pass


class _Packets:
    def __init__(self, sock, server: FakeServer):
        self.sock = sock
        self.server = server

    def _keep(self, data: bytes) -> None:
        with self.server.lock:
            self.server.bytes += data

    def _exactly(self, n: int) -> bytes:
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            self._keep(chunk)
            data += chunk
        return bytes(data)

    def read(self):
        header = self._exactly(4)
        length = header[0] | header[1] << 8 | header[2] << 16
        return header[3], self._exactly(length)

    def read_some(self) -> bool:
        chunk = self.sock.recv(4096)
        self._keep(chunk)
        return bool(chunk)

    def send(self, seq: int, payload: bytes) -> None:
        self.sock.sendall(struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload)
