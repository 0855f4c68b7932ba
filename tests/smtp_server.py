#!/usr/bin/python3
"""A real SMTP server for the mail tests (Debian's python3-aiosmtpd).

Listens on 127.0.0.1, on a port the system picks, and prints that port as the first line of its
output. Every message it accepts is stored as <store>/<n>.json with its envelope (sender, recipients),
the raw message, the AUTH mechanism and login used and whether the session ran over TLS. It stops
when its standard input closes, so the test that started it only has to close the pipe.

Options:
  --store DIR            where the messages go (required)
  --tls CERT KEY         offer STARTTLS with this certificate
  --tls-on-connect CERT KEY
                         speak TLS from the first byte (as on port 465) with this certificate
  --greet-delay SECONDS  wait this long after a client connects before greeting it
  --auth USER PASSWORD   require AUTH with these credentials before mail is accepted
  --silent               accept connections but never say a word (a server that hangs); each
                         connection it holds is noted as <store>/connection-<n>
"""
import argparse
import asyncio
import email
import email.policy
import json
import os
import ssl
import sys
import threading
import warnings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--store", required=True)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-on-connect", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--greet-delay", type=float, default=0)
    parser.add_argument("--auth", nargs=2, metavar=("USER", "PASSWORD"))
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    warnings.filterwarnings("ignore")

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    counter = {"n": 0}

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
            body_part = msg.get_body(("html", "plain")) or msg
            record = {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "data": envelope.original_content.decode("utf-8", "replace"),
                "auth_mechanism": getattr(session, "auth_mechanism", None),
                "login": getattr(session, "auth_login", None),
                "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None,
                "subject": str(msg["Subject"]),
                "from": msg["From"].addresses[0].addr_spec if msg["From"] else None,
                "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
                "to_names": [a.display_name for a in msg["To"].addresses] if msg["To"] else [],
                "date": str(msg["Date"].datetime) if msg["Date"] else None,
                "message_id": str(msg["Message-ID"]) if msg["Message-ID"] else None,
                "content_type": body_part.get_content_type(),
                "charset": body_part.get_content_charset(),
                "transfer_encoding": body_part["Content-Transfer-Encoding"],
                "body": body_part.get_content(),
                "attachments": [p.get_filename() for p in msg.iter_attachments()],
            }
            path = os.path.join(args.store, "%d.json" % counter["n"])
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                json.dump(record, f)
            os.replace(path + ".tmp", path)
            return "250 Message accepted for delivery"

    if args.silent:
        async def hold(reader, writer):
            counter["n"] += 1
            open(os.path.join(args.store, "connection-%d" % counter["n"]), "w").close()
            await reader.read()  # wait for the client to give up
            writer.close()
        server = loop.run_until_complete(asyncio.start_server(hold, "127.0.0.1", 0))
    else:
        from aiosmtpd.smtp import SMTP, AuthResult

        kwargs = {}
        if args.tls:
            context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            context.load_cert_chain(args.tls[0], args.tls[1])
            kwargs["tls_context"] = context
            kwargs["require_starttls"] = False
        if args.auth:
            user, password = args.auth

            class Authenticator:
                def __call__(self, server, session, envelope, mechanism, auth_data):
                    ok = auth_data.login.decode() == user and auth_data.password.decode() == password
                    if ok:
                        session.auth_mechanism = mechanism
                        session.auth_login = user
                    return AuthResult(success=ok, handled=False)

            kwargs["authenticator"] = Authenticator()
            kwargs["auth_required"] = True
            kwargs["auth_require_tls"] = False
        class SlowToGreet(SMTP):
            async def _handle_client(self):
                await asyncio.sleep(args.greet_delay)
                await super()._handle_client()

        server_tls = None
        if args.tls_on_connect:
            server_tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            server_tls.load_cert_chain(args.tls_on_connect[0], args.tls_on_connect[1])
        handler = Handler()
        server = loop.run_until_complete(
            loop.create_server(lambda: SlowToGreet(handler, hostname="test.smtp", **kwargs), "127.0.0.1", 0,
                               ssl=server_tls))

    print(server.sockets[0].getsockname()[1], flush=True)

    def wait_for_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
