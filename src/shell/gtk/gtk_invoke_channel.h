#pragma once

// The invoke channel on WebKitGTK. Pages call through the shell's page-side internals, which post
// each call to the native handler themselves, in one hop. Messages carry no sender, and the
// engine gives a popup its opener's content manager, so the internals of each web view's top
// frame are told the token of their document once it is bound (gtk_document_binding.h), and
// calls are routed by that token alone. A frame other than the top one never gets a token. The
// internals keep it where page scripts cannot read it; were a page to pass it on anyway, it would
// name only that page's own document, and it is void from the next commit on.
//
// The features of a window.open call go through a relay in the shell's private script world,
// which only the top frame's relay passes on, with the same token.

#include "shell/window.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

namespace trov::shell::gtk {

class DocumentBinding;
class GtkShellWindow;

namespace invoke_channel {

// The shell's own script world, where the relays run; pages cannot reach it.
inline constexpr const char* private_world = "trov-shell";

// Adds the shell's scripts and message handlers to a new content manager.
void install(WebKitUserContentManager*, const std::string& label);

// After a commit: a popup runs its opener's page scripts, so its new document learns here that
// it is a popup.
void page_committed(WebKitWebView*, bool popup);

// Hands the internals of the page's world the token of the document that reported `address`,
// or none when it was refused.
void document_reported(WebKitWebView*, const DocumentBinding&, const std::string& address);

// The features of the last window.open call of the opener's top frame for this address, taken
// once.
WindowFeatures take_open_features(const GtkShellWindow& opener, const std::string& url);

} // namespace invoke_channel

} // namespace trov::shell::gtk
