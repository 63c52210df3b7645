"""The heated plate's run from Python.

    import heatplate
    with heatplate.connect("http://127.0.0.1:8080/?token=...") as run:   # the address the viewer prints
        run.pause()
        run.spot(250, 240, 200)      # returns once the viewer has written it to the server
        frame = run.step()           # frame.values: (500, 500) uint8, read-only; frame.iteration
        run.pace(100)
        for frame in run.frames(count=1000): ...
        run.stop()

    # Served over TLS (https://) with a certificate of your own authority: its certificate.
    heatplate.connect("https://myhost:8080/?token=...", ca_file="ca.pem")

    async with heatplate.connect_async(url) as run:
        async for frame in run.frames(): ...

    with heatplate.read_server(1800) as reader:   # the server's only client, no viewer
        for frame in reader.frames(count=100): ...
"""

from ._async_run import AsyncRun, connect_async
from ._sync_run import Run, connect
from .errors import (
    AccessRefused,
    AddressError,
    ConnectionFailed,
    HeatplateError,
    NotARecordingError,
    RunEndedError,
    SteeringError,
    Timeout,
    UntrustedCertificate,
    ViewerGone,
    WatchOnlyError,
)
from .frame import Frame, Recording
from .server import ServerReader, read_server

__all__ = [
    "AccessRefused",
    "AddressError",
    "AsyncRun",
    "ConnectionFailed",
    "Frame",
    "HeatplateError",
    "NotARecordingError",
    "Recording",
    "Run",
    "RunEndedError",
    "ServerReader",
    "SteeringError",
    "Timeout",
    "UntrustedCertificate",
    "ViewerGone",
    "WatchOnlyError",
    "connect",
    "connect_async",
    "read_server",
]
