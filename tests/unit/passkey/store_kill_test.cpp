// The passkey store is never left half-written: a process killed (SIGKILL) while it saves leaves
// a store that still parses and holds every passkey whose save had finished.
#include "passkey/store.h"
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace trov;
using namespace trov::passkey;

namespace {

Passkey numbered(size_t n)
{
    // Long names make each save take long enough for kills to land inside it.
    return Passkey {"id-" + std::to_string(n), "example.com", "user-" + std::to_string(n), std::string(4000, 'n'), std::string(4000, 'd'),
        "a2V5", 1700000000 + n};
}

// Saves passkeys from `first` on, telling the parent the number of each finished save.
[[noreturn]] void save_forever(const std::filesystem::path& store, size_t first, int report)
{
    for (size_t n = first;; ++n) {
        if (!save_passkey(store, numbered(n), [](const std::string&) { }).ok())
            _exit(2);
        if (::write(report, &n, sizeof n) != sizeof n)
            _exit(3);
    }
}

TEST(PasskeyStoreDurability, AKillDuringSavesLosesNoFinishedPasskey)
{
    trov::testing::TempDir dir;
    const auto store = dir.path() / "data" / "passkeys.json";
    size_t finished = 0;
    for (int round = 0; round < 12; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            save_forever(store, finished, fds[1]);
        }
        ::close(fds[1]);
        // Let a few saves finish, then kill the writer in the middle of the next ones.
        size_t wanted = finished + 1 + size_t(round % 4);
        size_t last = 0;
        while (finished < wanted && ::read(fds[0], &last, sizeof last) == sizeof last)
            finished = last + 1;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Saves that finished between the last report and the kill count too.
        while (::read(fds[0], &last, sizeof last) == sizeof last)
            finished = last + 1;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

        auto read = read_passkey_store(store, [](const std::string&) { });
        ASSERT_TRUE(read.ok()) << "round " << round << ": " << read.error().message;
        ASSERT_GE(read->passkeys.size(), finished) << "round " << round;
        ASSERT_LE(read->passkeys.size(), finished + 1) << "round " << round << ": only the save in flight may have landed";
        for (size_t n = 0; n < finished; ++n)
            ASSERT_EQ(read->passkeys[n], numbered(n)) << "round " << round << ", passkey " << n;
        finished = read->passkeys.size();
    }
    EXPECT_GE(finished, 12u);
}

} // namespace
