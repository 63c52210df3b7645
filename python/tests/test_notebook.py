"""heatplate.notebook: the live view's address and HTML, and a frame drawn with matplotlib in the
viewer's own colours, held pixel for pixel to the viewer's --snapshot of the same frame."""

import pytest

matplotlib = pytest.importorskip("matplotlib", reason="python3-matplotlib (scripts/install-deps.sh --all)")
matplotlib.use("Agg")

import matplotlib.image  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

import heatplate  # noqa: E402
import heatplate.notebook as notebook  # noqa: E402
from conftest import VIEWER, VIEWER_LAUNCHER, Program, free_port  # noqa: E402

STEER_TOKEN = "steer-token-of-the-notebook-tests"


@pytest.mark.parametrize(
    "printed, view",
    [
        ("http://127.0.0.1:8080/", "http://127.0.0.1:8080/?watch"),
        (f"http://127.0.0.1:8080/?token={STEER_TOKEN}", f"http://127.0.0.1:8080/?watch&token={STEER_TOKEN}"),
        (f"http://localhost:9000/?plots=off&token={STEER_TOKEN}", f"http://localhost:9000/?watch&token={STEER_TOKEN}"),
        ("http://[::1]:8080/", "http://[::1]:8080/?watch"),
    ],
)
def test_the_live_view_is_the_printed_address_watch_only(printed, view):
    shown = notebook.show(printed)  # outside a notebook: the view, to show
    assert shown.src == view
    assert f'src="{view.replace("&", "&amp;")}"' in shown._repr_html_()


def test_the_live_view_refuses_what_is_not_a_viewers_address():
    with pytest.raises(heatplate.AddressError):
        notebook.show("ftp://127.0.0.1:8080/")


# Every frame value, in smooth runs and in noise, and a corner of one value; then the same
# squeezed into 30..200, which a fit range widens again.
def crafted_frames():
    rows, columns = np.mgrid[0:500, 0:500]
    values = ((rows * 7 + columns * 3) % 256).astype(np.uint8)
    values[250:, 250:] = np.random.default_rng(27).integers(0, 256, (250, 250), dtype=np.uint8)
    values[:40, :40] = 77
    squeezed = (30 + values.astype(np.uint16) * 170 // 255).astype(np.uint8)
    return np.stack([values, squeezed])


def replay_viewer(recording, *args):
    program = Program(VIEWER, VIEWER_LAUNCHER, ["--replay", recording, *args])
    return program


@pytest.fixture
def recording(scratch):
    path = scratch / "one.npy"
    np.save(path, crafted_frames())
    return path


@pytest.fixture
def served_replay(recording):
    viewer = replay_viewer(recording, "--http", "127.0.0.1:0", "--token", STEER_TOKEN)
    url = viewer.wait_for(r"Open (http://127\.0\.0\.1:\d+/\S*) in a browser").group(1)
    yield url
    viewer.kill()


def snapshot(recording, path, map_name, colour_range, index=0):
    arguments = ["--snapshot", path, "--after", index, "--map", map_name, "--range", colour_range]
    viewer = replay_viewer(recording, *arguments)
    assert viewer.exit_code() == 0, viewer.output()
    picture = matplotlib.image.imread(path)
    return np.rint(picture[:, :, :3] * 255).astype(np.uint8)


def drawn_pixels(frame, map_name, colour_range, viewer):
    """What draw() puts on a figure of 500 x 500 pixels, as its canvas renders it."""
    figure = Figure(figsize=(5, 5), dpi=100)
    FigureCanvasAgg(figure)
    axes = figure.add_axes([0, 0, 1, 1])
    notebook.draw(frame, map=map_name, range=colour_range, viewer=viewer, ax=axes, title="")
    figure.canvas.draw()
    return np.asarray(figure.canvas.buffer_rgba())[:, :, :3]


@pytest.mark.parametrize("index", [0, 1], ids=["every value", "squeezed"])
@pytest.mark.parametrize(
    "map_name, colour_range, snapshot_range",
    [
        ("inferno", "full", "full"),
        ("viridis", "fit", "fit"),
        ("coolwarm", (40, 100), "40,100"),
        ("grey", (0, 1), "0,1"),
        ("inferno", (254, 255), "254,255"),
    ],
)
def test_a_frame_drawn_is_the_viewers_snapshot_of_it(
    recording, served_replay, scratch, map_name, colour_range, snapshot_range, index
):
    frame = np.load(recording)[index]
    want = snapshot(recording, scratch / "snapshot.png", map_name, snapshot_range, index)
    assert want.shape == (500, 500, 3)
    have = notebook.colours(frame, map=map_name, range=colour_range, viewer=served_replay)
    assert np.array_equal(have, want), f"{np.count_nonzero((have != want).any(axis=2))} pixels differ"
    assert np.array_equal(drawn_pixels(frame, map_name, colour_range, served_replay), want)


def test_the_default_map_is_the_viewers(recording, served_replay, scratch):
    tables = notebook.colour_tables(served_replay)
    assert tables.default_map == "inferno"
    frame = np.load(recording)[0]
    assert np.array_equal(notebook.colours(frame, viewer=served_replay), snapshot(recording, scratch / "d.png", "inferno", "full"))


def test_the_colour_maps_are_asked_for_with_the_token(recording):
    viewer = replay_viewer(recording, "--http", "127.0.0.1:0", "--token", STEER_TOKEN)
    try:
        url = viewer.wait_for(r"Open (http://127\.0\.0\.1:(\d+)/)\S* in a browser")
        with pytest.raises(heatplate.AccessRefused, match="with its token"):
            notebook.colour_tables(url.group(1) + "?token=another-token-of-the-tests")
        with pytest.raises(ValueError, match="no colour map 'jet'"):
            notebook.colours(crafted_frames()[0], map="jet", viewer=url.group(1) + "?token=" + STEER_TOKEN)
    finally:
        viewer.kill()
    with pytest.raises(heatplate.ConnectionFailed, match="is heatplate-view running there"):
        notebook.colour_tables(f"http://127.0.0.1:{free_port()}/")
