"""A script gets in as the page does, with the same tokens, and is refused as a page is."""

import asyncio
import threading

import pytest

import heatplate
from heatplate._address import parse_address
from conftest import free_port

STEER_TOKEN = "steer-token-0123456789"
WATCH_TOKEN = "watch-token-0123456789"


@pytest.fixture
def guarded(programs):
    """A run whose viewer asks for tokens: its address without one."""
    _, viewer = programs.run("--token", STEER_TOKEN, "--watch-token", WATCH_TOKEN)
    return viewer.url.split("?")[0]


def with_token(base, token):
    return f"{base}?token={token}"


def test_each_token_gives_its_role(api, guarded):
    assert api.connect(with_token(guarded, STEER_TOKEN)).role == "steer"
    watching = api.connect(with_token(guarded, WATCH_TOKEN))
    assert watching.role == "watch"
    assert watching.frame().values.shape == (500, 500)


@pytest.mark.parametrize(
    "token, refusal",
    [(None, "only to those who have its address"), ("wrong-token-0123456789", "not this viewer's")],
    ids=["no token", "wrong token"],
)
def test_a_missing_or_wrong_token_is_refused(api, guarded, token, refusal):
    with pytest.raises(heatplate.AccessRefused, match=refusal):
        api.connect(with_token(guarded, token) if token else guarded)


@pytest.mark.parametrize(
    "call",
    [
        lambda run: run.pause(),
        lambda run: run.resume(),
        lambda run: run.step(),
        lambda run: run.pace(10),
        lambda run: run.spot(250, 240, 200),
        lambda run: run.stop(),
    ],
    ids=["pause", "resume", "step", "pace", "spot", "stop"],
)
def test_a_watch_only_run_refuses_to_steer(api, guarded, call):
    run = api.connect(with_token(guarded, WATCH_TOKEN))
    with pytest.raises(heatplate.WatchOnlyError, match="steering address"):
        call(run)
    assert run.frame().iteration > 0  # and watches on


def test_another_origin_is_refused(programs):
    """What a page of another site gets: the script's own origin is the viewer's, nothing weaker."""
    _, viewer = programs.run()
    address = parse_address(viewer.url)
    address.origin = "http://127.0.0.1:9"
    with pytest.raises(heatplate.AccessRefused, match="origin"):
        asyncio.run(heatplate.AsyncRun(viewer.url, 30, _address=address)._open())


@pytest.mark.parametrize(
    "url, error",
    [
        ("ftp://127.0.0.1:8080/", heatplate.AddressError),
        ("127.0.0.1:8080", heatplate.AddressError),
        ("http://127.0.0.1:notaport/", heatplate.AddressError),
        (None, heatplate.ConnectionFailed),  # a free port: nothing listens there
    ],
    ids=["another scheme", "no scheme", "bad port", "nothing there"],
)
def test_a_bad_address_says_so(api, url, error):
    with pytest.raises(error, match="heatplate-view"):
        api.connect(url or f"http://127.0.0.1:{free_port()}/", timeout=30)


def test_read_server_with_nothing_there():
    with pytest.raises(heatplate.ConnectionFailed, match="start it"):
        heatplate.read_server(free_port(), connect_wait=0)


def test_read_server_waits_for_a_server_that_starts_late(programs):
    """Started after the script asks, the server is read all the same: a refusal is tried again."""
    port = free_port()
    started = threading.Timer(0.5, lambda: programs.server(port))
    started.start()
    try:
        with heatplate.read_server(port, timeout=120, connect_wait=60) as reader:
            assert reader.frame().iteration == 1
    finally:
        started.join()
