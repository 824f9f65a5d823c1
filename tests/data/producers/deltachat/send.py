#!/usr/bin/env python3
"""Has Delta Chat's core send one encrypted message, and keeps it as its SMTP server received it.

    send.py RPC_SERVER WORKDIR IMAP_PORT SMTP_PORT RECIPIENT_KEY OUT

RPC_SERVER is deltachat-rpc-server (JSON-RPC on standard input and output); the account is
alice@example.org on the IMAP server at 127.0.0.1:IMAP_PORT (plaintext, password "pass"); this
script is the SMTP server at 127.0.0.1:SMTP_PORT. Bob (bob@example.org) is a key contact made
from a vCard holding RECIPIENT_KEY (his binary public key), so the message is encrypted to him.
"""
import base64
import json
import os
import socket
import subprocess
import sys
import threading

rpc_server, workdir, imap_port, smtp_port, recipient_key, out = sys.argv[1:7]
received = threading.Event()


def smtp_session(conn):
    """Just enough SMTP (RFC 5321) with AUTH PLAIN and LOGIN (RFC 4954) for one client."""
    f = conn.makefile("rb")
    send = lambda line: conn.sendall(line.encode() + b"\r\n")
    send("220 127.0.0.1 ESMTP fixture")
    while True:
        line = f.readline()
        if not line:
            return
        verb = line.split(b" ")[0].strip().upper()
        if verb in (b"EHLO", b"HELO"):
            conn.sendall(b"250-127.0.0.1\r\n250-AUTH PLAIN LOGIN\r\n250-8BITMIME\r\n250 SMTPUTF8\r\n")
        elif verb == b"AUTH":
            words = line.split()
            if words[1].upper() == b"LOGIN":
                send("334 VXNlcm5hbWU6")
                f.readline()
                send("334 UGFzc3dvcmQ6")
                f.readline()
            elif len(words) == 2:
                send("334 ")
                f.readline()
            send("235 2.7.0 Authentication successful")
        elif verb in (b"MAIL", b"RCPT", b"RSET", b"NOOP"):
            send("250 OK")
        elif verb == b"DATA":
            send("354 End data with <CR><LF>.<CR><LF>")
            data = []
            while True:
                chunk = f.readline()
                if chunk in (b".\r\n", b".\n", b""):
                    break
                data.append(chunk[1:] if chunk.startswith(b"..") else chunk)
            if not os.path.exists(out):
                open(out, "wb").write(b"".join(data))
            send("250 OK queued")
            received.set()
        elif verb == b"QUIT":
            send("221 Bye")
            return
        else:
            send("502 not implemented")


def smtp_server():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(smtp_port)))
    listener.listen()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=smtp_session, args=(conn,), daemon=True).start()


threading.Thread(target=smtp_server, daemon=True).start()

env = dict(os.environ, DC_ACCOUNTS_PATH=os.path.join(workdir, "accounts"), RUST_LOG="warn")
rpc = subprocess.Popen([rpc_server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
next_id = 0


def call(method, *params):
    global next_id
    next_id += 1
    rpc.stdin.write(json.dumps({"jsonrpc": "2.0", "method": method, "params": list(params),
                                "id": next_id}).encode() + b"\n")
    rpc.stdin.flush()
    while True:
        reply = json.loads(rpc.stdout.readline())
        if reply.get("id") == next_id:
            if "error" in reply:
                sys.exit("%s: %s" % (method, reply["error"]))
            return reply.get("result")


account = call("add_account")
call("set_config", account, "displayname", "Alice Example")
call("add_or_update_transport", account, {
    "addr": "alice@example.org", "password": "pass",
    "imapServer": "127.0.0.1", "imapPort": int(imap_port), "imapSecurity": "plain",
    "smtpServer": "127.0.0.1", "smtpPort": int(smtp_port), "smtpSecurity": "plain",
    "certificateChecks": "acceptInvalidCertificates"})
key = base64.b64encode(open(recipient_key, "rb").read()).decode()
vcard = ("BEGIN:VCARD\r\nVERSION:4.0\r\nEMAIL:bob@example.org\r\nFN:Bob Example\r\n"
         "KEY:data:application/pgp-keys;base64,%s\r\nEND:VCARD\r\n" % key)
contacts = call("import_vcard_contents", account, vcard)
chat = call("create_chat_by_contact_id", account, contacts[0])
call("start_io", account)
call("misc_send_text_message", account, chat, "Gr\u00fc\u00dfe, Bob! Sent by Delta Chat's core.")
if not received.wait(60):
    sys.exit("no message reached the SMTP server")
call("stop_io", account)
rpc.stdin.close()
rpc.wait(timeout=30)
