// Every editor test starts as a returning user who has accepted the agreement, so that an editor
// shows its panels rather than the first-run page. The agreement tests take the acceptance back
// for a case and give it again afterwards (AgreementTest.cpp).
#include "panels/AgreementPanel.h"

#include <gtest/gtest.h>

namespace
{
struct AcceptedAgreement : ::testing::Environment
{
    void SetUp() override { recordAgreementAcceptance(); }
};

[[maybe_unused]] auto* const acceptedAgreement = ::testing::AddGlobalTestEnvironment (new AcceptedAgreement);
} // namespace
