/*
 * Tests the single-instance handover over a Unix socket. A later start sends its arguments and
 * working folder to the running instance, which focuses its window and replies. The tests cover a
 * listener that belongs to another user, a socket left behind by a crash, connections that send
 * slowly or stop halfway, and a socket folder that only the user may use. Helpers open raw sockets
 * to play the other end. another_user replaces the peer uid lookup so every connection appears to
 * come from a different user. The InstanceFolder tests check how the socket path is chosen and how
 * its folder is made private.
 */
#include "shell/plugins/instance_folder.h"
#include "shell/plugins/single_instance.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

using namespace trov;
using namespace trov::testing;
using namespace std::chrono_literals;

namespace {

// A socket file descriptor that closes when the test is done with it.
struct Socket {
    // -1 means no descriptor; copying is deleted so the descriptor is closed once.
    int fd = -1;
    explicit Socket(int fd)
        : fd(fd)
    {
    }
    Socket(const Socket&) = delete;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Copies at most one byte less than sun_path holds, so the last byte stays zero from the
// value-initialised struct and the path stays terminated even when it is cut short.
sockaddr_un address_of(const std::filesystem::path& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A listener on `path` that is no instance of ours: it accepts and hears what comes.
Socket listen_at(const std::filesystem::path& path)
{
    // Creates the parent folders first so bind can make the socket file; listens with a backlog of
    // 4.
    std::filesystem::create_directories(path.parent_path());
    Socket listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = address_of(path);
    EXPECT_EQ(::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(listener.fd, 4), 0);
    // The descriptor is moved out so the local's destructor does not close it, and it is returned
    // as a new Socket.
    return Socket(std::exchange(listener.fd, -1));
}

Socket connect_to(const std::filesystem::path& path)
{
    Socket client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = address_of(path);
    EXPECT_EQ(::connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // As in listen_at, the local gives up its descriptor to the Socket that is returned.
    return Socket(std::exchange(client.fd, -1));
}

// Everything the other end sends until it closes, waiting at most `timeout` for each piece.
std::optional<std::string> read_until_closed(int fd, std::chrono::milliseconds timeout = 10s)
{
    // Returns the text gathered once read reports end of stream or an error, and nullopt if any
    // wait passes its timeout with nothing to read.
    std::string text;
    while (true) {
        pollfd waiter {fd, POLLIN, 0};
        if (::poll(&waiter, 1, int(timeout.count())) != 1)
            return std::nullopt;
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, size_t(n));
    }
}

// Stands in for another user at the other end of every connection.
std::optional<uid_t> another_user(int)
{
    // One more than our own uid, so the peer check never sees the same user.
    return ::getuid() + 1;
}

// The handover is queued from another thread, so this waits until work appears and then settles to
// run it.
void wait_for_main_thread_work(AppFixture& fixture)
{
    while (fixture.platform().queue().pending() == 0)
        std::this_thread::sleep_for(1ms);
    fixture.settle();
}

// The arguments and working folder a second start passes on.
const shell::SecondStart later_start {{"trov-vimbotarnel", "--later"}, "/home/user"};

TEST(SingleInstance, ALaterStartTellsAnotherUsersListenerNothing)
{
    AppFixture fixture;
    auto socket = fixture.root() / "instance" / "socket";
    Socket listener = listen_at(socket);
    // A listener run by another user gets nothing: forwarding reports ForeignListener.
    EXPECT_EQ(shell::forward_to_running_instance(socket, later_start, another_user), shell::Handover::ForeignListener);
    Socket heard(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(heard.fd, 0);
    // The connection is accepted but closes without a single byte.
    EXPECT_EQ(read_until_closed(heard.fd), "");
}

TEST(SingleInstance, AStartThatFindsAnotherUsersListenerRunsOnItsOwn)
{
    AppFixture fixture;
    auto socket = fixture.root() / "instance" / "socket";
    Socket listener = listen_at(socket);
    // The listener holds the instance lock, as a running instance does.
    Socket lock(::open((socket.parent_path() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Holding the lock keeps the app from taking over as listener.
    ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);
    fixture.options.single_instance.peer_uid = another_user;
    // The app still opens its window and runs on its own without listening, and exits with status
    // 0.
    int status = fixture.run([&](shell::App& app) {
        ASSERT_TRUE(fixture.window("trov"));
        EXPECT_FALSE(app.plugin<shell::SingleInstancePlugin>()->listening());
    });
    EXPECT_EQ(status, 0);
    Socket heard(::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(heard.fd, 0);
    // The foreign listener again receives an empty connection.
    EXPECT_EQ(read_until_closed(heard.fd), "");
}

TEST(SingleInstance, TheListenerHearsOnlyTheSameUser)
{
    AppFixture fixture;
    fixture.options.single_instance.peer_uid = another_user;
    fixture.run([&](shell::App& app) {
        ASSERT_TRUE(app.plugin<shell::SingleInstancePlugin>()->listening());
        // The listener is our own, but every peer now looks foreign, so the handover fails.
        EXPECT_EQ(shell::forward_to_running_instance(fixture.options.single_instance.socket, later_start), shell::Handover::Failed);
        fixture.settle();
        // Nothing is queued and the window is never focused.
        EXPECT_EQ(fixture.platform().queue().pending(), 0u);
        const auto& actions = fixture.window("trov")->actions;
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "focus"), 0);
    });
}

TEST(SingleInstance, StartsThatSendSlowlyHoldUpNoOther)
{
    AppFixture fixture;
    // Time enough that the slow starts are still being heard when the normal one comes.
    fixture.options.single_instance.deadline = std::chrono::hours(1);
    fixture.run([&](shell::App&) {
        const auto& socket = fixture.options.single_instance.socket;
        Socket silent = connect_to(socket);
        Socket halting = connect_to(socket);
        // Ten bytes: the opening of a message with no end.
        ASSERT_EQ(::write(halting.fd, "{\"args\": [", 10), 10);
        // The normal start is delivered while the slow connections are still open.
        EXPECT_EQ(shell::forward_to_running_instance(socket, later_start), shell::Handover::Delivered);
        wait_for_main_thread_work(fixture);
        EXPECT_EQ(fixture.window("trov")->actions.back(), "focus");
        // The slow ones are still heard: the rest of a message is taken.
        const std::string rest = "\"x\"], \"cwd\": \"/\"}";
        ASSERT_EQ(::write(halting.fd, rest.data(), rest.size()), ssize_t(rest.size()));
        ::shutdown(halting.fd, SHUT_WR);
        // The completed message is answered with a reply instead of an empty close.
        EXPECT_EQ(read_until_closed(halting.fd), "\x01");
    });
}

TEST(SingleInstance, AStartThatRunsOutOfTimeIsCutOffUnanswered)
{
    AppFixture fixture;
    // A 50 ms deadline cuts off the half-sent message well within the 10 s that read_until_closed
    // waits.
    fixture.options.single_instance.deadline = 50ms;
    fixture.run([&](shell::App&) {
        Socket halting = connect_to(fixture.options.single_instance.socket);
        ASSERT_EQ(::write(halting.fd, "{\"args\": [", 10), 10);
        // An empty result means the listener closed the connection without replying.
        EXPECT_EQ(read_until_closed(halting.fd), "");
        // The listener still serves the next.
        EXPECT_EQ(shell::forward_to_running_instance(fixture.options.single_instance.socket, later_start), shell::Handover::Delivered);
    });
}

TEST(SingleInstance, ACrashedInstancesSocketIsTakenOver)
{
    AppFixture fixture;
    auto socket = fixture.root() / "instance" / "socket";
    // What a crashed instance leaves: its socket file, with no one listening, and its lock file,
    // which the kernel let go of when the process ended.
    { Socket crashed = listen_at(socket); }
    { Socket lock(::open((socket.parent_path() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); }
    ASSERT_TRUE(std::filesystem::exists(socket));
    // The socket file is there but nobody listens, so forwarding reports NoListener.
    EXPECT_EQ(shell::forward_to_running_instance(socket, later_start), shell::Handover::NoListener);
    fixture.run([&](shell::App& app) {
        // The app takes over the path and listens, and a later start reaches it.
        EXPECT_TRUE(app.plugin<shell::SingleInstancePlugin>()->listening());
        EXPECT_EQ(shell::forward_to_running_instance(socket, later_start), shell::Handover::Delivered);
        wait_for_main_thread_work(fixture);
        EXPECT_EQ(fixture.window("trov")->actions.back(), "focus");
    });
}

TEST(SingleInstance, AnEndedInstanceLetsTheNextOneListen)
{
    AppFixture first;
    auto socket = first.options.single_instance.socket;
    first.run([&](shell::App& app) { EXPECT_TRUE(app.plugin<shell::SingleInstancePlugin>()->listening()); });
    // The socket file is removed when the first instance ends.
    EXPECT_FALSE(std::filesystem::exists(socket));

    AppFixture next;
    // The second instance reuses the same path.
    next.options.single_instance.socket = socket;
    next.run([&](shell::App& app) {
        EXPECT_TRUE(app.plugin<shell::SingleInstancePlugin>()->listening());
        EXPECT_EQ(shell::forward_to_running_instance(socket, later_start), shell::Handover::Delivered);
    });
}

TEST(SingleInstance, TheSocketFolderIsTheUsersAlone)
{
    AppFixture fixture;
    fixture.run([&](shell::App&) {
        struct stat status {};
        // lstat reports the folder itself, not the target of a link, so the mode and owner checked
        // are the folder's own.
        ASSERT_EQ(::lstat(fixture.options.single_instance.socket.parent_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(status.st_uid, ::getuid());
    });
}

TEST(InstanceFolder, TheRuntimeFolderWhenItIsPrivateElseTheCache)
{
    TempDir dir;
    // Creates a folder and then sets its permissions exactly, replacing whatever mode it got at
    // creation.
    auto make_folder = [&](const char* name, std::filesystem::perms perms) {
        auto folder = dir.path() / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, perms);
        return folder;
    };
    auto private_runtime = make_folder("runtime", std::filesystem::perms::owner_all);
    auto open_runtime = make_folder("shared", std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    auto link = dir.path() / "link";
    std::filesystem::create_directory_symlink(private_runtime, link);
    auto cache = dir.path() / "cache";
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> runtime;
        std::filesystem::path cache;
        std::filesystem::path socket;
    };
    // The runtime folder is used only when it is an absolute, existing, real folder that others
    // cannot enter; any other runtime path falls back to the cache. When neither path is absolute
    // the result is an empty path. The folder name is the identifier followed by ".instance".
    const Case cases[] = {
        {"PrivateRuntime", private_runtime, cache, private_runtime / "com.example.app.instance" / "socket"},
        {"NoRuntime", std::nullopt, cache, cache / "com.example.app.instance" / "socket"},
        {"RuntimeOthersMayEnter", open_runtime, cache, cache / "com.example.app.instance" / "socket"},
        {"RuntimeALink", link, cache, cache / "com.example.app.instance" / "socket"},
        {"RuntimeMissing", dir.path() / "missing", cache, cache / "com.example.app.instance" / "socket"},
        {"RuntimeRelative", std::filesystem::path("runtime"), cache, cache / "com.example.app.instance" / "socket"},
        {"NothingAbsolute", std::nullopt, std::filesystem::path("cache"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::single_instance_socket("com.example.app", c.runtime, c.cache), c.socket) << c.name;
}

TEST(InstanceFolder, MadeTheUsersAloneOrRefused)
{
    TempDir dir;
    auto mode_of = [](const std::filesystem::path& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        return status.st_mode & 0777;
    };
    auto fresh = dir.path() / "a" / "b" / "fresh";
    // Missing parent folders are created and the new folder gets mode 0700.
    ASSERT_TRUE(shell::make_private_folder(fresh).ok());
    EXPECT_EQ(mode_of(fresh), 0700u);

    auto open = dir.path() / "open";
    std::filesystem::create_directories(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    // An existing folder that anyone may use is narrowed to 0700.
    ASSERT_TRUE(shell::make_private_folder(open).ok());
    EXPECT_EQ(mode_of(open), 0700u);

    // A link could lead anywhere, another user's folder included.
    auto link = dir.path() / "link";
    std::filesystem::create_directory_symlink(open, link);
    EXPECT_FALSE(shell::make_private_folder(link).ok());

    auto file = dir.path() / "file";
    { std::ofstream(file) << "x"; }
    // A regular file in place of the folder is refused.
    EXPECT_FALSE(shell::make_private_folder(file).ok());
}

} // namespace
