"""The run through the viewer's page protocol, on asyncio: the core that the sync Run drives too.

A script is one more tab to the viewer: it asks for each frame with "ready" once it wants
one, and the viewer sends it the newest shown (or, at a pace or stepping, the next in
order). So a script that does not ask costs the viewer and the server nothing, and no
frame waits for it anywhere but the one it asked for.
"""

import asyncio
import base64
import collections
import ssl

import websockets
import websockets.client
import websockets.exceptions

from . import _protocol as protocol
from ._address import parse_address
from ._tls import tls_context, untrusted
from .errors import (
    AccessRefused,
    AddressError,
    ConnectionFailed,
    NotARecordingError,
    RunEndedError,
    SteeringError,
    Timeout,
    ViewerGone,
    WatchOnlyError,
)
from .frame import Frame, Recording

DEFAULT_TIMEOUT = 10.0
PACE_MAX = 1_000_000  # iterations a second, as the viewer bounds "speed N"
NOTICES_KEPT = 64

# What the viewer answers a steering message from a watch-only page, and one about a recording's server.
_WATCH_ONLY_NOTICE = "This page only watches the run"
_NO_SERVER_NOTICE = "This is a recording: there is no server"


class _Request:
    """A request waiting for the viewer's answer: a command ("Spot at ...", "Stop") or another kind."""

    def __init__(self, kind, description=""):
        self.kind = kind
        self.description = description
        self.queued = False
        self.done = False
        self.error = None


