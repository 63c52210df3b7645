"""How a script checks a viewer served over TLS (https://): against the system's trust store,
or the authority's certificate the user names (ca_file), as a browser that trusts it would.
Nothing here turns the check off."""

import ssl

from .errors import AddressError, UntrustedCertificate


def tls_context(address, ca_file):
    """The TLS settings for `address` (None for plain http://)."""
    if not address.secure:
        if ca_file is not None:
            raise AddressError(f"ca_file is for a viewer served over https://, not {address.page_url('')}")
        return None
    try:
        return ssl.create_default_context(cafile=ca_file)
    except (OSError, ssl.SSLError) as failure:
        raise AddressError(f"cannot read the CA file {ca_file!r}: {failure}") from None


def untrusted(address, ca_file, failure):
    """The error for a viewer's certificate that does not verify, saying how to trust it."""
    reason = getattr(failure, "verify_message", None) or str(failure)
    where = f"the CA file {ca_file!r}" if ca_file else "this system's trust store"
    return UntrustedCertificate(
        f"the certificate of {address.page_url('')} does not verify against {where} ({reason}):"
        " if the viewer's certificate was made by your own authority (the README's recipe), give that"
        " authority's certificate: heatplate.connect(url, ca_file='ca.pem')"
    )
