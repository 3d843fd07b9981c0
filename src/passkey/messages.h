#pragma once

// The texts of the "trovPasskey" channel: the requests the page bridge sends, the replies the
// native side answers with, and the client data text every credential carries. Requests are
// read strictly (see strict_json.h); replies and client data are written compact, replies with
// their members in ascending byte order at every level, client data in its fixed order.

#include "base/json_reader.h"
#include "base/result.h"
#include "passkey/bytes.h"
#include "passkey/errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trov::passkey {

struct RelyingParty {
    std::optional<std::string> id;
};

struct User {
    // The user handle in base64url.
    std::string id;
    std::string name;
    std::string display_name;
};

struct Parameter {
    std::string type;
    int64_t alg = 0;
};

struct Descriptor {
    // A credential id in base64url.
    std::string id;
};

struct Selection {
    std::optional<std::string> authenticator_attachment;
};

struct CreateOptions {
    std::string challenge;
    RelyingParty rp;
    User user;
    std::vector<Parameter> pub_key_cred_params;
    std::vector<Descriptor> exclude_credentials;
    std::optional<Selection> authenticator_selection;
    // Kept as the page wrote it; only "credProps" means anything here.
    std::optional<json::Value> extensions;

    // True only when "extensions" is an object whose "credProps" (the last one, if given twice)
    // is the literal true.
    bool cred_props_requested() const;
};

struct GetOptions {
    std::string challenge;
    std::optional<std::string> rp_id;
    std::vector<Descriptor> allow_credentials;
};

struct AvailableRequest { };
struct CancelRequest { };
struct CreateRequest {
    CreateOptions public_key;
};
struct GetRequest {
    GetOptions public_key;
};

// The variants in index order: "available", "cancel", "create", "get".
using Request = std::variant<AvailableRequest, CancelRequest, CreateRequest, GetRequest>;

struct Envelope {
    // The page's ceremony number; 0 when the request carries none.
    uint64_t id = 0;
    Request request;
};

// Reads one request text. Any error means the request is invalid; its message says why, for
// tests and debugging only (the page is answered with a bare TypeError).
Result<Envelope> parse_request(std::string_view text);

// The client data of one ceremony; "crossOrigin" is always false.
struct ClientData {
    // "webauthn.create" or "webauthn.get".
    std::string type;
    // The challenge in base64url without padding.
    std::string challenge;
    std::string origin;
};

// {"type":...,"challenge":...,"origin":...,"crossOrigin":false}, compact, in this order.
std::string client_data_text(const ClientData&);

// {"available":true} or {"available":false}.
std::string probe_reply_text(bool available);
// {}
std::string cancel_reply_text();
// {"error":"NotAllowedError","message":""} and so on.
std::string error_reply_text(ReplyError);

// What a finished creation answers. Byte strings are written in base64url.
struct CreateReply {
    Bytes credential_id;
    Bytes client_data;
    Bytes authenticator_data;
    Bytes attestation_object;
    // The DER SubjectPublicKeyInfo of the new key.
    Bytes public_key;
    bool cred_props = false;
};

std::string create_reply_text(const CreateReply&);

// What a finished assertion answers. The id and the user handle are the stored texts, sent as
// stored.
struct GetReply {
    std::string id;
    Bytes client_data;
    Bytes authenticator_data;
    // The DER ECDSA signature.
    Bytes signature;
    std::string user_handle;
};

std::string get_reply_text(const GetReply&);

} // namespace trov::passkey
