#!/usr/bin/env python3
"""Writes one producer fixture directory from what a producer made.

    fixture.py DIR NAME ARMOR ENTITY (--inner FILE | --literal FILE) [--signed] [--not-entity]
               [--left-out] [--message FILE] [--outer FILE] [--result-head FILE]
    fixture.py DIR NAME ARMOR --declined

DIR/message.eml   the armored payload ARMOR in an RFC 3156 multipart/encrypted wrapper, LF lines
DIR/plaintext.bin the literal data found in the payload (must equal ENTITY octet for octet)
DIR/signatures.sig the signature packets (tag 2) of the payload, as the producer wrote them
DIR/expected.out  the filter's standard output, written from ENTITY and the header rules
                  (never from a filter run); @BOUNDARY@ stands for the generated boundary and
                  @SIGNATURE@ for the armored signature block, which the test checks on its own

--inner names the packets inside the encryption layer (compressed, one-pass signature, literal,
signature), e.g. `gpg --decrypt --unwrap` output; --literal names the literal content alone,
for producers whose payload only the producer itself can open (no signatures then).
--not-entity: the content has no header block and becomes the body of a text/plain result.
--declined: a message the filter must decline (exit 1, nothing written): DIR/message.eml only.
--left-out: the payload is signed, but no signature can verify over the signed result's first
part (a binary-mode signature over LF lines), so the result is the unsigned one; signatures.sig
is still written.
--message: a whole message as a mail program sent it, instead of the wrapper below (ARMOR is
then only the payload inside it, for the packets). --outer: header lines (LF) that take the place
of the wrapper's From, To, Subject and Date. --result-head: the result's header block, one field
to a line (LF), with "Content-Type: @TYPE@" where the new Content-Type goes, for messages whose
headers the rules below do not write (protected header sections, a mail program's own headers);
it replaces the header block of every result form.
"""
import argparse
import bz2
import os
import re
import sys
import zlib

MICALG = {1: "pgp-md5", 2: "pgp-sha1", 3: "pgp-ripemd160", 8: "pgp-sha256", 9: "pgp-sha384",
          10: "pgp-sha512", 11: "pgp-sha224", 12: "pgp-sha3-256", 14: "pgp-sha3-512"}


def packets(data):
    """(tag, whole packet, body) for each packet; partial body lengths joined."""
    pos = 0
    while pos < len(data):
        start, ctb = pos, data[pos]
        pos += 1
        if not ctb & 0x80:
            sys.exit("no packet header at offset %d" % start)
        if ctb & 0x40:
            tag, body = ctb & 0x3F, b""
            while True:
                first = data[pos]
                pos += 1
                if first < 192:
                    length, partial = first, False
                elif first < 224:
                    length, partial = ((first - 192) << 8) + data[pos] + 192, False
                    pos += 1
                elif first == 255:
                    length, partial = int.from_bytes(data[pos:pos + 4], "big"), False
                    pos += 4
                else:
                    length, partial = 1 << (first & 0x1F), True
                body += data[pos:pos + length]
                pos += length
                if not partial:
                    break
        else:
            tag, kind = (ctb >> 2) & 0x0F, ctb & 3
            if kind == 3:
                length = len(data) - pos
            else:
                n = 1 << kind
                length = int.from_bytes(data[pos:pos + n], "big")
                pos += n
            body = data[pos:pos + length]
            pos += length
        yield tag, data[start:pos], body


def walk(data, literal, sigs):
    for tag, whole, body in packets(data):
        if tag == 8:
            algo, rest = body[0], body[1:]
            inner = {0: lambda d: d, 1: lambda d: zlib.decompress(d, -15),
                     2: zlib.decompress, 3: bz2.decompress}[algo](rest)
            walk(inner, literal, sigs)
        elif tag == 11:
            n = body[1]
            literal.append(body[2 + n + 4:])
        elif tag == 2:
            sigs.append((whole, body))


def hash_of(sig):
    version = sig[0]
    if version == 3:
        return sig[16]
    if version in (4, 5, 6):
        return sig[3]
    sys.exit("signature version %d" % version)


def default_outer(name):
    return ("From: Alice Example <alice@example.org>\n"
            "To: Bob Example <bob@example.org>\n"
            "Subject: fixture %s\n"
            "Date: Mon, 01 Jan 2024 12:00:00 +0000\n" % name)


def wrap(name, armor, outer=None):
    return (outer or default_outer(name)).encode() + (
        "Message-ID: <%s@fixtures.example.org>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\";\n"
        "\tboundary=\"wrap-%s\"\n"
        "X-Fixture: %s\n\n"
        "This is an OpenPGP/MIME encrypted message (RFC 3156).\n"
        "--wrap-%s\nContent-Type: application/pgp-encrypted\n"
        "Content-Description: PGP/MIME version identification\n\nVersion: 1\n\n"
        "--wrap-%s\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\n"
        "Content-Description: OpenPGP encrypted message\n"
        "Content-Disposition: inline; filename=\"encrypted.asc\"\n\n"
        % ((name,) * 5)).encode() + armor + ("--wrap-%s--\n" % name).encode()


