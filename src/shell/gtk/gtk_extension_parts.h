#pragma once

// Pieces shared by the files of the extension layer.

#include "shell/extensions.h"
#include "shell/gtk/gtk_script_messages.h"
#include "shell/invoke.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace trov::shell::gtk {

class GtkExtensionController;

// The one answer to a script message: JSON text {"ok": true, "value": ...} or {"ok": false,
// "error": "..."}. An answer that never comes reaches the script as undefined once the responder
// is dropped.
Responder reply_to(WebKitScriptMessageReply*, JSCValue* message);

// The text of an extension's message "<token>:<text>", once `known` accepts its token and its
// nesting is within the extension channels' limit (shell/message_entry.h); none when it is
// refused, which the responder then answers, with `stranger` for a message of no current
// document.
std::optional<std::string> extension_message(JSCValue* message, const std::function<bool(std::string_view token)>& known,
    const std::string& stranger, Responder&);

// The text a script that the host ran in an extension page gave back: empty for a value that is
// no text, none for a text longer than such answers are (shell/message_entry.h), which is not
// read.
std::optional<std::string> page_answer(JSCValue*);

// An extension page in its web view; defined in gtk_extension_pages.cpp. With `related`, the
// page joins the web process of that other extension page.
Result<std::shared_ptr<ExtensionPage>> open_extension_page(const std::weak_ptr<GtkExtensionController>&, WebKitWebContext*,
    WebKitWebView* related, const ExtensionPageSpec&);
// The page's web view; null once it is gone.
WebKitWebView* extension_page_view(const ExtensionPage&);

// The extension whose page asks for `uri` through this web view, or empty when the asking
// document is not the extension's own (any web view but an extension page's, too).
std::string extension_requesting(WebKitWebView*, std::string_view uri);

} // namespace trov::shell::gtk
