#pragma once

// The small CBOR (RFC 8949) encoder behind the COSE key and the attestation object. It writes
// only what those need: integers, byte and text strings, and maps whose pairs keep the order in
// which they were added (no sorting, no duplicate check).

#include "passkey/bytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trov::passkey {

struct Cbor;
using CborMap = std::vector<std::pair<Cbor, Cbor>>;

struct Cbor {
    struct Unsigned {
        uint64_t value;
    };
    // Holds the negative number itself, for example -7.
    struct Negative {
        int64_t value;
    };

    std::variant<Unsigned, Negative, Bytes, std::string, CborMap> value;

    static Cbor unsigned_integer(uint64_t n) { return Cbor {Unsigned {n}}; }
    static Cbor negative_integer(int64_t n) { return Cbor {Negative {n}}; }
    // Unsigned for n >= 0, Negative otherwise.
    static Cbor integer(int64_t n) { return n >= 0 ? unsigned_integer(uint64_t(n)) : negative_integer(n); }
    static Cbor bytes(Bytes b) { return Cbor {std::move(b)}; }
    static Cbor text(std::string t) { return Cbor {std::move(t)}; }
    static Cbor map(CborMap m) { return Cbor {std::move(m)}; }
};

Bytes cbor_encode(const Cbor& value);

} // namespace trov::passkey
