#pragma once

#include "support/KeyringTool.h"
#include "vault/KeyringVault.h"

#include <gtest/gtest.h>

namespace korvanta::testing {

// A keyring store under a service name of its own in the session's private keyring.
class KeyringFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inKeyringSession())
            << "keyring tests run only inside tests/support/keyring-session.sh";
    }

    const std::string service = testServiceName();
    KeyringVault vault{service};
};

} // namespace korvanta::testing
