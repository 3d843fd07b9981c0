#pragma once

// Pieces shared by the files of the extension layer.

#include "shell/extensions.h"
#include "shell/invoke.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace trov::shell::gtk {

class GtkExtensionController;

// The one answer to a script message: JSON text {"ok": true, "value": ...} or {"ok": false,
// "error": "..."}. An answer that never comes reaches the script as undefined once the responder
// is dropped.
Responder reply_to(WebKitScriptMessageReply*, JSCValue* message);

std::string text_of(JSCValue*);

// An extension page in its web view; defined in gtk_extension_pages.cpp.
Result<std::shared_ptr<ExtensionPage>> open_extension_page(const std::weak_ptr<GtkExtensionController>&, WebKitWebContext*,
    const ExtensionPageSpec&);

// The extension whose page this web view shows, or empty for any other web view.
std::string extension_of_page(WebKitWebView*);

} // namespace trov::shell::gtk