# The header block of the wrapper as the filter writes it back: content headers replaced,
# MIME-Version kept in place, the Content-Transfer-Encoding (when one is due) appended last.
RESULT_HEAD = None  # the lines of --result-head or of message_result_head, when given


def out_headers(name, content_type, cte=None):
    if RESULT_HEAD is not None:
        lines = [line.replace("@TYPE@", content_type) for line in RESULT_HEAD]
        lines = [("Content-Transfer-Encoding: %s" % cte if line == "@CTE@" else line)
                 for line in lines if line != "@CTE@" or cte]
        return "".join(line + "\r\n" for line in lines).encode() + b"\r\n"
    lines = ["From: Alice Example <alice@example.org>",
             "To: Bob Example <bob@example.org>",
             "Subject: fixture %s" % name,
             "Date: Mon, 01 Jan 2024 12:00:00 +0000",
             "Message-ID: <%s@fixtures.example.org>" % name,
             "MIME-Version: 1.0",
             "Content-Type: %s" % content_type,
             "X-Fixture: %s" % name]
    if cte:
        lines.append("Content-Transfer-Encoding: %s" % cte)
    return "".join(line + "\r\n" for line in lines).encode() + b"\r\n"


def header_fields(octets):
    """The fields of the header block that octets begin with, continuation lines joined by CR LF."""
    block = octets.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0]
    fields = []
    for line in block.decode().split("\n"):
        if line[:1] in (" ", "\t") and fields:
            fields[-1] += "\r\n" + line
        elif line:
            fields.append(line)
    return fields


def field_name(field):
    return field.split(":", 1)[0].strip().lower()


def addresses(value):
    """The addresses (local-part@domain) of an address field, lower-cased: those in angle brackets, else the bare
    ones (enough for the mail programs' own From fields here)."""
    found = re.findall(r"<([^<>]*)>", value)
    if not found:
        found = [a.strip() for a in re.sub(r"\([^()]*\)", "", value).split(",")]
    return {a.strip().lower() for a in found if a.strip()}


PROTECTED = ["subject", "from", "to", "cc", "reply-to", "date", "in-reply-to", "references",
             "keywords", "comments"]


def promote_protected(lines, entity):
    """The protected header rule on the result's header lines: with an hp parameter on the
    entity's Content-Type the section's Subject, From (only with the outer From's addresses),
    To, Cc, Reply-To, Date, In-Reply-To, References, Keywords and Comments, each its first one,
    in the place of the first outer one of its name (later ones dropped) or appended; with
    protected-headers="v1" alone the Subject only."""
    section = header_fields(entity)
    ctype = next((f for f in section if field_name(f) == "content-type"), "")
    params = ctype.split(";")[1:]
    names = [p.split("=", 1)[0].strip().lower() for p in params]
    values = [p.split("=", 1)[1].strip().strip('"').lower() if "=" in p else "" for p in params]
    if "hp" in names:
        wanted = PROTECTED
    elif "protected-headers" in names and values[names.index("protected-headers")] == "v1":
        wanted = ["subject"]
    else:
        return lines
    value = lambda field: field.split(":", 1)[1]
    for name in wanted:
        inner = next((f for f in section if field_name(f) == name), None)
        if inner is None:
            continue
        outer = [i for i, f in enumerate(lines) if field_name(f) == name]
        if name == "from" and (not outer or addresses(value(inner)) != addresses(value(lines[outer[0]]))):
            continue
        if outer:
            lines[outer[0]] = inner
            lines = [f for i, f in enumerate(lines) if i not in outer[1:]]
        else:
            lines.append(inner)
    return lines


def message_result_head(message, entity, signed):
    """The result's header block for a mail program's own message, by the header rules: its
    fields without the content headers, @TYPE@ in the place of its first Content-Type and @CTE@
    in that of its first Content-Transfer-Encoding (or at the end); in a plain result the
    entity's other content headers each in the place of the first outer one of its name, or
    appended; then the protected header rule. A MIME-Version of its own."""
    outer = header_fields(message)
    assert "mime-version" in map(field_name, outer)
    carried = [] if signed else [
        f for f in header_fields(entity) if field_name(f).startswith("content-")
        and field_name(f) not in ("content-type", "content-transfer-encoding")]
    lines, placed = [], set()
    for field in outer:
        name = field_name(field)
        if not name.startswith("content-"):
            lines.append(field)
        elif name in placed:
            continue
        elif name == "content-type":
            lines.append("Content-Type: @TYPE@")
        elif name == "content-transfer-encoding":
            lines.append("@CTE@")
        else:
            lines.extend(c for c in carried if field_name(c) == name)
        placed.add(name)
    lines.extend(c for c in carried if field_name(c) not in placed)
    lines = promote_protected(lines, entity)
    if "@CTE@" not in lines:
        lines.append("@CTE@")
    return lines


