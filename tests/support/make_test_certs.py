#!/usr/bin/env python3
"""Makes the TLS material of the local test endpoint with the openssl command.

Into FOLDER it writes:
  ca.pem, ca.key                the test certificate authority
  server.pem, server.key        a server certificate for 127.0.0.1 and
                                localhost, issued by the test authority
  untrusted.pem, untrusted.key  a self-signed server certificate for the same
                                names, trusted by nobody

With --code-signing it writes code-signing material instead (see
make_code_signing_certs): a platform root, an intermediate, leaves and CRLs
whose distribution points and issuer addresses lie under BASE_URL, where the
caller serves the folder's *.crl and *.cer files. With --crl it adds one more
CRL to that material (see make_crl), with --certificate one more certificate
(see make_certificate).

FOLDER is made when missing.
"""

import argparse
import base64
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

NAMES = "subjectAltName=IP:127.0.0.1,DNS:localhost"
KEY_ARGS = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
# Long enough for material made once per build to outlive the build folder.
DAYS = "3650"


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


def _write(path, text):
    with open(path, "w") as file:
        file.write(text)


# Private OIDs (under the enterprise number kept for examples) of the
# extensions that carry given bytes: one of the CRL, one of a revoked entry.
CARRIED_OID = "1.3.6.1.4.1.32473.1"
ENTRY_CARRIED_OID = "1.3.6.1.4.1.32473.2"
# A private OID of an extension of the CRL whose value is given bytes as they
# are.
VALUE_OID = "1.3.6.1.4.1.32473.4"


def _der(tag, contents):
    """The DER element of the tag (one octet) and contents."""
    size = len(contents)
    if size < 0x80:
        length = bytes([size])
    else:
        octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + contents


def _element(der, at):
    """(start of contents, end) of the DER element at `at`."""
    length, contents = der[at + 1], at + 2
    if length & 0x80:
        octets = length & 0x7F
        length, contents = int.from_bytes(der[contents:contents + octets], "big"), contents + octets
    return contents, contents + length


def _elements(der, start, end):
    """The DER elements from start to end, each as (start, start of contents, end)."""
    elements = []
    while start < end:
        contents, element_end = _element(der, start)
        elements.append((start, contents, element_end))
        start = element_end
    return elements


def _oid(dotted):
    """The DER OBJECT IDENTIFIER of a dotted OID."""
    arcs = [int(arc) for arc in dotted.split(".")]
    contents = bytes([40 * arcs[0] + arcs[1]])
    for arc in arcs[2:]:
        octets = [arc & 0x7F]
        while arc > 0x7F:
            arc >>= 7
            octets.insert(0, 0x80 | arc & 0x7F)
        contents += bytes(octets)
    return _der(0x06, contents)


def _ca_database(folder, name, delta=False, number_octets=1, carried=None, value=None):
    """An `openssl ca` database for issuing CRLs of the authority `name`; with
    delta, its CRLs carry the critical Delta CRL Indicator (base CRL 1); with
    carried (bytes), a non-critical extension CARRIED_OID whose value is an
    OCTET STRING of them; with value (bytes), a non-critical extension
    VALUE_OID whose value is those bytes. Its CRLs' number is number_octets
    long (each octet more, one byte more)."""
    database = os.path.join(folder, name + ".db")
    os.makedirs(database, exist_ok=True)
    _write(os.path.join(database, "index.txt"), "")
    _write(os.path.join(database, "crlnumber"), ("02" if delta else "01") + "00" * (number_octets - 1) + "\n")
    extensions = (["2.5.29.27 = critical,DER:02:01:01"] if delta else []) + (
        ["%s = DER:%s" % (CARRIED_OID, _der(0x04, carried).hex())] if carried is not None else []) + (
        ["%s = DER:%s" % (VALUE_OID, value.hex())] if value is not None else [])
    config = os.path.join(database, "ca.cnf")
    _write(config, "[ca]\ndefault_ca = ca_default\n[ca_default]\n"
           "database = %s\ncrlnumber = %s\ndefault_md = sha256\ndefault_crl_days = 2\n"
           % (os.path.join(database, "index.txt"), os.path.join(database, "crlnumber"))
           + ("crl_extensions = crl_extensions\n[crl_extensions]\n" + "\n".join(extensions) + "\n"
              if extensions else ""))
    return config


