// The extension API on the host's side: one table from "namespace.method" to its handler, which
// says where the method may be called from and what permission it needs before it runs.

#include "app/extensions/api_table.h"
#include "app/extensions/extension_files.h"
#include "app/extensions/host.h"
#include "app/extensions/storage_api.h"

#include <unordered_map>

namespace trov::extensions {

namespace {

// ---- runtime and ports ----

std::vector<ContextKey> page_receivers(Host& host, const Caller& caller)
{
    return host.router().listeners(caller.key.extension, [&](const ContextKey& key) { return key.is_page() && key != caller.key; });
}

void runtime_send_message(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    host.router().send(page_receivers(host, caller), arg(args, 0), caller.sender, responder);
}

void runtime_connect(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    std::string port = text_arg(args, 0);
    if (port.empty())
        return responder.reject("A port needs an id");
    host.router().connect(caller.key, port, text_arg(args, 1), page_receivers(host, caller), caller.sender);
    responder.resolve();
}

void port_post_message(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    host.router().port_message(caller.key, text_arg(args, 0), arg(args, 1));
    responder.resolve();
}

void port_disconnect(Host& host, Caller& caller, const nlohmann::json& args, shell::Responder& responder)
{
    host.router().port_disconnect(caller.key, text_arg(args, 0));
    responder.resolve();
}

void runtime_open_options_page(Host& host, Caller& caller, const nlohmann::json&, shell::Responder& responder)
{
    const auto& extension = caller.extension.extension;
    // Success only when a page will open; it opens after the answer.
    if (!extension.options_page || !page_address(caller.extension.base_url, *extension.options_page))
        return responder.reject("Could not create an options page.");
    responder.resolve();
    host.show_page_later(caller.key.extension);
}

void runtime_reload(Host& host, Caller& caller, const nlohmann::json&, shell::Responder& responder)
{
    responder.resolve();
    forget_session_storage(host, caller.key.extension);
    host.reload_extension(caller.key.extension);
}

} // namespace

void Host::call(Caller& caller, const std::string& name, const nlohmann::json& args, shell::Responder responder)
{
    static const Method methods[] = {
        {"runtime.sendMessage", From::Anywhere, true, "", runtime_send_message},
        {"runtime.connect", From::Anywhere, true, "", runtime_connect},
        {"port.postMessage", From::Anywhere, true, "", port_post_message},
        {"port.disconnect", From::Anywhere, true, "", port_disconnect},
        {"runtime.openOptionsPage", From::Pages, false, "", runtime_open_options_page},
        {"runtime.reload", From::Pages, false, "", runtime_reload},
    };
    // Every method by its name, indexed once: this file's table first, then those of the
    // namespaces in files of their own; where two tables name a method, the first one's is it.
    static const std::unordered_map<std::string_view, const Method*> by_name = [] {
        std::unordered_map<std::string_view, const Method*> all;
        std::vector<std::span<const Method>> tables{methods};
        tables.insert(tables.end(), namespace_tables().begin(), namespace_tables().end());
        for (auto table : tables) {
            for (const Method& method : table)
                all.emplace(method.name, &method);
        }
        return all;
    }();
    auto found = by_name.find(name);
    if (found == by_name.end())
        return responder.reject(name + " is not supported");
    const Method* method = found->second;
    if (method->from == From::Pages && caller.content)
        return responder.reject(name + " is not available to content scripts");
    if (!method->permission.empty() && !caller.extension.granted_permissions.contains(std::string(method->permission)))
        return responder.reject(name + " requires the \"" + std::string(method->permission) + "\" permission");
    if (method->messaging) {
        // Messages to the extension's pages start its suspended service worker.
        if (name == "runtime.sendMessage" || name == "runtime.connect")
            wake_worker(caller.key.extension);
        auto later = [this, caller, run = method->run, args, responder]() mutable { run(*this, caller, args, responder); };
        if (wait_for_background(caller.key.extension, later))
            return;
    }
    method->run(*this, caller, args, responder);
}

} // namespace trov::extensions
