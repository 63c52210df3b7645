"""The run in a notebook: the viewer's own live page in a cell's output, and frames drawn with
matplotlib as the page draws them.

    import heatplate.notebook
    heatplate.notebook.show("http://127.0.0.1:8080/?token=...")   # the page, watch-only, in the output
    heatplate.notebook.draw(frame, map="viridis", range="fit")     # one frame, in the page's colours

The live view is the viewer's page in an iframe: its frames go from the viewer to the browser,
never through the kernel, which stays idle while it plays. The viewer lets no other site frame
its page unless it is started with the notebook's origin, the address the notebook is open at
without its path: `heatplate-view --frame-ancestor http://localhost:8888`. Where the viewer asks
for a token, the browser keeps it in a cookie that it sends only to a page framed by the same
site: open the notebook and the viewer by the same host name (both localhost, or both
127.0.0.1; the ports may differ).

The colour maps and the rule that gives a frame value its colour in a range are the viewer's
own: read from the module it serves its page (/colour-map.js), never copied here.
"""

import base64
import html
import json
import re
import urllib.error
import urllib.parse
import urllib.request

import numpy

from ._address import parse_address
from .errors import AccessRefused, ConnectionFailed, HeatplateError

DEFAULT_HEIGHT = 720


def view_address(url):
    """The address of the viewer's page at `url` (the one it printed, token and all) that only
    watches: the page offers no steering and the viewer takes none from it."""
    address = parse_address(url)
    token = "&" + urllib.parse.urlencode({"token": address.token}) if address.token else ""
    return address.page_url(token="") + "?watch" + token


class LiveView:
    """The viewer's page, watch-only, as a notebook shows it (its HTML is an iframe)."""

    def __init__(self, url, width="100%", height=DEFAULT_HEIGHT):
        self.url = url
        self.src = view_address(url)
        self.width = width
        self.height = height

    def _repr_html_(self):
        size = f'width="{html.escape(str(self.width))}" height="{html.escape(str(self.height))}"'
        return f'<iframe src="{html.escape(self.src)}" {size} style="border: 0" title="heatplate"></iframe>'

    def __repr__(self):
        return f"LiveView({self.src!r})"


def show(url, width="100%", height=DEFAULT_HEIGHT):
    """Puts the viewer's page for `url` (the address it printed, or a Run), watch-only, in the
    cell's output. The viewer must let the notebook frame it (--frame-ancestor ORIGIN)."""
    view = LiveView(getattr(url, "url", url), width, height)
    _remember(view.url)
    try:
        from IPython import get_ipython
        from IPython.display import display
    except ImportError:
        get_ipython = None
    if get_ipython is None or get_ipython() is None:
        return view  # not in a notebook: the view, for whoever shows HTML
    display(view)
    return None


# The colour tables -----------------------------------------------------------------------------


class ColourTables:
    """The viewer's colour maps (name -> (256, 3) uint8 RGB, in its order: the first is the
    default) and its range rule (width -> the colour index of low, low + 1, ..., high)."""

    def __init__(self, maps, steps):
        self.maps = maps
        self.steps = steps

    @property
    def default_map(self):
        return next(iter(self.maps))

    def indices(self, values, low, high):
        """The colour index of each value of `values` in the range low..high, as the viewer gives it."""
        lookup = numpy.empty(256, numpy.uint8)
        lookup[:low] = 0
        lookup[high + 1 :] = 255
        lookup[low : high + 1] = self.steps[high - low]
        return lookup[values]


_MAP = re.compile(r'name: ("(?:[^"\\]|\\.)*"), description: ("(?:[^"\\]|\\.)*"), colours: bytes\("([A-Za-z0-9+/=]*)"\)')
_STEPS = re.compile(r'const STEPS = bytes\("([A-Za-z0-9+/=]*)"\)')


