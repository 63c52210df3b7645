"""What goes wrong, one exception each, every message saying what to do about it."""


class HeatplateError(Exception):
    """The base of every error of this package."""


class AddressError(HeatplateError, ValueError):
    """The address is not one of a viewer's."""


class ConnectionFailed(HeatplateError, ConnectionError):
    """Nothing answers at the address (a viewer's, or a server's for read_server)."""


class UntrustedCertificate(HeatplateError, ConnectionError):
    """The viewer's certificate (https://) does not verify: pass its authority's as ca_file."""


class AccessRefused(HeatplateError, PermissionError):
    """The viewer refused the connection: no token, a wrong one, or another origin."""


class WatchOnlyError(HeatplateError, PermissionError):
    """A steering call on a run opened with the watch-only address."""


class SteeringError(HeatplateError):
    """The viewer refused a steering request, or could not send it to the server."""


class NotARecordingError(HeatplateError):
    """A call that only a replayed recording answers, made on a live run."""


class RunEndedError(HeatplateError):
    """The run has ended: its server has gone, and no frame will come."""


class ViewerGone(HeatplateError, ConnectionError):
    """The viewer went away while the script was connected."""


class Timeout(HeatplateError, TimeoutError):
    """A wait ran out of time."""
