// Helper processes: a helper answers over its connection, runs apart from
// this process, holds no connection of the helpers started before it, and
// is gone once stopped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "platform/helper_process.h"

namespace {

std::mutex steady;

// Answers each number with twice it and this process's id, until the
// connection ends.
int doubling(std::intptr_t connection) {
  for (long long number = 0; platform::receiveAll(connection, &number, sizeof number);) {
    const long long answer[2] = {2 * number, static_cast<long long>(::getpid())};
    if (!platform::sendAll(connection, answer, sizeof answer)) return 1;
  }
  return 0;
}

// Answers each file descriptor with whether it is open here.
int probing(std::intptr_t connection) {
  for (int fd = 0; platform::receiveAll(connection, &fd, sizeof fd);) {
    const int open = ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    if (!platform::sendAll(connection, &open, sizeof open)) return 1;
  }
  return 0;
}

TEST(HelperProcesses, AHelperAnswersFromAProcessOfItsOwn) {
  platform::HelperProcess helper;
  ASSERT_TRUE(platform::startHelper(helper, steady, doubling));
  EXPECT_GT(helper.process, 0);
  for (long long number : {21LL, -7LL, 1LL << 40}) {
    long long answer[2] = {};
    ASSERT_TRUE(platform::sendAll(helper.connection, &number, sizeof number));
    ASSERT_TRUE(platform::receiveAll(helper.connection, answer, sizeof answer));
    EXPECT_EQ(answer[0], 2 * number);
    EXPECT_EQ(answer[1], helper.process);
    EXPECT_NE(answer[1], ::getpid());
  }
  const auto pid = static_cast<pid_t>(helper.process);
  platform::stopHelper(helper);
  EXPECT_EQ(helper.process, -1);
  EXPECT_EQ(helper.connection, -1);
  // Killed and waited for: no process of that id is left, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(HelperProcesses, AHelperHoldsNoConnectionOfTheOthers) {
  platform::HelperProcess first, second, third;
  ASSERT_TRUE(platform::startHelper(first, steady, doubling));
  ASSERT_TRUE(platform::startHelper(second, steady, doubling));
  platform::stopHelper(second);
  ASSERT_TRUE(platform::startHelper(third, steady, probing));
  // This process's ends of the first and the third connection are closed
  // in the third helper; its own end is open there.
  int probe[2] = {static_cast<int>(first.connection), static_cast<int>(third.connection)};
  for (int fd : probe) {
    int open = -1;
    ASSERT_TRUE(platform::sendAll(third.connection, &fd, sizeof fd));
    ASSERT_TRUE(platform::receiveAll(third.connection, &open, sizeof open));
    EXPECT_EQ(open, 0) << fd;
  }
  // The first still answers.
  long long number = 5, answer[2] = {};
  ASSERT_TRUE(platform::sendAll(first.connection, &number, sizeof number));
  ASSERT_TRUE(platform::receiveAll(first.connection, answer, sizeof answer));
  EXPECT_EQ(answer[0], 10);
  platform::stopHelper(first);
  platform::stopHelper(third);
}

TEST(HelperProcesses, AStoppedHelpersConnectionFailsWithoutASignal) {
  platform::HelperProcess helper;
  ASSERT_TRUE(platform::startHelper(helper, steady, doubling));
  // The other end gone: sending fails and does not raise SIGPIPE.
  const int ends = ::dup(static_cast<int>(helper.connection));
  ASSERT_GE(ends, 0);
  platform::stopHelper(helper);
  const char bytes[1 << 16] = {};
  EXPECT_FALSE(platform::sendAll(ends, bytes, sizeof bytes));
  char got = 0;
  EXPECT_FALSE(platform::receiveAll(ends, &got, 1));
  ::close(ends);
}

}  // namespace
