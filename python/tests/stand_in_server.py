"""A stand-in for the heatplate server that a test drives by hand, as viewer/tests'
stand_in_server does for the C++ tests: it takes the viewer's connection and sends the
frames it is given, crafted ones that the real server never makes."""

import socket
import threading

from conftest import LIMIT, free_port


class StandInServer:
    def __init__(self):
        self.port = free_port()
        self._listener = socket.create_server(("127.0.0.1", self.port))
        self._listener.settimeout(LIMIT)
        self._viewer = None
        self.received = bytearray()

    def accept_viewer(self):
        self._viewer, _ = self._listener.accept()
        self._viewer.settimeout(LIMIT)
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            for chunk in iter(lambda: self._viewer.recv(4096), b""):
                self.received += chunk
        except OSError:
            pass

    def send_frames(self, frames):
        """Each a (500, 500) uint8 array; in a thread of its own, as the viewer reads them when it will."""
        blob = b"".join(frame.tobytes() for frame in frames)
        sender = threading.Thread(target=self._viewer.sendall, args=(blob,), daemon=True)
        sender.start()
        return sender

    def close(self):
        for end in (self._viewer, self._listener):
            if end is not None:
                end.close()
