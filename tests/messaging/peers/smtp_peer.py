"""SMTP peer for the mail login tests: aiosmtpd with AUTH LOGIN on two loopback ports, one
plain with STARTTLS and one with TLS from the first byte. Prints READY once both listen and
runs until terminated.

usage: smtp_peer.py PLAIN_PORT IMPLICIT_TLS_PORT CERT KEY USER PASSWORD
"""
import asyncio
import signal
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Accept:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK"


def main():
    plain_port, tls_port = int(sys.argv[1]), int(sys.argv[2])
    cert, key, user, password = sys.argv[3:7]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        return AuthResult(success=ok)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    common = dict(authenticator=authenticator, auth_required=False, auth_require_tls=False)
    starttls = Controller(Accept(), hostname="127.0.0.1", port=plain_port,
                          tls_context=context, require_starttls=False, **common)
    implicit = Controller(Accept(), hostname="127.0.0.1", port=tls_port,
                          ssl_context=context, **common)
    starttls.start()
    implicit.start()
    print("READY", flush=True)

    stop = asyncio.Event()
    loop = asyncio.new_event_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.run_until_complete(stop.wait())
    starttls.stop()
    implicit.stop()


if __name__ == "__main__":
    main()
