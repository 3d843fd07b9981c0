#pragma once

// Typed readers of a call's arguments. A required key that is missing, or a value of the wrong
// type, is an error in the channel's own words.

#include "shell/invoke.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trov::shell {

class Args {
public:
    explicit Args(const InvokeRequest& request)
        : m_request(request)
    {
    }

    Result<std::string> string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<double> f64(std::string_view key) const;
    Result<std::optional<int64_t>> optional_i64(std::string_view key) const;
    Result<uint8_t> u8(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    // The value of a required key, for records that have readers of their own.
    Result<nlohmann::json> value(std::string_view key) const;

    const InvokeRequest& request() const { return m_request; }

    // "invalid args `key` for command `command`: reason".
    Error invalid(std::string_view key, const std::string& reason) const;
    Error missing(std::string_view key) const;

private:
    // The value, or null when the key is absent or null.
    const nlohmann::json* find(std::string_view key) const;

    const InvokeRequest& m_request;
};

// "invalid type: string \"x\", expected a boolean": what a JSON value is, for type errors.
std::string describe_json(const nlohmann::json&);

} // namespace trov::shell
