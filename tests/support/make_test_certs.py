#!/usr/bin/env python3
"""Makes the TLS material of the local test endpoint with the openssl command.

Into a folder it writes:
  ca.pem, ca.key                the test certificate authority
  server.pem, server.key        a server certificate for 127.0.0.1 and
                                localhost, issued by the test authority
  untrusted.pem, untrusted.key  a self-signed server certificate for the same
                                names, trusted by nobody

Usage: make_test_certs.py FOLDER
"""

import os
import subprocess
import sys
import tempfile

NAMES = "subjectAltName=IP:127.0.0.1,DNS:localhost"
KEY_ARGS = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
DAYS = "2"


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _self_signed(folder, name, subject, *extensions):
    extension_args = [arg for extension in extensions for arg in ("-addext", extension)]
    _openssl("req", "-x509", *KEY_ARGS, "-days", DAYS, "-subj", subject,
             "-keyout", os.path.join(folder, name + ".key"),
             "-out", os.path.join(folder, name + ".pem"), *extension_args)


def _issued_by_ca(folder, name, subject):
    key = os.path.join(folder, name + ".key")
    request = os.path.join(folder, name + ".csr")
    _openssl("req", "-new", *KEY_ARGS, "-subj", subject, "-keyout", key, "-out", request)
    with tempfile.NamedTemporaryFile("w", dir=folder, suffix=".ext", delete=False) as extensions:
        extensions.write(NAMES + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    try:
        _openssl("x509", "-req", "-in", request, "-days", DAYS, "-set_serial", "2",
                 "-CA", os.path.join(folder, "ca.pem"), "-CAkey", os.path.join(folder, "ca.key"),
                 "-extfile", extensions.name, "-out", os.path.join(folder, name + ".pem"))
    finally:
        os.unlink(extensions.name)
        os.unlink(request)


def make_certs(folder):
    """Writes the certificates and keys into folder, which must exist."""
    _self_signed(folder, "ca", "/CN=Corvane Test CA",
                 "basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign")
    _issued_by_ca(folder, "server", "/CN=127.0.0.1")
    _self_signed(folder, "untrusted", "/CN=127.0.0.1", NAMES, "basicConstraints=CA:FALSE",
                 "extendedKeyUsage=serverAuth")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    os.makedirs(sys.argv[1], exist_ok=True)
    make_certs(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
