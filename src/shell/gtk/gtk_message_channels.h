#pragma once

// The application's message channels on WebKitGTK. Each is a script message handler with reply
// in the shell's private world, registered once per content manager (a popup shares its
// opener's). The page asks through its internals (`post`), a relay in the private world carries
// the message with the token of its document, and the message reaches the application only when
// that token is the current document's (gtk_document_binding.h). Frames below the top never get
// a token: their messages get the channel's refusal.

#include "shell/message_channel.h"

#include <webkit2/webkit2.h>

#include <vector>

namespace trov::shell::gtk::message_channels {

void install(WebKitUserContentManager*, const std::vector<MessageChannel>&);

} // namespace trov::shell::gtk::message_channels
