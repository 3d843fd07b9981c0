#!/usr/bin/python3
"""Checks a passkey creation and assertion written by passkey_vectors with libraries this
project did not write: python-fido2 verifies them as a relying party would, cbor2 decodes the
CBOR, and cryptography reads the public key and checks the signature.

Usage: cross_check.py <path to passkey_vectors>
"""

import base64
import hashlib
import json
import subprocess
import sys

import cbor2
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from fido2.client import ClientData
from fido2.ctap2 import AttestationObject, AuthenticatorData
from fido2.server import Fido2Server
from fido2.webauthn import PublicKeyCredentialRpEntity


def b64url(text):
    if "=" in text or "+" in text or "/" in text:
        raise AssertionError(f"not unpadded base64url: {text!r}")
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def check_create(vectors):
    reply = vectors["create"]
    response = reply["response"]
    expect(list(reply) == sorted(reply), "create reply members are not sorted")
    expect(list(response) == sorted(response), "create response members are not sorted")
    expect(reply["authenticatorAttachment"] == "platform", "attachment")
    expect(reply["clientExtensionResults"] == {"credProps": {"rk": True}}, "credProps")
    expect(response["publicKeyAlgorithm"] == -7, "algorithm")
    expect(response["transports"] == ["internal"], "transports")

    client_data_bytes = b64url(response["clientDataJSON"])
    client_data = json.loads(client_data_bytes)
    expect(list(client_data) == ["type", "challenge", "origin", "crossOrigin"], "client data order")
    expect(client_data["crossOrigin"] is False, "crossOrigin")

    # The attestation object as a general CBOR library sees it.
    attestation_bytes = b64url(response["attestationObject"])
    attestation = cbor2.loads(attestation_bytes)
    expect(list(attestation) == ["fmt", "attStmt", "authData"], "attestation object order")
    expect(attestation["fmt"] == "none" and attestation["attStmt"] == {}, "none attestation")
    auth_data = attestation["authData"]
    expect(auth_data == b64url(response["authenticatorData"]), "authenticatorData differs from authData")
    expect(len(auth_data) == 148, f"authenticator data of {len(auth_data)} bytes")
    expect(auth_data[:32] == hashlib.sha256(vectors["rpId"].encode()).digest(), "rp id hash")
    expect(auth_data[32] == 0x45, "creation flags")
    expect(auth_data[33:37] == b"\0\0\0\0", "sign count")
    expect(auth_data[37:53] == bytes(16), "AAGUID")
    expect(int.from_bytes(auth_data[53:55], "big") == 16, "credential id length")
    expect(auth_data[55:71] == b64url(reply["id"]), "credential id")
    cose = cbor2.loads(auth_data[71:])
    expect(list(cose) == [1, 3, -1, -2, -3], "COSE key order")
    expect(cose[1] == 2 and cose[3] == -7 and cose[-1] == 1, "COSE key parameters")

    # The SubjectPublicKeyInfo names the same point.
    public_key = serialization.load_der_public_key(b64url(response["publicKey"]))
    numbers = public_key.public_numbers()
    expect(isinstance(public_key.curve, ec.SECP256R1), "curve")
    expect(numbers.x.to_bytes(32, "big") == cose[-2] and numbers.y.to_bytes(32, "big") == cose[-3], "SPKI point")

    # A relying party's registration check.
    server = Fido2Server(PublicKeyCredentialRpEntity(vectors["rpId"], "Example"), verify_origin=lambda o: o == vectors["origin"])
    _, state = server.register_begin(
        {"id": b"user", "name": "ann"}, user_verification="required", challenge=b64url(vectors["createChallenge"])
    )
    registered = server.register_complete(state, ClientData(client_data_bytes), AttestationObject(attestation_bytes))
    expect(registered.is_user_verified(), "user verified flag")
    return server, registered.credential_data, public_key


def check_get(vectors, server, credential, public_key):
    reply = vectors["get"]
    response = reply["response"]
    expect(list(reply) == sorted(reply), "get reply members are not sorted")
    expect(list(response) == sorted(response), "get response members are not sorted")
    expect(reply["clientExtensionResults"] == {}, "get extension results")
    client_data_bytes = b64url(response["clientDataJSON"])
    auth_data = b64url(response["authenticatorData"])
    signature = b64url(response["signature"])
    expect(len(auth_data) == 37 and auth_data[32] == 0x05, "assertion authenticator data")

    # The signature is DER and verifies with the key read from the SubjectPublicKeyInfo.
    public_key.verify(signature, auth_data + hashlib.sha256(client_data_bytes).digest(), ec.ECDSA(hashes.SHA256()))

    # A relying party's sign-in check with the credential it registered.
    _, state = server.authenticate_begin([credential], user_verification="required", challenge=b64url(vectors["getChallenge"]))
    server.authenticate_complete(
        state, [credential], b64url(reply["id"]), ClientData(client_data_bytes), AuthenticatorData(auth_data), signature
    )


def main():
    output = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    vectors = json.loads(output)
    server, credential, public_key = check_create(vectors)
    check_get(vectors, server, credential, public_key)
    print("creation and assertion verified by python-fido2, cbor2 and cryptography")


if __name__ == "__main__":
    main()
