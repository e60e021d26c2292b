// What a receiver does with connections that do not send their request: it waits a short time for
// each and a few at a time, and rests when it runs out of descriptors; runs under Xvfb.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Messages.h"
#include "tests/ipc/Ipcpeer.h"
#include "tests/ipc/Peertest.h"

namespace {

using namespace peertest;
using namespace std::chrono_literals;

// True when the other end closes the connection within the time, having sent nothing.
bool ClosedUnanswered(int fd, std::chrono::milliseconds within) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  return poll(&p, 1, static_cast<int>(within.count())) == 1 && read(fd, &c, 1) == 0;
}

// An honest sender that is slow between two parts is still answered; one that stops halfway is
// dropped without its message being delivered.
TEST_F(SessionTest, ARequestInPiecesIsAnsweredAndAnUnfinishedOneIsDropped) {
  auto peer = StartPeer("Patient");
  const std::string socketPath = EndpointFile(peer->Pid(), ".sock");
  ASSERT_FALSE(socketPath.empty());
  const std::string request = EchoRequest(std::stoull(testsupport::ReadTextFile(EndpointFile(peer->Pid(), ".win"))));

  int slow = ConnectToSocket(socketPath);
  ASSERT_GE(slow, 0);
  ASSERT_EQ(write(slow, request.data(), 20), 20);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(write(slow, request.data() + 20, request.size() - 20), static_cast<ssize_t>(request.size() - 20));
  char reply[32];
  EXPECT_EQ(read(slow, reply, sizeof reply), 16) << "answered";
  close(slow);
  EXPECT_TRUE(peer->WaitFor(MessageLine(peer::Echo, 9, 9)));

  int unfinished = ConnectToSocket(socketPath);
  ASSERT_GE(unfinished, 0);
  ASSERT_EQ(write(unfinished, request.data(), 20), 20);
  EXPECT_TRUE(ClosedUnanswered(unfinished, 10s));
  close(unfinished);
  const auto lines = peer->Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), MessageLine(peer::Echo, 9, 9)), 1) << "delivered once only";
}

// Far more idle connections than the receiver has descriptors left: it accepts what it can and
// rests when accepting fails, instead of trying again at once; once the idle ones it took are
// dropped, a sender waiting behind them is answered, and so is one after they have gone.
TEST_F(SessionTest, IdleConnectionsBeyondTheDescriptorLimitDoNotSpinTheReceiver) {
  // The receiver draws offscreen: Qt's drawing on the X server takes descriptors of its own, and
  // waits for ever when it gets none, as this case leaves it.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  auto peer = StartPeer("Flooded");
  HWND wnd = FindWindowA(nullptr, "Flooded");
  ASSERT_NE(wnd, nullptr);
  ASSERT_EQ(SendMessageA(wnd, peer::Echo, 1, 2), 1002);
  const pid_t pid = peer->Pid();
  // A few free below the limit, fewer than the connections it would wait for at a time.
  const std::vector<int> open = Descriptors(pid);
  ASSERT_FALSE(open.empty());
  const int limit = std::max(open.back() + 1, static_cast<int>(open.size()) + 4);
  ASSERT_LT(limit - static_cast<int>(open.size()), 8) << "descriptors of the peer spread too far";
  ASSERT_TRUE(LimitDescriptors(pid, static_cast<unsigned>(limit)));

  std::vector<int> idle = IdleConnections(EndpointFile(pid, ".sock"), 400);
  EXPECT_LT(idle.size(), 64u) << "the connections that may wait to be accepted are bounded";
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(3s);
  const double used = CpuSeconds(pid) - before;
  EXPECT_LT(used, 0.3) << "processor seconds used in 3 s";
  RecordProperty("CpuSecondsIn3s", std::to_string(used));

  EXPECT_EQ(SendMessageA(wnd, peer::Echo, 7, -5), 6995) << "answered while the idle connections stay";
  for (int fd : idle) close(fd);
  EXPECT_EQ(SendMessageA(wnd, peer::Echo, 8, 1), 8001) << "answered after they have gone";
}

}  // namespace
