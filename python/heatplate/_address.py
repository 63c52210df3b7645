"""The address the viewer prints, read into what a script's WebSocket needs.

The viewer lets in a WebSocket that shows its token (in the address, as the printed one has
it, or in the cookie heatplate-view-PORT) and that comes from the viewer's own page: its
Origin must be http:// and the Host it was asked for. A script is not a browser and has no
page, so it says so plainly: it names the viewer's own origin, as the page would, and shows
its token in the WebSocket's address. Nothing weaker is asked of the viewer.
"""

import ipaddress
import urllib.parse

from .errors import AddressError

_HINT = "give the address heatplate-view printed when it started, such as http://127.0.0.1:8080/?token=..."


class ViewerAddress:
    """host, port, token (or None), and the WebSocket's url and origin."""

    def __init__(self, host, port, token, secure=False):
        self.host = host
        self.port = port
        self.token = token
        self.secure = secure
        self.origin = ("https://" if secure else "http://") + self.host_header()

    def host_header(self):
        """Host as a client writes it for this address: the port left out where it is the scheme's own."""
        name = f"[{self.host}]" if _is_ipv6(self.host) else self.host
        default = 443 if self.secure else 80
        return name if self.port == default else f"{name}:{self.port}"

    def websocket_url(self):
        scheme = "wss" if self.secure else "ws"
        query = "?" + urllib.parse.urlencode({"token": self.token}) if self.token else ""
        return f"{scheme}://{self.host_header()}/ws{query}"

    def page_url(self, token=None):
        scheme = "https" if self.secure else "http"
        token = self.token if token is None else token
        query = "?" + urllib.parse.urlencode({"token": token}) if token else ""
        return f"{scheme}://{self.host_header()}/{query}"


def _is_ipv6(host):
    try:
        return ipaddress.ip_address(host).version == 6
    except ValueError:
        return False


def parse_address(url, token=None):
    """The viewer's printed address (http://HOST:PORT/?token=...) as a ViewerAddress."""
    if not isinstance(url, str):
        raise AddressError(f"a viewer's address is text, not {type(url).__name__}: {_HINT}")
    parts = urllib.parse.urlsplit(url.strip())
    if parts.scheme not in ("http", "https", "ws", "wss"):
        raise AddressError(f"{url!r} is not a viewer's address (http://...): {_HINT}")
    try:
        port = parts.port
    except ValueError:
        raise AddressError(f"{url!r} has no port a viewer could listen on: {_HINT}") from None
    if not parts.hostname:
        raise AddressError(f"{url!r} names no host: {_HINT}")
    secure = parts.scheme in ("https", "wss")
    if port is None:
        port = 443 if secure else 80
    in_address = urllib.parse.parse_qs(parts.query).get("token")
    if token is None and in_address:
        token = in_address[0]
    return ViewerAddress(parts.hostname, port, token or None, secure)
