"""A viewer served over TLS (https://): a script checks its certificate against the CA file it
is given, and refuses one that does not verify, saying how to pass the authority's."""

import subprocess

import pytest

import heatplate
from conftest import TEST_CERTIFICATES

TOKEN = "steer-token-of-the-tls-test"


@pytest.fixture
def certificates(scratch):
    """The tests' own certificates (viewer/tests/test_certificates.h), in the test's folder."""
    subprocess.run([TEST_CERTIFICATES, str(scratch)], check=True, capture_output=True)
    return scratch


@pytest.fixture
def served(programs, certificates):
    """A run whose viewer serves its page over TLS: the https:// address it printed."""
    _, viewer = programs.run(
        "--token", TOKEN,
        "--tls-cert", str(certificates / "certificate.pem"),
        "--tls-key", str(certificates / "key.pem"),
    )
    assert viewer.url.startswith("https://127.0.0.1:")
    return viewer.url


def test_the_viewers_certificate_is_verified_against_the_ca_file_given(api, served, certificates):
    run = api.connect(served, ca_file=str(certificates / "authority.pem"))
    assert run.role == "steer"
    assert run.frame().values.shape == (500, 500)


@pytest.mark.parametrize(
    "ca_file, against",
    [(None, "this system's trust store"), ("self-signed.pem", "the CA file")],
    ids=["system trust store", "another authority"],
)
def test_a_certificate_that_does_not_verify_is_refused_saying_how_to_pass_the_ca(
    api, served, certificates, ca_file, against
):
    given = {} if ca_file is None else {"ca_file": str(certificates / ca_file)}
    with pytest.raises(heatplate.UntrustedCertificate, match=against) as refused:
        api.connect(served, **given)
    assert "ca_file=" in str(refused.value)


def test_a_ca_file_that_cannot_be_read_or_an_http_address_is_a_clear_error(api, served, certificates):
    with pytest.raises(heatplate.AddressError, match="cannot read the CA file"):
        api.connect(served, ca_file=str(certificates / "missing.pem"))
    with pytest.raises(heatplate.AddressError, match="ca_file is for a viewer served over https://"):
        api.connect(served.replace("https://", "http://"), ca_file=str(certificates / "authority.pem"))
