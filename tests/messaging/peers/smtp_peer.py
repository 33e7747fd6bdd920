"""SMTP peer for the mail login tests: aiosmtpd with AUTH LOGIN on three loopback ports: one
plain text only, one that offers STARTTLS and accepts AUTH only after it, and one with TLS
from the first byte. Prints READY once all listen and runs until terminated.

usage: smtp_peer.py PLAIN_PORT STARTTLS_PORT IMPLICIT_TLS_PORT CERT KEY USER PASSWORD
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
    plain_port, starttls_port, tls_port = (int(port) for port in sys.argv[1:4])
    cert, key, user, password = sys.argv[4:8]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        # handled=False: aiosmtpd itself answers, 235 or 535.
        return AuthResult(success=ok, handled=False)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    common = dict(authenticator=authenticator, auth_required=False)
    plain = Controller(Accept(), hostname="127.0.0.1", port=plain_port,
                       auth_require_tls=False, **common)
    # A login here can only succeed through the upgrade.
    starttls = Controller(Accept(), hostname="127.0.0.1", port=starttls_port,
                          tls_context=context, require_starttls=True,
                          auth_require_tls=True, **common)
    implicit = Controller(Accept(), hostname="127.0.0.1", port=tls_port,
                          ssl_context=context, auth_require_tls=False, **common)
    controllers = [plain, starttls, implicit]
    for controller in controllers:
        controller.start()
    print("READY", flush=True)

    stop = asyncio.Event()
    loop = asyncio.new_event_loop()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.run_until_complete(stop.wait())
    for controller in controllers:
        controller.stop()


if __name__ == "__main__":
    main()