def parse_colour_module(text):
    """The tables of the viewer's /colour-map.js."""
    maps = {}
    for name, _description, colours in _MAP.findall(text):
        table = numpy.frombuffer(base64.b64decode(colours), numpy.uint8)
        if table.size != 256 * 3:
            raise HeatplateError(f"the viewer's colour map {json.loads(name)} has {table.size // 3} colours, not 256")
        maps[json.loads(name)] = table.reshape(256, 3)
    found = _STEPS.search(text)
    if not maps or not found:
        raise HeatplateError("the viewer's /colour-map.js holds no colour maps or range rule: is it a heatplate-view?")
    flat = numpy.frombuffer(base64.b64decode(found.group(1)), numpy.uint8)
    if flat.size != 256 * 257 // 2:
        raise HeatplateError("the viewer's colour range rule is not one a heatplate-view serves")
    steps = [flat[width * (width + 1) // 2 : (width + 1) * (width + 2) // 2] for width in range(256)]
    return ColourTables(maps, steps)


_tables = {}  # by the viewer's host and port
_last_viewer = None


def _remember(url):
    global _last_viewer
    _last_viewer = url


def colour_tables(viewer, timeout=10.0):
    """The colour tables of the viewer at `viewer` (its address, or a Run), read once."""
    address = parse_address(getattr(viewer, "url", viewer))
    key = (address.host, address.port)
    if key not in _tables:
        scheme = "https" if address.secure else "http"
        query = "?" + urllib.parse.urlencode({"token": address.token}) if address.token else ""
        # As a browser comes in: the token in the address is answered with its cookie and the way
        # on to the same address without it, which the cookie then opens.
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor())
        try:
            with opener.open(f"{scheme}://{address.host_header()}/colour-map.js{query}", timeout=timeout) as answer:
                text = answer.read().decode("utf-8")
        except urllib.error.HTTPError as error:
            if error.code == 403:
                raise AccessRefused(
                    f"the viewer at {address.host_header()} refused its colour maps: open the address the viewer"
                    " printed, with its token"
                ) from None
            raise ConnectionFailed(f"the viewer at {address.host_header()} answered {error.code} for its colour maps") from None
        except (OSError, urllib.error.URLError) as error:
            raise ConnectionFailed(
                f"no viewer answers at {address.host_header()} ({error}): is heatplate-view running there?"
            ) from None
        _tables[key] = parse_colour_module(text)
        _remember(getattr(viewer, "url", viewer))
    return _tables[key]


def _range_of(values, range):
    if range == "full":
        return 0, 255
    if range == "fit":
        return int(values.min()), int(values.max())
    try:
        low, high = (int(bound) for bound in range)
    except (TypeError, ValueError):
        raise ValueError(f'a colour range is "full", "fit" or (low, high), got {range!r}') from None
    if not 0 <= low < high <= 255:
        raise ValueError(f"a colour range (low, high) has 0 <= low < high <= 255, got {range!r}")
    return low, high


def colours(frame, map=None, range="full", viewer=None):
    """The frame (a Frame or a (500, 500) uint8 array) as the page shows it: (500, 500, 3) uint8
    RGB in the map named (the viewer's default if None) over the range ("full", "fit" or
    (low, high)), from the tables of `viewer` (the last viewer shown or read if None)."""
    values = numpy.asarray(getattr(frame, "values", frame))
    if values.dtype != numpy.uint8 or values.ndim != 2:
        raise ValueError(f"a frame is a 2-D uint8 array, got {values.dtype} of shape {values.shape}")
    if viewer is None and _last_viewer is None:
        raise HeatplateError("no viewer to take the colour maps from: pass viewer=ADDRESS (or show the run first)")
    tables = colour_tables(viewer if viewer is not None else _last_viewer)
    name = tables.default_map if map is None else map
    if name not in tables.maps:
        raise ValueError(f"the viewer has no colour map {name!r}: it has {', '.join(tables.maps)}")
    low, high = _range_of(values, range)
    return tables.maps[name][tables.indices(values, low, high)]


def draw(frame, map=None, range="full", viewer=None, ax=None, title=None):
    """Draws the frame with matplotlib as the page draws it (see colours()), one pixel a cell
    at the figure's own size, row 0 at the top; returns the AxesImage."""
    import matplotlib.pyplot as pyplot

    rgb = colours(frame, map, range, viewer)
    if ax is None:
        _, ax = pyplot.subplots(figsize=(5, 5))
    image = ax.imshow(rgb, interpolation="nearest", origin="upper")
    ax.set_axis_off()
    iteration = getattr(frame, "iteration", None)
    if title is None and iteration is not None:
        title = f"iteration {iteration:,}"
    if title:
        ax.set_title(title)
    return image