class AsyncRun:
    """A run through the viewer: see heatplate.connect_async."""

    def __init__(self, url, timeout=DEFAULT_TIMEOUT, deflated=True, *, ca_file=None, _address=None):
        self.url = url
        self.address = _address or parse_address(url)
        self.ca_file = ca_file
        self._tls = tls_context(self.address, ca_file)
        self.timeout = timeout
        self.deflated = deflated
        self.role = None
        self.recording = None
        self.state = "connecting"
        self.state_detail = ""
        self.speed = None
        self.paused = False
        self.frames_received = 0  # the viewer's count of frames read, as its pace message last said
        self._pace_known = False
        self.notices = collections.deque(maxlen=NOTICES_KEPT)  # (level, text), newest last
        self._ws = None
        self._reader = None
        self._changed = None
        self._closed = False
        self._close_reason = ""
        self._frame_asked = False
        self._frame_slot = None
        self._last_iteration = None
        self._run_ended = False
        self._shown_floor = None  # while paused: the iteration of the newest frame shown, if known
        self._requests = []
        self._histories = {}

    # -- opening and closing -------------------------------------------------------------

    async def _open(self):
        self._changed = asyncio.Condition()
        address = self.address
        try:
            self._ws = await websockets.client.connect(
                address.websocket_url(),
                origin=address.origin,
                compression=None,  # the viewer agrees none: it deflates frames itself
                max_size=protocol.largest_message(),
                max_queue=4,
                open_timeout=self.timeout,
                close_timeout=min(self.timeout, 5.0),
                ssl=self._tls,
            )
        except ssl.SSLCertVerificationError as failure:
            raise untrusted(address, self.ca_file, failure) from None
        except websockets.exceptions.InvalidStatusCode as refused:
            if refused.status_code == 403:
                raise AccessRefused(await self._why_refused()) from None
            raise AddressError(
                f"{address.page_url('')} answered {refused.status_code}, not as a heatplate viewer does:"
                " give the address heatplate-view printed when it started"
            ) from None
        except (websockets.exceptions.InvalidHandshake, websockets.exceptions.InvalidMessage) as wrong:
            raise AddressError(
                f"{address.page_url('')} is not a heatplate viewer ({wrong}):"
                " give the address heatplate-view printed when it started"
            ) from None
        except (OSError, asyncio.TimeoutError) as failure:
            raise ConnectionFailed(
                f"nothing answers at {address.page_url('')} ({failure or 'no answer in time'}):"
                " is heatplate-view running there? Start it, or give the address it printed"
            ) from None
        try:
            await self._ws.send(protocol.frame_form(self.deflated))
            self._reader = asyncio.ensure_future(self._read())
            # The viewer tells a new page its role first, then what it replays, the state and the pace.
            await self._wait_for(lambda: self.role is not None and self._pace_known, "the viewer's greeting")
        except BaseException:
            await self.close()
            raise
        return self


    async def _why_refused(self):
        """The viewer's own words for a refusal, from its page asked with the same token."""
        address = self.address
        try:
            reader, writer = await asyncio.wait_for(
                asyncio.open_connection(address.host, address.port, ssl=self._tls), self.timeout
            )
            target = address.page_url().split(address.host_header(), 1)[1]
            writer.write(
                f"GET {target} HTTP/1.1\r\nHost: {address.host_header()}\r\nConnection: close\r\n\r\n".encode()
            )
            answer = await asyncio.wait_for(reader.read(64 * 1024), self.timeout)
            writer.close()
        except (OSError, asyncio.TimeoutError):
            answer = b""
        status_line, _, rest = answer.partition(b"\r\n")
        body = rest.partition(b"\r\n\r\n")[2].decode("utf-8", "replace").strip()
        if b" 403 " in status_line + b" " and body:
            return f"the viewer refused this script: {body}"
        if status_line.startswith(b"HTTP/"):
            # Its page lets this token in: what the WebSocket was refused for is its origin.
            return (
                "the viewer refused the WebSocket: it lets in only its own page's origin"
                f" ({address.origin} was given); connect with the address heatplate-view printed, as it printed it"
            )
        return "the viewer refused this script: open the address heatplate-view printed, with its ?token=..."

    async def close(self):
        """Closes this script's connection; the run goes on."""
        if self._ws is not None:
            await self._ws.close()
        if self._reader is not None:
            await asyncio.gather(self._reader, return_exceptions=True)

    async def __aenter__(self):
        return self

    async def __aexit__(self, *_):
        await self.close()

    # -- what the viewer says ------------------------------------------------------------

    async def _read(self):
        try:
            async for message in self._ws:
                async with self._changed:
                    if isinstance(message, bytes):
                        self._take_frame(message)
                    else:
                        self._take_text(message)
                    self._changed.notify_all()
        except websockets.exceptions.ConnectionClosed as closed:
            self._close_reason = str(closed)
        finally:
            async with self._changed:
                self._closed = True
                self._changed.notify_all()

    def _take_frame(self, message):
        self._frame_asked = False
        try:
            self._frame_slot = protocol.read_frame(message)
        except ValueError as error:
            # As the page does: said, and the next one asked for.
            self.notices.append(("error", f"A frame from the viewer could not be read: {error}"))
            self._frame_asked = True
            asyncio.ensure_future(self._send_quietly(protocol.ask_frame()))

    async def _send_quietly(self, text):
        try:
            await self._ws.send(text)
        except websockets.exceptions.ConnectionClosed:
            pass

    def _take_text(self, text):
        says = protocol.VIEWER_SAYS
        kind, word, rest = protocol.split_message(text)
        if kind == says["role"]:
            self.role = "watch" if word == says["watch"] else "steer"
        elif kind == says["recording"]:
            self.recording = Recording(int(word), rest)
            self._ws.max_size = protocol.largest_message(self.recording.frames)
        elif kind == says["state"]:
            self.state = word
            self.state_detail = rest.partition(" ")[2] if word == says["stalled"] else rest
        elif kind == says["notice"]:
            self.notices.append((word, rest))
            self._answer_requests(word == says["errorNotice"], rest)
        elif kind == says["pace"]:
            was_paused = self.paused
            self.speed = None if word == says["fullSpeed"] else int(word)
            self.paused = rest.partition(" ")[0] == says["paused"]
            self.frames_received = int(rest.partition(" ")[2] or 0)
            self._pace_known = True
            if self.paused and not was_paused:
                self._shown_floor = None  # the frames shown up to the pause may not all have come here
        elif kind == says["history"]:
            row, _, values = rest.partition(" ")
            self._histories[(int(word), int(row))] = base64.b64decode(values)

    def _answer_requests(self, error, text):
        waiting = [request for request in self._requests if not request.done]
        for request in waiting:
            if request.description and text.startswith(request.description + " "):
                after = text[len(request.description) + 1 :]
                if after.startswith("queued"):
                    request.queued = True
                    return
                if after.startswith("sent"):
                    request.done = True
                    return
                if after.startswith("not sent"):
                    request.done, request.error = True, SteeringError(f"the viewer did not send it: {text}")
                    return
        if not error:
            return
        # An error about a request that names none: the oldest that it can be about.
        for request in waiting:
            if text.startswith(_WATCH_ONLY_NOTICE):
                # Told by the viewer itself, should the role have changed under this script.
                request.done, request.error = True, WatchOnlyError(
                    f"the viewer refused it: {text}. Open the steering address heatplate-view printed to steer the run"
                )
                return
            if (
                (request.kind == "pace" and (text.startswith("A speed is") or text.startswith("The time control")))
                or (request.kind == "command" and (text.startswith("Spot not sent") or text.startswith(_NO_SERVER_NOTICE)))
                or (request.kind == "seek" and text.startswith("The recording has no frame"))
                or request.kind == "history"
            ):
                request.done, request.error = True, SteeringError(f"the viewer refused it: {text}")
                return

    # -- waiting -------------------------------------------------------------------------

    def _gone_error(self):
        if self.state == protocol.VIEWER_SAYS["ended"]:
            return RunEndedError(self._ended_text())
        reason = f" ({self._close_reason})" if self._close_reason else ""
        return ViewerGone(
            f"the viewer at {self.address.page_url('')} went away{reason}: start it again, then connect again"
        )

    def _ended_text(self):
        detail = f" ({self.state_detail})" if self.state_detail else ""
        return f"the run has ended{detail}: start the server and the viewer again for a new run"

    async def _wait_for(self, ready, what, timeout=None, frames=False):
        """Waits until ready() holds; raises what ends the wait otherwise. `frames`: waiting for a frame,
        which a run that has ended will never send."""
        limit = self.timeout if timeout is None else timeout
        loop = asyncio.get_running_loop()
        deadline = loop.time() + limit
        async with self._changed:
            while True:
                if ready():
                    return
                if self._closed:
                    raise self._gone_error()
                if frames and self.state == protocol.VIEWER_SAYS["ended"]:
                    raise RunEndedError(self._ended_text())
                left = deadline - loop.time()
                if left <= 0:
                    raise Timeout(
                        f"no {what} from the viewer within {limit:g} s: the run is {self._state_words()};"
                        " wait longer (timeout=...) or resume the run"
                    )
                try:
                    await asyncio.wait_for(self._changed.wait(), left)
                except asyncio.TimeoutError:
                    pass

    def _state_words(self):
        words = self.state
        if self.paused:
            words += ", paused"
        elif self.speed is not None:
            words += f", at {self.speed} a second"
        return words

    async def _send(self, text):
        if self._closed:
            raise self._gone_error()
        try:
            await self._ws.send(text)
        except websockets.exceptions.ConnectionClosed:
            raise self._gone_error() from None

    async def _request(self, kind, text, description="", timeout=None):
        request = _Request(kind, description)
        self._requests.append(request)
        try:
            await self._send(text)
            await self._wait_for(lambda: request.done, f"answer to {text!r}", timeout)
        finally:
            self._requests.remove(request)
        if request.error is not None:
            raise request.error

    def _must_steer(self, what):
        if self.role != "steer":
            raise WatchOnlyError(
                f"this run was opened with the watch-only address: it cannot {what}."
                " Open the steering address heatplate-view printed to steer the run"
            )

    def _must_be_recording(self, what):
        if self.recording is None:
            raise NotARecordingError(
                f"the run is live: only a replayed recording can {what}"
                " (start heatplate-view --replay FILE.npy for one)"
            )

    def _must_have_server(self, what):
        if self.recording is not None:
            raise SteeringError(f"this is a recording replayed: there is no server to {what}")

    # -- frames --------------------------------------------------------------------------

    async def frame(self, timeout=None):
        """The next frame: the newest shown at full speed, the next in order at a pace or paused."""
        if self._run_ended:
            raise RunEndedError(self._ended_text())
        if self._frame_slot is None and not self._frame_asked:
            self._frame_asked = True
            await self._send(protocol.ask_frame())
        try:
            await self._wait_for(lambda: self._frame_slot is not None, "frame", timeout, frames=True)
        except RunEndedError:
            # Told once, and then for good: a frame the viewer wrote after its "ended" is not one more.
            self._run_ended = True
            raise
        message, self._frame_slot = self._frame_slot, None
        return self._frame_of(message)

    def _frame_of(self, message):
        iteration = message.frame_number
        last = self._last_iteration
        skipped = 0 if last is None else max(0, iteration - last - 1)
        self._last_iteration = iteration
        if self._shown_floor is not None:
            self._shown_floor = max(self._shown_floor, iteration)
        return Frame(message.values, iteration, skipped, message.frames_read, message.server_rate, message.deflated)

    async def frames(self, count=None, timeout=None):
        """Frames one at a time as they are taken, `count` of them or until the run ends."""
        taken = 0
        while count is None or taken < count:
            try:
                frame = await self.frame(timeout)
            except RunEndedError:
                return
            taken += 1
            yield frame

    async def cap(self, per_second):
        """At most `per_second` frames a second to this script (1 to 1,000), or None: one for
        each redraw of a display (60 a second), as a tab is sent. Past 60 a second the frames
        between those every tab shares come plain, the script's own (at a set pace each in turn):
        about 250 kB each, right on loopback. The run is not touched."""
        limit = protocol.FRAME_CAP_LIMIT
        if per_second is not None and (
            isinstance(per_second, bool) or not isinstance(per_second, int) or not 1 <= per_second <= limit
        ):
            raise ValueError(f"a frame cap is a whole number of frames a second from 1 to {limit:,}, or None")
        await self._send(protocol.cap_frames(per_second))

    # -- the pace ------------------------------------------------------------------------

    async def _pace_request(self, text, ready):
        """Sends a change of pace; returns once the viewer's pace message shows it."""
        request = _Request("pace")
        self._requests.append(request)
        try:
            await self._send(text)
            await self._wait_for(lambda: ready() or request.done, f"pace message after {text!r}")
        finally:
            self._requests.remove(request)
        if request.error is not None:
            raise request.error

    async def pause(self):
        self._must_steer("pause the run")
        await self._pace_request(protocol.set_pace("pause"), lambda: self.paused)

    async def resume(self):
        self._must_steer("resume the run")
        await self._pace_request(protocol.set_pace("run"), lambda: not self.paused)

    async def pace(self, per_second):
        """Frames a second (1 to 1,000,000), or None for full speed."""
        self._must_steer("set the pace")
        if per_second is not None and (
            isinstance(per_second, bool) or not isinstance(per_second, int) or not 1 <= per_second <= PACE_MAX
        ):
            raise ValueError(f"a pace is a whole number of frames a second from 1 to {PACE_MAX:,}, or None")
        await self._pace_request(protocol.set_speed(per_second), lambda: self.speed == per_second)

    async def step(self, timeout=None):
        """One step of the run: returns the frame it shows, the one after the newest shown before."""
        self._must_steer("step the run")
        if self._shown_floor is None:
            # What came here before the pause need not be the newest shown (an ask may still be
            # answered with an older one, and a frame published as the pause came goes in order
            # before the step's): the newest shown is what a new tab is sent first.
            self._shown_floor = await self._newest_shown()
        floor = self._shown_floor
        await self._send(protocol.set_pace("step"))
        while True:
            frame = await self.frame(timeout)
            if frame.iteration > floor:
                return frame

    async def _newest_shown(self):
        """The iteration of the newest frame the viewer has shown: what a new tab is sent first (0: none)."""
        if self.frames_received == 0 and self._last_iteration is None:
            return 0
        probe = AsyncRun(self.url, self.timeout, True, ca_file=self.ca_file, _address=self.address)
        await probe._open()
        try:
            return (await probe.frame()).iteration
        except Timeout:
            if self._last_iteration is None:
                return 0  # paused before the first frame was shown
            raise
        finally:
            await probe.close()

    # -- steering ------------------------------------------------------------------------

    async def spot(self, column, row, temperature, timeout=None):
        """Paints an 11 x 11 spot; returns once the viewer has written it to the server."""
        self._must_steer("paint a spot")
        self._must_have_server("paint on")
        for name, value in (("column", column), ("row", row), ("temperature", temperature)):
            if isinstance(value, bool) or not isinstance(value, int):
                raise ValueError(f"a spot's {name} is a whole number, not {value!r}")
            if not protocol.SPOT_VALUE_MIN <= value <= protocol.SPOT_VALUE_MAX:
                raise ValueError(
                    f"a spot's {name} is from {protocol.SPOT_VALUE_MIN} to {protocol.SPOT_VALUE_MAX}, not {value}"
                )
        description = f"Spot at column {column}, row {row}, {temperature}°"
        await self._request("command", protocol.paint_spot(column, row, temperature), description, timeout)

    async def stop(self, timeout=None):
        """Ends the run ("end" to the server); returns once the viewer has sent it."""
        self._must_steer("stop the run")
        self._must_have_server("stop")
        await self._request("command", protocol.end_run(), "Stop", timeout)

    async def seek(self, position, timeout=None):
        """A recording's frame `position` (1 for its first), shown next: returns it."""
        self._must_be_recording("be moved in time")
        self._must_steer("move the recording in time")
        if isinstance(position, bool) or not isinstance(position, int) or not 1 <= position <= self.recording.frames:
            raise ValueError(f"the recording has frames 1 to {self.recording.frames}, not {position!r}")
        request = _Request("seek")
        self._requests.append(request)
        try:
            await self._send(protocol.seek(position))
            while True:
                frame = await self.frame(timeout)
                if request.error is not None:
                    raise request.error
                if frame.iteration == position:
                    if self.paused:
                        self._shown_floor = position
                    return frame
        finally:
            self._requests.remove(request)

    async def history(self, column, row, timeout=None):
        """A recording's cell (column, row): its value in each frame, as a read-only uint8 array."""
        import numpy as np

        self._must_be_recording("give a cell's history")
        side = protocol.PLATE_SIDE
        if not (0 <= column < side and 0 <= row < side):
            raise ValueError(f"a cell's column and row are each from 0 to {side - 1}")
        self._histories.pop((column, row), None)
        request = _Request("history")
        self._requests.append(request)
        try:
            await self._send(protocol.ask_history(column, row))
            await self._wait_for(
                lambda: (column, row) in self._histories or request.done, "history", timeout
            )
        finally:
            self._requests.remove(request)
        if request.error is not None:
            raise request.error
        values = np.frombuffer(self._histories.pop((column, row)), dtype=np.uint8)
        return values


async def _connect(url, timeout, deflated, ca_file):
    run = AsyncRun(url, timeout, deflated, ca_file=ca_file)
    return await run._open()


class _Connecting:
    """connect_async(...)'s answer: awaited, the run; `async with`, the run closed after."""

    def __init__(self, url, timeout, deflated, ca_file):
        self._args = (url, timeout, deflated, ca_file)
        self._run = None

    def __await__(self):
        return _connect(*self._args).__await__()

    async def __aenter__(self):
        self._run = await _connect(*self._args)
        return self._run

    async def __aexit__(self, *_):
        await self._run.close()


def connect_async(url, timeout=DEFAULT_TIMEOUT, deflated=True, *, ca_file=None):
    """A run through the viewer at `url` (the address it printed, its token in it): awaited, the
    run, to close() when done; or `async with connect_async(url) as run:`. Closing leaves the
    run going. `deflated`: frames come deflated where that is shorter, as the page asks.
    `ca_file`: for an https:// address, the certificate (PEM) of the authority that made the
    viewer's, where this system's trust store does not hold it."""
    return _Connecting(url, timeout, deflated, ca_file)