def _code_signing_cert(folder, name, subject, issuer, extensions, serial):
    """name.pem and name.key, issued by issuer (None: self-signed), with the
    extension lines given; issuer.cer (DER) is written for issuers."""
    key = os.path.join(folder, name + ".key")
    request = os.path.join(folder, name + ".csr")
    extension_file = os.path.join(folder, name + ".ext")
    _openssl("req", "-new", *KEY_ARGS, "-subj", subject, "-keyout", key, "-out", request)
    _write(extension_file, "\n".join(extensions) + "\n")
    signer = (["-CA", os.path.join(folder, issuer + ".pem"), "-CAkey", os.path.join(folder, issuer + ".key")]
              if issuer else ["-signkey", key])
    try:
        _openssl("x509", "-req", "-in", request, "-days", DAYS, "-set_serial", str(serial), *signer,
                 "-extfile", extension_file, "-out", os.path.join(folder, name + ".pem"))
    finally:
        os.unlink(extension_file)
        os.unlink(request)


def _crl(folder, authority, config, name, *times):
    """name.crl (DER) of authority, revoking what the database records; times
    are further arguments of `openssl ca -gencrl` (its update times)."""
    pem = os.path.join(folder, name + ".crl.pem")
    _openssl("ca", "-gencrl", "-config", config, "-keyfile", os.path.join(folder, authority + ".key"),
             "-cert", os.path.join(folder, authority + ".pem"), "-out", pem, *times)
    with open(pem) as text:
        body = text.read().split("-----BEGIN X509 CRL-----")[1].split("-----END X509 CRL-----")[0]
    with open(os.path.join(folder, name + ".crl"), "wb") as der:
        der.write(base64.b64decode(body))
    os.unlink(pem)


