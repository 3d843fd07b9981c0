/*
 * Reads the JSON requests of the passkey channel into typed structs and writes the JSON replies.
 * parse_request parses with depth and value limits and requires an object. It then reads "kind" to
 * pick one of four request variants, and for create and get it reads "publicKey" through the
 * per-struct readers here. Each reader checks for an object and then reads its fields one at a
 * time. Replies are built with nlohmann::json, which writes object members sorted by key, while
 * the client data uses ordered_json to keep its insertion order.
 */
#include "passkey/messages.h"

#include "passkey/base64.h"
#include "passkey/strict_json.h"

#include <array>
#include <nlohmann/json.hpp>

namespace trov::passkey {

namespace {

using namespace strict;

// In each reader the fields are read in the order shown, and the first field that fails ends the
// read with its error.
Result<RelyingParty> read_relying_party(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct RelyingParty"));
    RelyingParty rp;
    TROV_TRY_STATUS(read_nullable(value, "id", rp.id, read_string));
    return rp;
}

Result<User> read_user(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct User"));
    User user;
    TROV_TRY_STATUS(read_required(value, "id", user.id, read_string));
    TROV_TRY_STATUS(read_defaulted(value, "name", user.name, read_string));
    TROV_TRY_STATUS(read_defaulted(value, "displayName", user.display_name, read_string));
    return user;
}

Result<Parameter> read_parameter(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct Parameter"));
    Parameter parameter;
    TROV_TRY_STATUS(read_defaulted(value, "type", parameter.type, read_string));
    TROV_TRY_STATUS(read_required(value, "alg", parameter.alg, read_int64));
    return parameter;
}

Result<Descriptor> read_descriptor(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct Descriptor"));
    Descriptor descriptor;
    TROV_TRY_STATUS(read_required(value, "id", descriptor.id, read_string));
    return descriptor;
}

Result<Selection> read_selection(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct Selection"));
    Selection selection;
    TROV_TRY_STATUS(read_nullable(value, "authenticatorAttachment", selection.authenticator_attachment, read_string));
    return selection;
}

Result<std::vector<Parameter>> read_parameters(const json::Value& value)
{
    return read_array_of<Parameter>(value, read_parameter);
}

Result<std::vector<Descriptor>> read_descriptors(const json::Value& value)
{
    return read_array_of<Descriptor>(value, read_descriptor);
}

// Keeps the value whatever its JSON type, so extensions are stored unchecked and are only examined
// later by cred_props_requested.
Result<json::Value> read_any(const json::Value& value)
{
    return value;
}

Result<CreateOptions> read_create_options(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct CreateOptions"));
    CreateOptions options;
    // Only challenge and user are read as required; every other member goes through a defaulted or
    // nullable reader.
    TROV_TRY_STATUS(read_required(value, "challenge", options.challenge, read_string));
    TROV_TRY_STATUS(read_defaulted(value, "rp", options.rp, read_relying_party));
    TROV_TRY_STATUS(read_required(value, "user", options.user, read_user));
    TROV_TRY_STATUS(read_defaulted(value, "pubKeyCredParams", options.pub_key_cred_params, read_parameters));
    TROV_TRY_STATUS(read_defaulted(value, "excludeCredentials", options.exclude_credentials, read_descriptors));
    TROV_TRY_STATUS(read_nullable(value, "authenticatorSelection", options.authenticator_selection, read_selection));
    TROV_TRY_STATUS(read_nullable(value, "extensions", options.extensions, read_any));
    return options;
}

Result<GetOptions> read_get_options(const json::Value& value)
{
    TROV_TRY_STATUS(expect_object(value, "struct GetOptions"));
    GetOptions options;
    TROV_TRY_STATUS(read_required(value, "challenge", options.challenge, read_string));
    TROV_TRY_STATUS(read_nullable(value, "rpId", options.rp_id, read_string));
    TROV_TRY_STATUS(read_defaulted(value, "allowCredentials", options.allow_credentials, read_descriptors));
    return options;
}

// This order matches the Request variant, so an index here is also the case number in
// parse_request's switch.
constexpr std::array<std::string_view, 4> kind_names = {"available", "cancel", "create", "get"};

// The variant index that "kind" names, either by its name or by its index.
Result<size_t> read_kind(const json::Value& value)
{
    // A string must match a name exactly; "Create", for example, is refused with the list of
    // allowed names.
    if (value.is_string()) {
        for (size_t i = 0; i < kind_names.size(); ++i) {
            if (value.text == kind_names[i])
                return i;
        }
        return make_error("unknown variant `" + value.text + "`, expected one of `available`, `cancel`, `create`, `get` at "
                + json::describe_position(value.begin),
            ErrorKind::InvalidData);
    }
    // An integer literal with no minus sign is taken as an index, so 2 means create and 4 fails;
    // "-1" falls through to the type error below.
    if (value.is_integer_literal() && !value.text.starts_with('-')) {
        auto index = json::to_uint64(value);
        if (index && *index < kind_names.size())
            return size_t(*index);
        return make_error("invalid value: integer `" + value.text + "`, expected variant index 0 <= i < 4 at "
                + json::describe_position(value.begin),
            ErrorKind::InvalidData);
    }
    // Any other type, such as a boolean, a fraction or an object, is refused as a variant
    // identifier.
    return invalid_type(value, "variant identifier");
}

// The writer's own options: compact, UTF-8 as it is, and invalid UTF-8 (which no reader here
// lets through) replaced rather than thrown about, so that writing never fails.
template<typename Json>
std::string dump_compact(const Json& document)
{
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

bool CreateOptions::cred_props_requested() const
{
    // A missing "extensions", or one that is not an object, means credProps was not requested.
    if (!extensions || !extensions->is_object())
        return false;
    // Inside this free value the last of two equal keys counts, as in any JSON object.
    const json::Value* cred_props = nullptr;
    // The loop scans every member rather than stopping at the first match, so
    // {"credProps":true,"credProps":false} gives false.
    for (const auto& member : extensions->members) {
        if (member.key == "credProps")
            cred_props = &member.value;
    }
    // Only the boolean true counts; 1 or "true" give false.
    return cred_props && cred_props->is_boolean() && cred_props->boolean;
}

Result<Envelope> parse_request(std::string_view text)
{
    // A request holds a few dozen values, a few thousand with long lists of credentials; many
    // more would only hold up the main loop, which reads them.
    json::Value root = TROV_TRY(json::parse(text, json::ParseOptions {.max_depth = 128, .max_values = 8192}));
    TROV_TRY_STATUS(expect_object(root, "struct Envelope"));

    Envelope envelope;
    TROV_TRY_STATUS(read_defaulted(root, "id", envelope.id, read_uint64));

    // A null pointer means the envelope has no "kind" member, and that is reported as a missing
    // field.
    const json::Value* kind = TROV_TRY(listed_member(root, "kind"));
    if (!kind)
        return missing_field(root, "kind");
    // The cases follow kind_names: 0 (available) and 1 (cancel) carry no options, and only create
    // and get read "publicKey".
    switch (TROV_TRY(read_kind(*kind))) {
    case 0:
        envelope.request = AvailableRequest {};
        break;
    case 1:
        envelope.request = CancelRequest {};
        break;
    case 2: {
        CreateRequest create;
        TROV_TRY_STATUS(read_required(root, "publicKey", create.public_key, read_create_options));
        envelope.request = std::move(create);
        break;
    }
    // read_kind returns nothing above 3, so the default case is index 3, "get".
    default: {
        GetRequest get;
        TROV_TRY_STATUS(read_required(root, "publicKey", get.public_key, read_get_options));
        envelope.request = std::move(get);
        break;
    }
    }
    return envelope;
}

std::string client_data_text(const ClientData& data)
{
    // ordered_json keeps insertion order, so the text starts with "type" and ends with
    // "crossOrigin":false, unlike the sorted replies.
    nlohmann::ordered_json document;
    document["type"] = data.type;
    document["challenge"] = data.challenge;
    document["origin"] = data.origin;
    document["crossOrigin"] = false;
    return dump_compact(document);
}

std::string probe_reply_text(bool available)
{
    return dump_compact(nlohmann::json {{"available", available}});
}

std::string cancel_reply_text()
{
    return dump_compact(nlohmann::json::object());
}

std::string error_reply_text(ReplyError error)
{
    // The message is always empty, so the error name alone tells the page what failed.
    return dump_compact(nlohmann::json {{"error", reply_error_name(error)}, {"message", ""}});
}

// Replies are sorted maps: nlohmann::json keeps object members in std::map order, which is the
// ascending byte order of the keys.
std::string create_reply_text(const CreateReply& reply)
{
    // This starts as an empty object, so clientExtensionResults is written as {} rather than null
    // when credProps was not requested.
    nlohmann::json extension_results = nlohmann::json::object();
    if (reply.cred_props)
        extension_results["credProps"] = {{"rk", true}};
    nlohmann::json document;
    document["authenticatorAttachment"] = "platform";
    document["clientExtensionResults"] = std::move(extension_results);
    // The credential id and every byte field are written as unpadded base64url; the algorithm -7
    // matches the ES256 entry of the COSE key.
    document["id"] = base64url_encode(reply.credential_id);
    document["response"] = {
        {"attestationObject", base64url_encode(reply.attestation_object)},
        {"authenticatorData", base64url_encode(reply.authenticator_data)},
        {"clientDataJSON", base64url_encode(reply.client_data)},
        {"publicKey", base64url_encode(reply.public_key)},
        {"publicKeyAlgorithm", -7},
        {"transports", nlohmann::json::array({"internal"})},
    };
    return dump_compact(document);
}

std::string get_reply_text(const GetReply& reply)
{
    nlohmann::json document;
    document["authenticatorAttachment"] = "platform";
    document["clientExtensionResults"] = nlohmann::json::object();
    // Unlike the create reply, the id and userHandle are copied as text, with no encoding step.
    document["id"] = reply.id;
    document["response"] = {
        {"authenticatorData", base64url_encode(reply.authenticator_data)},
        {"clientDataJSON", base64url_encode(reply.client_data)},
        {"signature", base64url_encode(reply.signature)},
        {"userHandle", reply.user_handle},
    };
    return dump_compact(document);
}

} // namespace trov::passkey
