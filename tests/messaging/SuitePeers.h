#pragma once
// Real servers a whole test suite shares: started before the suite's first test and stopped, by
// process id, after its last. Peers is MailPeers or WebPeers; a start that failed leaves its
// reason in startError_, for the suite's SetUp to fail each test with.
//
//   class LoginTest : public testing::WithSuitePeers<MailPeers> { ... peers_->Imap() ... };

#include <gtest/gtest.h>

#include <string>

namespace tarv::testing {

template <typename Peers, typename Base = ::testing::Test> class WithSuitePeers : public Base {
  protected:
    static void SetUpTestSuite() {
        peers_ = new Peers;
        if (!peers_->Start())
            startError_ = peers_->Error();
    }
    static void TearDownTestSuite() {
        delete peers_;
        peers_ = nullptr;
    }

    static inline Peers* peers_ = nullptr;
    static inline std::string startError_;
};

} // namespace tarv::testing
