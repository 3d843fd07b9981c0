#!/usr/bin/python3
"""Verifies what the shell's passkeys gave a page, as a relying party's server would, with
python-fido2: one registration, then every sign-in with the registered key, user verification
required. Exits 0 when all verify.

Usage: verify_with_fido2.py <ceremonies.json> (the format of tests/webauthn/verify.mjs)
"""

import base64
import json
import sys

from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AuthenticatorData
from fido2.server import Fido2Server
from fido2.webauthn import PublicKeyCredentialRpEntity


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        data = json.load(source)
    server = Fido2Server(PublicKeyCredentialRpEntity(data["rpId"], "Relying party"), verify_origin=lambda o: o == data["origin"])

    registration = data["registration"]
    created = registration["response"]["response"]
    _, state = server.register_begin(
        {"id": b"user", "name": "user"}, user_verification="required", challenge=b64url(registration["challenge"])
    )
    registered = server.register_complete(
        state, ClientData(b64url(created["clientDataJSON"])), AttestationObject(b64url(created["attestationObject"]))
    )
    if not registered.is_user_verified():
        raise SystemExit("registration without user verification")
    credential = registered.credential_data

    for authentication in data["authentications"]:
        reply = authentication["response"]
        response = reply["response"]
        _, state = server.authenticate_begin([credential], user_verification="required", challenge=b64url(authentication["challenge"]))
        server.authenticate_complete(
            state,
            [credential],
            b64url(reply["rawId"]),
            ClientData(b64url(response["clientDataJSON"])),
            AuthenticatorData(b64url(response["authenticatorData"])),
            b64url(response["signature"]),
        )
    print(f"python-fido2 verified 1 registration and {len(data['authentications'])} authentications")


if __name__ == "__main__":
    main()
