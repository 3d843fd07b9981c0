// Runs under pam_wrapper (see CMakeLists.txt): the "login" service is pam_matrix with a password
// file of this test's own.
#include "passkey/user_verification.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace trov;
using namespace trov::passkey;

namespace {

// Writes a password file for the current user with password "correct horse" for the "login"
// service. PAM_MATRIX_PASSWD points pam_matrix at that file, and the path includes the process id.
class PamVerification : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable is present only when pam_wrapper is preloaded.
        ASSERT_NE(std::getenv("PAM_WRAPPER"), nullptr) << "run through ctest, which preloads pam_wrapper";
        auto name = current_user_name();
        ASSERT_TRUE(name.ok());
        user = *name;
        passdb = std::filesystem::temp_directory_path() / ("trov-pam-" + std::to_string(::getpid()));
        // One line per user in the form name:password:service.
        std::ofstream(passdb) << user << ":correct horse:login\n";
        ::setenv("PAM_MATRIX_PASSWD", passdb.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove(passdb); }

    std::string user;
    std::filesystem::path passdb;
};

TEST_F(PamVerification, TheServiceCanVerifyTheUser)
{
    // An empty service name or an empty user cannot be verified.
    EXPECT_TRUE(pam_can_verify(pam_service, user));
    EXPECT_FALSE(pam_can_verify("", user));
    EXPECT_FALSE(pam_can_verify(pam_service, ""));
}

TEST_F(PamVerification, OnlyTheRightPasswordPasses)
{
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        bool passes;
    };
    // Only the exact password passes: a longer password, a prefix, an empty one and an unknown
    // user all fail.
    const Case cases[] = {
        {"the right password", user, "correct horse", true},
        {"a wrong password", user, "correct horse battery", false},
        {"a prefix of the password", user, "correct", false},
        {"an empty password", user, "", false},
        {"another user with that password", "nobody-" + user, "correct horse", false},
    };
    for (const auto& c : cases) {
        Status checked = pam_check_password(pam_service, c.user, SecretBytes::from_text(c.password));
        EXPECT_EQ(checked.ok(), c.passes) << c.name << (checked.ok() ? "" : ": " + checked.error().message);
        // Wrong passwords for the real user must fail as PermissionDenied; the unknown user's
        // error kind is left unchecked.
        if (!checked.ok() && c.user == user) {
            EXPECT_EQ(checked.error().kind, ErrorKind::PermissionDenied) << c.name;
        }
    }
}

} // namespace