def make_code_signing_certs(folder, base_url, maker_name, customer_host):
    """Writes into folder (which must exist), each as NAME.pem and NAME.key:
      root             the platform root (also root.cer, DER)
      intermediate     a CA issued by root (also intermediate.cer, DER)
      maker            leaf "CN=maker_name", codeSigning, issued by intermediate
      maker-revoked    the same name, revoked by intermediate.crl
      other            leaf "CN=Other Maker", codeSigning, issued by intermediate
      foreign-root     a root that is no platform anchor
      foreign-maker    leaf "CN=maker_name", codeSigning, issued by foreign-root
      customer         leaf "CN=customer_host", serverAuth, SAN DNS and URI
                       entries, issued by intermediate
      customer-san     leaf "CN=Customer Ltd", serverAuth, SAN
                       "DNS:www.example.com, DNS:app.customer_host"
      two-cn           leaf with the two CNs "a.customer_host" and "b.customer_host"
    and the CRLs root.crl, intermediate.crl and foreign-root.crl (DER); each
    certificate also as NAME.der.
    Every certificate names BASE_URL/<issuer>.crl as its distribution point
    and every leaf BASE_URL/<issuer>.cer as its issuer address."""
    authority = ["basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"]

    def issued_by(issuer):
        return ["crlDistributionPoints=URI:%s/%s.crl" % (base_url, issuer),
                "authorityInfoAccess=caIssuers;URI:%s/%s.cer" % (base_url, issuer)]

    def leaf(usage):
        return ["basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                "extendedKeyUsage=" + usage]

    _code_signing_cert(folder, "root", "/CN=Corvane Test Platform Root", None, authority, 1)
    _code_signing_cert(folder, "foreign-root", "/CN=Foreign Test Root", None, authority, 2)
    _code_signing_cert(folder, "intermediate", "/CN=Corvane Test Code Signing CA", "root",
                       authority + issued_by("root"), 3)
    leaves = [
        ("maker", "/CN=" + maker_name, "intermediate", leaf("codeSigning"), 10),
        ("maker-revoked", "/CN=" + maker_name, "intermediate", leaf("codeSigning"), 11),
        ("other", "/CN=Other Maker", "intermediate", leaf("codeSigning"), 12),
        ("foreign-maker", "/CN=" + maker_name, "foreign-root", leaf("codeSigning"), 13),
        ("customer", "/CN=" + customer_host, "intermediate",
         leaf("serverAuth") + ["subjectAltName=DNS:%s,URI:https://%s/,email:admin@example.com"
                               % (customer_host, customer_host)], 14),
        ("customer-san", "/CN=Customer Ltd", "intermediate",
         leaf("serverAuth") + ["subjectAltName=DNS:www.example.com,DNS:app.%s" % customer_host], 15),
        ("two-cn", "/CN=a.%s/CN=b.%s" % (customer_host, customer_host), "intermediate",
         leaf("serverAuth"), 16),
    ]
    for name, subject, issuer, extensions, serial in leaves:
        _code_signing_cert(folder, name, subject, issuer, extensions + issued_by(issuer), serial)

    for name in ["root", "foreign-root", "intermediate"] + [entry[0] for entry in leaves]:
        _openssl("x509", "-in", os.path.join(folder, name + ".pem"), "-outform", "DER",
                 "-out", os.path.join(folder, name + ".der"))
    for name in ("root", "intermediate", "foreign-root"):
        shutil.copyfile(os.path.join(folder, name + ".der"), os.path.join(folder, name + ".cer"))
        config = _ca_database(folder, name)
        if name == "intermediate":
            _openssl("ca", "-config", config, "-keyfile", os.path.join(folder, "intermediate.key"),
                     "-cert", os.path.join(folder, "intermediate.pem"),
                     "-revoke", os.path.join(folder, "maker-revoked.pem"))
        _crl(folder, name, config, name)


def make_crl(folder, issuer, name, age_hours, revoked, delta=False, padding=0, length=None, carried=None,
             entry_carried=None, entry_extensions=0, value=None, issuer_tag=None):
    """name.crl (DER) of the authority issuer of code-signing material in
    folder, issued age_hours ago (its lastUpdate) and due a day from now,
    revoking the certificates revoked (NAME.pem files of the folder) and, to
    make it large, padding made-up serial numbers; with delta, a delta CRL.
    With carried (bytes), the CRL holds them in a non-critical extension
    CARRIED_OID, and with entry_carried, each entry of revoked holds those in
    a non-critical extension ENTRY_CARRIED_OID; each value is an OCTET STRING
    of the bytes. With entry_extensions, every entry (the padding's too) holds
    that many more extensions of 9 bytes each (SMALL_EXTENSION). With value,
    the CRL holds a non-critical extension VALUE_OID whose value is those
    bytes as they are. With issuer_tag, its issuer's Name is written with that
    tag octet and the CRL signed again. With length, the CRL is exactly that
    many bytes long: padding is chosen for it (see _crl_of_length)."""
    contents = {"carried": carried, "entry_carried": entry_carried, "entry_extensions": entry_extensions,
                "value": value, "issuer_tag": issuer_tag}
    if length is not None:
        return _crl_of_length(folder, issuer, name, age_hours, revoked, delta, length, contents)
    return _make_crl(folder, issuer, name, age_hours, revoked, delta, padding, contents)


# A made-up revoked serial number of the padding: 7F and three octets, each
# entry 23 bytes (its SEQUENCE, the INTEGER and the revocation date).
PADDING_ENTRY_BYTES = 23
# Revoked entries whose serial number is 7F and up to two octets more fill
# the sizes the CRL number's octets cannot: an entry of one octet is 20 bytes.
SHORT_ENTRY_BYTES = 20


def _crl_of_length(folder, issuer, name, age_hours, revoked, delta, length, contents):
    """Makes name.crl exactly length bytes long. The bytes beyond the smallest
    CRL come from padding entries (23 bytes each), then from the CRL number's
    octets (one byte each, up to 19) or one short entry (20 to 22 bytes). The
    signature's length varies by a byte or two from one signing to the next,
    and so do the lengths' own octets, so each attempt corrects the next."""
    smallest = _make_crl(folder, issuer, name, age_hours, revoked, delta, 0, contents)
    if length < smallest:
        raise SystemExit("a CRL of %d bytes cannot be made: the smallest is about %d" % (length, smallest))
    wanted = length - smallest
    for _ in range(200):
        padding, rest = divmod(max(wanted, 0), PADDING_ENTRY_BYTES)
        short = rest - SHORT_ENTRY_BYTES + 1 if rest >= SHORT_ENTRY_BYTES else 0
        made = _make_crl(folder, issuer, name, age_hours, revoked, delta, padding, contents,
                         number_octets=1 + (0 if short else rest), short_entry_octets=short)
        if made == length:
            return made
        # Aim the next attempt by what this one missed apart from the
        # signature's own variation (measured against its most common
        # length), so that a signature of that length hits it.
        wanted += length - (made + _SIGNATURE_BYTES - _signature_bytes(os.path.join(folder, name + ".crl")))
    raise SystemExit("no CRL of exactly %d bytes was made in 200 attempts" % length)


# The most common length of an ECDSA signature of a P-256 key, as its BIT
# STRING holds it (one of its two numbers 33 octets long, the other 32).
_SIGNATURE_BYTES = 71


def _signature_bytes(path):
    """The length of the signature value of the DER CRL or certificate at path
    (both are a SEQUENCE of what is signed, the algorithm and the signature)."""
    with open(path, "rb") as signed:
        der = signed.read()
    outer, _ = _element(der, 0)
    _, list_end = _element(der, outer)
    _, algorithm_end = _element(der, list_end)
    contents, end = _element(der, algorithm_end)
    return end - contents - 1


def _make_crl(folder, issuer, name, age_hours, revoked, delta, padding, contents, number_octets=1,
              short_entry_octets=0):
    """Makes name.crl and answers its length in bytes (see make_crl; contents:
    its carried, entry_carried, entry_extensions, value and issuer_tag)."""
    config = _ca_database(folder, name, delta, number_octets, contents["carried"], contents["value"])
    for leaf in revoked:
        _openssl("ca", "-config", config, "-keyfile", os.path.join(folder, issuer + ".key"),
                 "-cert", os.path.join(folder, issuer + ".pem"), "-revoke", os.path.join(folder, leaf + ".pem"))
    now = datetime.datetime.now(datetime.timezone.utc)

    def stamp(time):
        return time.strftime("%Y%m%d%H%M%SZ")

    # Entries of the database's index: revoked, expiring in 2049.
    with open(os.path.join(folder, name + ".db", "index.txt"), "a") as index:
        def entry(serial, subject):
            index.write("R\t491231000000Z\t%s\t%s\tunknown\t/CN=%s\n"
                        % (now.strftime("%y%m%d%H%M%SZ"), serial, subject))
        for serial in range(padding):
            entry("7F%06X" % serial, "padding %d" % serial)
        if short_entry_octets:
            entry("7E" + "00" * (short_entry_octets - 1), "short")

    _crl(folder, issuer, config, name, "-crl_lastupdate", stamp(now - datetime.timedelta(hours=age_hours)),
         "-crl_nextupdate", stamp(now + datetime.timedelta(days=1)))
    if contents["entry_carried"] is not None or contents["entry_extensions"]:
        serials = {_serial(folder, leaf) for leaf in revoked}
        carried = (b"" if contents["entry_carried"] is None
                   else _der(0x30, _oid(ENTRY_CARRIED_OID) + _der(0x04, _der(0x04, contents["entry_carried"]))))
        small = SMALL_EXTENSION * contents["entry_extensions"]
        _add_entry_extensions(folder, issuer, name, lambda serial: (carried if serial in serials else b"") + small)
    if contents["issuer_tag"] is not None:
        _set_issuer_tag(folder, issuer, name, contents["issuer_tag"])
    return os.path.getsize(os.path.join(folder, name + ".crl"))


# A private OID (see CARRIED_OID) of the extension that pads a certificate to
# a given length.
PADDING_OID = "1.3.6.1.4.1.32473.3"


def make_certificate(folder, name, subject, length=None):
    """name.der: a certificate of subject ("/CN=..."), valid a day, self-signed
    with the key of the intermediate of the code-signing material in folder.
    With length, it is exactly that many bytes long: a non-critical extension
    PADDING_OID holds an OCTET STRING of as many zero bytes as that takes. As
    with a CRL of a given length (see _crl_of_length), each attempt corrects
    the next for the signature's varying length."""
    if length is None:
        return _certificate(folder, name, subject, None)
    smallest = _certificate(folder, name, subject, 0)
    if length < smallest:
        raise SystemExit("a certificate of %d bytes cannot be made: the smallest is about %d" % (length, smallest))
    padding = length - smallest
    for _ in range(200):
        made = _certificate(folder, name, subject, padding)
        if made == length:
            return made
        usual = made + _SIGNATURE_BYTES - _signature_bytes(os.path.join(folder, name + ".der"))
        padding = max(padding + length - usual, 0)
    raise SystemExit("no certificate of exactly %d bytes was made in 200 attempts" % length)


def _certificate(folder, name, subject, padding):
    """Makes name.der (see make_certificate), with padding zero bytes in its
    PADDING_OID extension (none: no such extension), and answers its length."""
    path = os.path.join(folder, name + ".der")
    extension = ([] if padding is None
                 else ["-addext", "%s = DER:%s" % (PADDING_OID, _der(0x04, bytes(padding)).hex())])
    _openssl("req", "-x509", "-new", "-key", os.path.join(folder, "intermediate.key"), "-subj", subject,
             "-days", "1", *extension, "-outform", "DER", "-out", path)
    return os.path.getsize(path)


def _serial(folder, leaf):
    """The serial number of the certificate leaf.pem of the folder."""
    printed = subprocess.run(["openssl", "x509", "-noout", "-serial", "-in", os.path.join(folder, leaf + ".pem")],
                             check=True, capture_output=True, text=True).stdout
    return int(printed.strip().split("=")[1], 16)


# An extension of a revoked entry of 9 bytes: the OID 1.2.3.4 and an empty
# OCTET STRING, not critical.
SMALL_EXTENSION = _der(0x30, _oid("1.2.3.4") + _der(0x04, b""))


def _add_entry_extensions(folder, issuer, name, extensions_of):
    """Adds to each entry of name.crl the extensions (DER) extensions_of
    answers for its serial number, and signs the CRL again with issuer's key
    (`openssl ca` writes no such extension of an entry)."""
    path = os.path.join(folder, name + ".crl")
    with open(path, "rb") as crl:
        der = crl.read()
    outer, _ = _element(der, 0)
    tbs, algorithm, _ = _elements(der, outer, len(der))
    # The list's fields: version, signature, issuer, thisUpdate, nextUpdate,
    # the revoked entries (the first SEQUENCE after a time) and extensions.
    fields = []
    after_time = False
    for start, contents, end in _elements(der, tbs[1], tbs[2]):
        field = der[start:end]
        if der[start] == 0x30 and after_time:
            entries = []
            for entry_start, entry_contents, entry_end in _elements(der, contents, end):
                parts = _elements(der, entry_contents, entry_end)
                serial = int.from_bytes(der[parts[0][1]:parts[0][2]], "big", signed=True)
                entry = der[entry_start:entry_end]
                added = extensions_of(serial)
                if added:
                    extensions = der[parts[2][1]:parts[2][2]] if len(parts) > 2 else b""
                    entry = _der(0x30, der[parts[0][0]:parts[1][2]] + _der(0x30, extensions + added))
                entries.append(entry)
            field = _der(0x30, b"".join(entries))
        after_time = der[start] in (0x17, 0x18)
        fields.append(field)
    _sign_again(folder, issuer, path, _der(0x30, b"".join(fields)), der[algorithm[0]:algorithm[2]])


def _set_issuer_tag(folder, issuer, name, tag):
    """Writes the issuer's Name of name.crl with the tag octet tag (its
    length and contents as they are), and signs the CRL again with issuer's
    key."""
    path = os.path.join(folder, name + ".crl")
    with open(path, "rb") as crl:
        der = crl.read()
    outer, _ = _element(der, 0)
    tbs, algorithm, _ = _elements(der, outer, len(der))
    fields = _elements(der, tbs[1], tbs[2])
    # An optional version, the signature algorithm, then the issuer.
    name_field = fields[2] if der[fields[0][0]] == 0x02 else fields[1]
    to_be_signed = der[tbs[1]:name_field[0]] + bytes([tag]) + der[name_field[0] + 1:tbs[2]]
    _sign_again(folder, issuer, path, _der(0x30, to_be_signed), der[algorithm[0]:algorithm[2]])


def _sign_again(folder, issuer, path, to_be_signed, algorithm):
    """Writes path: the CRL of to_be_signed (DER) and the algorithm (DER),
    signed with issuer's key."""
    with tempfile.TemporaryDirectory(dir=folder) as work:
        tbs_path, signature_path = os.path.join(work, "tbs"), os.path.join(work, "signature")
        with open(tbs_path, "wb") as out:
            out.write(to_be_signed)
        _openssl("dgst", "-sha256", "-sign", os.path.join(folder, issuer + ".key"), "-out", signature_path, tbs_path)
        with open(signature_path, "rb") as signature:
            signed = signature.read()
    with open(path, "wb") as crl:
        crl.write(_der(0x30, to_be_signed + algorithm + _der(0x03, b"\x00" + signed)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--code-signing", nargs=3, metavar=("BASE_URL", "MAKER_NAME", "CUSTOMER_HOST"),
                        help="write code-signing material whose CRL and issuer addresses lie under BASE_URL")
    parser.add_argument("--crl", nargs=3, metavar=("ISSUER", "NAME", "AGE_HOURS"),
                        help="add NAME.crl of ISSUER to the code-signing material in FOLDER")
    parser.add_argument("--certificate", nargs=2, metavar=("NAME", "SUBJECT"),
                        help="add NAME.der, a certificate of SUBJECT (\"/CN=...\") self-signed with the "
                        "intermediate's key, to the code-signing material in FOLDER")
    parser.add_argument("--revoke", action="append", default=[], metavar="LEAF",
                        help="with --crl: a certificate NAME.pem of FOLDER that the CRL revokes")
    parser.add_argument("--kind", choices=("complete", "delta"), default="complete",
                        help="with --crl: a complete CRL or a delta CRL")
    parser.add_argument("--padding", type=int, default=0, metavar="COUNT",
                        help="with --crl: as many more made-up serial numbers revoked")
    parser.add_argument("--length", type=int, metavar="BYTES",
                        help="with --crl or --certificate: make it exactly this many bytes long (padding is "
                        "then chosen)")
    parser.add_argument("--carried-hex", type=bytes.fromhex, metavar="HEX",
                        help="with --crl: bytes (in hex) the CRL holds in an extension of its own")
    parser.add_argument("--entry-carried-hex", type=bytes.fromhex, metavar="HEX",
                        help="with --crl: bytes (in hex) each revoked entry holds in an extension")
    parser.add_argument("--entry-extensions", type=int, default=0, metavar="COUNT",
                        help="with --crl: as many extensions of 9 bytes in every revoked entry")
    parser.add_argument("--value-hex", type=bytes.fromhex, metavar="HEX",
                        help="with --crl: the value (in hex) of an extension of the CRL, as it is")
    parser.add_argument("--issuer-tag", type=lambda text: int(text, 16), metavar="HEX",
                        help="with --crl: the tag octet (in hex) the CRL's issuer Name is written with")
    parser.add_argument("folder", metavar="FOLDER", help="the folder to write into")
    arguments = parser.parse_args()
    os.makedirs(arguments.folder, exist_ok=True)
    if arguments.crl:
        issuer, name, age_hours = arguments.crl
        make_crl(arguments.folder, issuer, name, float(age_hours), arguments.revoke, arguments.kind == "delta",
                 arguments.padding, arguments.length, arguments.carried_hex, arguments.entry_carried_hex,
                 arguments.entry_extensions, arguments.value_hex, arguments.issuer_tag)
    elif arguments.certificate:
        name, subject = arguments.certificate
        make_certificate(arguments.folder, name, subject, arguments.length)
    elif arguments.code_signing:
        base_url, maker_name, customer_host = arguments.code_signing
        make_code_signing_certs(arguments.folder, base_url, maker_name, customer_host)
    else:
        make_certs(arguments.folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
