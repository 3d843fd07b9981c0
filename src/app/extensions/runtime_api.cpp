// The runtime methods of runtime_api.h, with their arguments checked first.

#include "app/extensions/runtime_api.h"

#include "app/extensions/api_args.h"

#include <map>

namespace trov::extensions {

namespace {

// The processor as browsers name it.
#if defined(__x86_64__)
constexpr const char* arch = "x86-64";
// The two names agree on every processor except 64-bit ARM, where nacl_arch stays "arm" while arch
// is "arm64".
constexpr const char* nacl_arch = "x86-64";
#elif defined(__aarch64__)
constexpr const char* arch = "arm64";
constexpr const char* nacl_arch = "arm";
#elif defined(__i386__)
constexpr const char* arch = "x86-32";
constexpr const char* nacl_arch = "x86-32";
#elif defined(__arm__)
constexpr const char* arch = "arm";
constexpr const char* nacl_arch = "arm";
#else
// Any other processor answers "unknown" in both fields, so the call still resolves.
constexpr const char* arch = "unknown";
constexpr const char* nacl_arch = "unknown";
#endif

// Kept per host through namespace_state and keyed by the calling extension's id, so a later call
// from the same extension overwrites its earlier address.
struct UninstallUrls {
    std::map<std::string, std::string> extensions;
};

void get_platform_info(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    // The signature lists no parameters; when the check fails, the call is rejected with
    // check_arguments' own message.
    if (Status checked = check_arguments({"runtime.getPlatformInfo", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    responder.resolve({{"os", "linux"}, {"arch", arch}, {"nacl_arch", nacl_arch}});
}

void set_uninstall_url(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    const Signature signature{"runtime.setUninstallURL", {{"url", string_shape()}}};
    if (Status checked = check_arguments(signature, args); !checked.ok())
        return responder.reject(checked.error().message);
    const std::string url = args[0].get<std::string>();
    // Addresses of up to 1023 characters are kept; one of 1024 characters is refused.
    if (url.size() > 1023)
        return responder.reject("URL is too long.");
    if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://"))
        return responder.reject("Invalid URL: \"" + url + "\".");
    host.namespace_state<UninstallUrls>().extensions[caller.key.extension] = url;
    responder.resolve();
}

void request_update_check(Host&, Caller&, const nlohmann::json& args, shell::Responder& responder)
{
    if (Status checked = check_arguments({"runtime.requestUpdateCheck", {}}, args); !checked.ok())
        return responder.reject(checked.error().message);
    // Always answers no_update, whatever the extension's state.
    responder.resolve({{"status", "no_update"}});
}

const Method methods[] = {
    {"runtime.getPlatformInfo", From::Pages, false, "", get_platform_info},
    {"runtime.setUninstallURL", From::Pages, false, "", set_uninstall_url},
    {"runtime.requestUpdateCheck", From::Pages, false, "", request_update_check},
};

} // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const Method> runtime_methods()
{
    return methods;
}

} // namespace trov::extensions
