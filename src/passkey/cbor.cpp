#include "passkey/cbor.h"

namespace trov::passkey {

namespace {

// Appends the head of a data item: major type 0..7 and its argument in the shortest form.
void cbor_head(Bytes& out, uint8_t major, uint64_t argument)
{
    uint8_t initial = static_cast<uint8_t>((major & 7) << 5);
    auto append_big_endian = [&](int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(argument >> shift));
    };
    if (argument < 24) {
        out.push_back(initial | static_cast<uint8_t>(argument));
    } else if (argument < 0x100) {
        out.push_back(initial | 24);
        append_big_endian(1);
    } else if (argument < 0x10000) {
        out.push_back(initial | 25);
        append_big_endian(2);
    } else if (argument < 0x100000000) {
        out.push_back(initial | 26);
        append_big_endian(4);
    } else {
        out.push_back(initial | 27);
        append_big_endian(8);
    }
}

struct Writer {
    Bytes& out;

    void operator()(const Cbor::Unsigned& n) { cbor_head(out, 0, n.value); }

    void operator()(const Cbor::Negative& n)
    {
        // CBOR stores a negative number v as -1 - v, which is the bitwise complement. A value
        // that is not negative has no such form and is written as the unsigned number it is.
        if (n.value >= 0)
            cbor_head(out, 0, uint64_t(n.value));
        else
            cbor_head(out, 1, ~uint64_t(n.value));
    }

    void operator()(const Bytes& bytes)
    {
        cbor_head(out, 2, bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }

    void operator()(const std::string& text)
    {
        cbor_head(out, 3, text.size());
        out.insert(out.end(), text.begin(), text.end());
    }

    void operator()(const CborMap& map)
    {
        cbor_head(out, 5, map.size());
        for (const auto& [key, value] : map) {
            std::visit(*this, key.value);
            std::visit(*this, value.value);
        }
    }
};

} // namespace

Bytes cbor_encode(const Cbor& value)
{
    Bytes out;
    std::visit(Writer {out}, value.value);
    return out;
}

} // namespace trov::passkey