def expected_unsigned(name, entity):
    # The entities here are text/plain; charset=us-ascii, 7bit, LF lines: both fields are taken
    # over as they are and the body is written back unchanged; or a multipart whose own 8bit or
    # binary label is kept.
    head, sep, body = entity.partition(b"\n\n")
    if head.lower().startswith(b"content-type: multipart/"):
        return expected_multipart(name, head, body)
    assert sep and head == b"Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit", head
    return out_headers(name, "text/plain; charset=us-ascii", "7bit") + body


def expected_multipart(name, head, body):
    # Content-Type as written (folded lines joined with CR LF); the body unchanged.
    fields = []
    for line in head.decode().split("\n"):
        if line[:1] in (" ", "\t"):
            fields[-1] += "\r\n" + line
        else:
            fields.append(line)
    value = lambda field: field.split(":", 1)[1].lstrip(" \t")
    ctype = next(value(f) for f in fields if f.lower().startswith("content-type:"))
    ctes = [value(f).strip().lower() for f in fields
            if f.lower().startswith("content-transfer-encoding:")]
    cte = ctes[0] if ctes and ctes[0] in ("8bit", "binary") else None
    return out_headers(name, ctype, cte) + body


def expected_not_entity(name, content):
    # A plaintext without a header block is the body of text/plain; these are 7bit text.
    assert all(c == 9 or c in (10, 13) or 32 <= c < 127 for c in content)
    return out_headers(name, "text/plain; charset=us-ascii", "7bit") + content


def expected_signed(name, entity, micalg):
    # The entity is the first part: its header lines each with CR LF (LF lines too), then its
    # body unchanged; the signatures follow.
    lines, pos = [], 0
    while True:
        end = entity.index(b"\n", pos)
        line = entity[pos:end].rstrip(b"\r")
        pos = end + 1
        if not line:
            break
        lines.append(line)
    body = entity[pos:]
    signed_type = ('multipart/signed; protocol="application/pgp-signature"; micalg="%s"; '
                   '\r\n\tboundary="@BOUNDARY@"' % micalg)
    return (out_headers(name, signed_type) + b"--@BOUNDARY@\r\n" +
            b"".join(line + b"\r\n" for line in lines) + b"\r\n" + body +
            b"\r\n--@BOUNDARY@\r\n"
            b"Content-Type: application/pgp-signature\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            b"@SIGNATURE@\r\n--@BOUNDARY@--\r\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("name")
    ap.add_argument("armor")
    ap.add_argument("entity", nargs="?")
    ap.add_argument("--declined", action="store_true")
    ap.add_argument("--not-entity", action="store_true")
    source = ap.add_mutually_exclusive_group()
    source.add_argument("--inner")
    source.add_argument("--literal")
    ap.add_argument("--signed", action="store_true")
    ap.add_argument("--left-out", action="store_true")
    ap.add_argument("--message")
    ap.add_argument("--outer")
    ap.add_argument("--result-head")
    args = ap.parse_args()

    read = lambda path: open(path, "rb").read()
    write = lambda file, data: open(os.path.join(args.dir, file), "wb").write(data)
    # RNP armors with CR LF line ends; the wrapper has LF lines throughout, as a mail store keeps them.
    if args.message:
        message = read(args.message)
    else:
        outer = read(args.outer).decode() if args.outer else None
        message = wrap(args.name, read(args.armor).replace(b"\r\n", b"\n"), outer)
    global RESULT_HEAD
    if args.result_head:
        RESULT_HEAD = read(args.result_head).decode().splitlines()
    elif args.message:
        RESULT_HEAD = message_result_head(message, read(args.entity), args.signed)
    os.makedirs(args.dir, exist_ok=True)
    if args.declined:
        write("message.eml", message)
        return
    if not (args.entity and (args.inner or args.literal)):
        ap.error("ENTITY and --inner or --literal are needed")
    entity = read(args.entity)
    literal, sigs = [], []
    if args.inner:
        walk(read(args.inner), literal, sigs)
    else:
        literal.append(read(args.literal))
    content = b"".join(literal)
    if content != entity:
        sys.exit("%s: the literal data differs from the entity" % args.name)
    if (args.signed or args.left_out) != bool(sigs):
        sys.exit("%s: signed is %s but the payload has %d signatures" % (args.name, args.signed, len(sigs)))

    write("message.eml", message)
    write("plaintext.bin", content)
    if sigs:
        micalgs = {MICALG[hash_of(body)] for _, body in sigs}
        assert len(micalgs) == 1, micalgs
        write("signatures.sig", b"".join(whole for whole, _ in sigs))
    if sigs and not args.left_out:
        write("expected.out", expected_signed(args.name, entity, micalgs.pop()))
    elif args.not_entity:
        write("expected.out", expected_not_entity(args.name, entity))
    else:
        write("expected.out", expected_unsigned(args.name, entity))


if __name__ == "__main__":
    main()
