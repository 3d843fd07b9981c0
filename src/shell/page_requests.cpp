/*
 * Gives each pending request a single answer. settle claims the answer for the first caller.
 * abandon settles a request without answering it and runs the abandoned handler once.
 * close_when_abandoned hooks a dialog's closing to that handler.
 */
#include "shell/page_requests.h"

namespace trov::shell {

void PendingRequest::on_abandoned(std::function<void()> handler)
{
    if (m_abandoned) {
        if (handler)
            handler();
        return;
    }
    m_on_abandoned = std::move(handler);
}

void PendingRequest::abandon()
{
    // A request that was already answered is never marked abandoned, so its handler never runs.
    if (m_settled)
        return;
    m_settled = true;
    m_abandoned = true;
    release();
    // The handler is moved out of the member before it runs, so it can run only once and the
    // request no longer holds it.
    if (auto handler = std::move(m_on_abandoned))
        handler();
}

void close_when_abandoned(PendingRequest& request, const std::shared_ptr<DialogHandle>& dialog)
{
    // Weak: the dialog's answer holds the request, the request must not hold the dialog.
    std::weak_ptr<DialogHandle> weak = dialog;
    request.on_abandoned([weak] {
        if (auto open = weak.lock())
            open->close();
    });
}

bool PendingRequest::settle()
{
    if (m_settled)
        return false;
    m_settled = true;
    return true;
}

} // namespace trov::shell
