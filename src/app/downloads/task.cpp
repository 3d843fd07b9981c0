#include "app/downloads/task.h"

#include "app/downloads/headers.h"
#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace trov {

namespace {

// The answer of a download that the application's quit stopped; nobody is left to see it.
constexpr const char* quitting_error = "Download stopped: the application is quitting";

std::optional<uint64_t> content_length(const HeaderList& headers)
{
    auto text = find_header(headers, "Content-Length");
    if (!text)
        return std::nullopt;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// Receives the final response of one request: for a 2xx response it creates the file and
// writes each piece of the body completely before the next is read; of any other response only
// the status and headers are kept.
class FileSink final : public ResponseSink {
public:
    FileSink(const std::filesystem::path& path, DownloadNameRegistry& names)
        : m_path(path)
        , m_names(names)
    {
    }

    ~FileSink() override
    {
        if (m_file)
            discard();
    }

    BodyUse on_head(const ResponseHead& head) override
    {
        m_head = head;
        if (head.status < 200 || head.status > 299) {
            // The body of a redirect or an error page is not saved. A short one is read and
            // dropped so its connection can serve the next request.
            auto length = content_length(head.headers);
            return length && *length <= uint64_t(max_drained_body) ? BodyUse::Drain : BodyUse::Stop;
        }
        auto created = create_download_file(m_path, m_names);
        if (!created.ok()) {
            m_create_error = std::move(created).error();
            return BodyUse::Stop;
        }
        m_file = std::move(created).value();
        return BodyUse::Read;
    }

    bool on_body(const char* data, size_t size) override
    {
        if (m_file->name.abandoned())
            return false;
        while (size > 0) {
            ssize_t written = ::write(m_file->fd, data, size);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                m_write_error = errno_error("", errno);
                return false;
            }
            data += written;
            size -= size_t(written);
            note_written(*m_file, size_t(written));
        }
        return true;
    }

    const ResponseHead& head() const { return m_head; }
    const std::optional<Error>& create_error() const { return m_create_error; }
    const std::optional<Error>& write_error() const { return m_write_error; }
    // The application quit and deleted the file.
    bool abandoned() const { return m_file && m_file->name.abandoned(); }
    bool cancelled() const override { return abandoned(); }

    // Moves the complete file to its final name and answers that; on failure the file stays
    // for `discard` (abandoned() tells whether the application quit meanwhile).
    Result<std::filesystem::path> publish()
    {
        auto saved = publish_download_file(*m_file);
        if (saved.ok())
            m_file.reset();
        return saved;
    }

    // Closes and deletes the partial file, then gives up its name.
    void discard()
    {
        discard_download_file(*m_file);
        m_file.reset();
    }

private:
    std::filesystem::path m_path;
    DownloadNameRegistry& m_names;
    ResponseHead m_head;
    std::optional<CreatedFile> m_file;
    std::optional<Error> m_create_error;
    std::optional<Error> m_write_error;
};

} // namespace

Result<std::filesystem::path> run_download(const DownloadFileParams& params, DownloadEnvironment& environment)
{
    return run_download(params, environment, download_client(), DownloadNameRegistry::process_wide());
}

Result<std::filesystem::path> run_download(const DownloadFileParams& params, DownloadEnvironment& environment,
    const Result<std::shared_ptr<DownloadClient>>& client, DownloadNameRegistry& names)
{
    const std::optional<std::string>& language = params.language;
    auto fail = [&](DownloadMessage message, Error error) -> Error {
        environment.toast(message, language);
        return error;
    };

    environment.toast(DownloadMessage::Started, language);

    auto folder = environment.download_dir();
    if (!folder.ok())
        return fail(DownloadMessage::CannotSave, std::move(folder).error());

    std::filesystem::path path = *folder / sanitize_download_filename(params.filename);
    if (!is_valid_utf8(path.native()))
        return make_error("Invalid output path", ErrorKind::InvalidInput);

    auto parsed = Url::parse(params.url);
    if (!parsed.ok())
        return make_error("Invalid URL: " + parsed.error().message, ErrorKind::InvalidInput);
    Url target = std::move(parsed).value();

    std::optional<std::string> referrer = trusted_page_url(params.page_url, environment.window_url());

    if (!client.ok())
        return fail(DownloadMessage::Failed, client.error());

    for (int hops = 0;;) {
        if (!target.is_http())
            return fail(DownloadMessage::Failed, make_error("Downloads require an HTTP(S) URL", ErrorKind::InvalidInput));

        HeaderList headers = build_download_headers(environment.cookie_header(target), params.user_agent, referrer, target);
        // The next hop's referrer is the Referer this request really carries.
        referrer = find_header(headers, "Referer");
        if (referrer && !is_visible_ascii(*referrer))
            referrer.reset();

        FileSink sink(path, names);
        FetchOutcome outcome = (*client)->get(target, headers, sink);
        if (!outcome.head_received)
            return fail(DownloadMessage::Failed, make_error(outcome.error.value_or("no response")));

        const ResponseHead& head = sink.head();
        RedirectStep step = next_redirect_step(head.status, find_header(head.headers, "Location"), target, hops);
        if (auto* error = std::get_if<Error>(&step))
            return fail(DownloadMessage::Failed, std::move(*error));
        if (auto* redirect = std::get_if<FollowRedirect>(&step)) {
            target = std::move(redirect->target);
            ++hops;
            continue;
        }

        if (head.status < 200 || head.status > 299)
            return fail(DownloadMessage::Failed, make_error("Download failed with HTTP status " + http_status_text(head.status, head.reason)));

        if (sink.create_error())
            return fail(DownloadMessage::CannotSave, make_error("Failed to create file: " + sink.create_error()->message, sink.create_error()->kind));

        if (sink.abandoned()) {
            sink.discard();
            return make_error(quitting_error);
        }
        if (sink.write_error()) {
            sink.discard();
            return fail(DownloadMessage::CannotSave, make_error("Failed to write chunk: " + sink.write_error()->message, sink.write_error()->kind));
        }
        if (outcome.error) {
            // The body broke off: no toast of its own, the page hears the reason.
            sink.discard();
            return make_error("Failed to get chunk: " + *outcome.error);
        }

        auto published = sink.publish();
        if (!published.ok()) {
            bool quitting = sink.abandoned();
            sink.discard();
            if (quitting)
                return make_error(quitting_error);
            return fail(DownloadMessage::CannotSave, make_error("Failed to finish writing file: " + published.error().message, published.error().kind));
        }
        std::filesystem::path saved = std::move(published).value();
        environment.finished(saved, language);
        return saved;
    }
}

} // namespace trov
