/*
 * Exercises the path of a desktop command from raw input bytes to the loop's queue: splitting
 * bytes into lines, decoding a line, queueing the command and cutting short the request in flight.
 * Line splitting, decoding and the request are tested alone; ReaderTest then runs the reading side
 * on a second thread. That thread shares the input, queue, request and context with the test, so
 * the steps are ordered by popping the queue, joining the thread or waiting on the fake input, not
 * by sleeping.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/command_reader.hpp"
#include "desktop/desktop_command.hpp"
#include "desktop/fake_input.hpp"

namespace korva::desktop {
namespace {

using namespace std::chrono_literals;
using desktoptest::FakeInput;

TEST(DesktopCommandLine, ValidityRules) {
  struct Case {
    std::string line;
    DesktopCommand want;
  };
  // The key matches in upper or lower case, but the value must be exact. An invalid command keeps
  // its text when only the command is unknown, as with "START"; the text is empty when the line
  // has the wrong shape, such as a foreign key, a value that is no string, or bytes after the
  // object.
  const std::vector<Case> cases = {
      {R"({"command":"start"})", {"start", false}},
      {R"({"command":"stop"})", {"stop", false}},
      {R"({"command":"quit"})", {"quit", false}},
      {R"({"Command":"start"})", {"start", false}},
      {R"({"COMMAND":"stop"})", {"stop", false}},
      {"  {\"command\" : \"start\"}  \t", {"start", false}},
      {R"({"command":"start","command":"stop"})", {"stop", false}},   // the last one counts
      {R"({"command":"stop","Command":"quit"})", {"quit", false}},
      {R"({"command":"sta\u0072t"})", {"start", false}},
      {R"({"command":"START"})", {"START", true}},
      {R"({"command":"status"})", {"status", true}},
      {R"({"command":"start","force":true})", {"", true}},
      {R"({"force":true,"command":"start"})", {"", true}},
      {R"({"command":1})", {"", true}},
      {R"({"command":null})", {"", true}},
      {R"({"command":["start"]})", {"", true}},
      {R"("start")", {"", true}},
      {R"(["start"])", {"", true}},
      {"{}", {"", true}},
      {"", {"", true}},
      {"   ", {"", true}},
      {R"({"command":"start"}{"command":"stop"})", {"", true}},
      {R"({"command":"start")", {"", true}},
      {R"({"command":"start"} x)", {"", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(decodeDesktopCommand(c.line), c.want);
  }
}

TEST(LineReader, SplitsLinesDropsCarriageReturnsAndEndsOnOverlongLines) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
  };
  // The object is 19 bytes long, so 4076 spaces bring the line to 4095 bytes, the longest
  // accepted; one more space, as in padded4096, ends the input.
  const std::string padded4095 = R"({"command":"start"})" + std::string(4095 - 19, ' ');
  // The carriage return counts towards the limit: 4094 bytes and the return make 4095, and the
  // reader gives back the 4094 before it.
  const std::string padded4094cr = R"({"command":"start"})" + std::string(4094 - 19, ' ') + "\r";
  const std::string padded4096 = R"({"command":"start"})" + std::string(4096 - 19, ' ');
  const std::vector<Case> cases = {
      {"line feeds", "a\nb\n", {"a", "b"}},
      {"carriage return before the line feed", "a\r\nb\r\n", {"a", "b"}},
      {"a lone carriage return stays", "a\rb\n", {"a\rb"}},
      {"the last line may end with the input", "a\nb", {"a", "b"}},
      {"empty lines are lines", "\n\nx\n", {"", "", "x"}},
      {"4095 bytes", padded4095 + "\nnext\n", {padded4095, "next"}},
      {"4095 bytes with the carriage return", padded4094cr + "\nnext\n", {padded4094cr.substr(0, 4094), "next"}},
      {"4096 bytes end the input", "first\n" + padded4096 + "\nnever\n", {"first"}},
      {"4096 bytes without a line feed", padded4096, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput input;
    // Delivered in small pieces, so lines cross reads.
    for (std::size_t at = 0; at < c.input.size(); at += 1000) input.send(c.input.substr(at, 1000));
    // FakeInput hands out its queued chunks before it reports the end, so closing first loses
    // nothing and no read has to wait.
    input.close();
    LineReader reader(input);
    std::vector<std::string> got;
    Context context = Context::background();
    while (auto line = reader.next(context)) got.push_back(*line);
    EXPECT_EQ(got, c.want);
  }
}

TEST(LineReader, AReadErrorEndsTheInputWithoutAPartialLine) {
  FakeInput input;
  input.send("{\"command\":\"start\"}\n{\"command\"");
  // The chunk already sent is still delivered, and the read after it fails. The partial line must
  // then be dropped, unlike at a plain end of input, where it counts as a line.
  input.breakInput();
  LineReader reader(input);
  Context context = Context::background();
  EXPECT_EQ(reader.next(context), R"({"command":"start"})");
  EXPECT_EQ(reader.next(context), std::nullopt);
}

class ReaderTest : public ::testing::Test {
 protected:
  void start() {
    reader = std::thread([this] {
      readDesktopCommands(context, input, queue, request, [this] { context.cancel(); });
    });
  }
  // Cancelling first frees a reader that still waits for input or for room in the queue; without
  // it the join would hang.
  void TearDown() override {
    context.cancel();
    if (reader.joinable()) reader.join();
  }
  // Pops with a background context, so queued commands can still be fetched after the loop's
  // context has ended. The 30 s only bound a failing test.
  std::optional<DesktopCommand> next(std::chrono::milliseconds wait = 30000ms) {
    return queue.pop(Context::background(), Context::Clock::now() + wait);
  }

  FakeInput input;
  CommandQueue queue;
  InterruptibleRequest request;
  Context context = Context::background().withCancel();
  std::thread reader;
};

TEST_F(ReaderTest, QueuesCommandsInOrderAndInvalidLinesAsInvalid) {
  start();
  input.send("{\"command\":\"start\"}\r\nhello\n{\"command\":\"START\"}\n");
  EXPECT_EQ(next(), (DesktopCommand{"start", false}));
  EXPECT_EQ(next()->invalid, true);
  EXPECT_EQ(next(), (DesktopCommand{"START", true}));
  EXPECT_FALSE(request.halted());
  EXPECT_FALSE(context.done());
}

TEST_F(ReaderTest, StopInterruptsTheRequestInFlightBeforeItIsQueued) {
  // Begun before the reader starts, so a request is surely in flight when "stop" arrives.
  auto begun = request.begin(Context::background());
  start();
  input.send("{\"command\":\"stop\"}\n");
  auto command = next();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->command, "stop");
  // Checked right after the pop without waiting, so it holds reliably only if the reader
  // interrupts before it queues.
  EXPECT_TRUE(request.halted());
  EXPECT_TRUE(begun.context().cancelled());
  EXPECT_FALSE(context.done());  // only "quit" and the end of input end the loop
}

TEST_F(ReaderTest, QuitEndsTheLoopsContextAndReadsNothingMore) {
  start();
  input.send("{\"command\":\"quit\"}\n{\"command\":\"start\"}\n");
  EXPECT_EQ(next(), (DesktopCommand{"quit", false}));
  // Only the reader's callback cancels the context before this point, so the join returns because
  // "quit" ended the thread. With no reader left, 10 ms are enough to show that "start" was not
  // queued.
  reader.join();
  EXPECT_TRUE(context.done());
  EXPECT_TRUE(request.halted());
  EXPECT_EQ(next(10ms), std::nullopt);
}

TEST_F(ReaderTest, TheEndOfInputCountsAsQuit) {
  auto begun = request.begin(Context::background());
  start();
  input.send("{\"command\":\"start\"}");
  input.close();
  reader.join();
  EXPECT_TRUE(context.done());
  EXPECT_TRUE(begun.context().cancelled());
  EXPECT_EQ(next(), (DesktopCommand{"start", false}));
}

TEST_F(ReaderTest, AFullQueueHoldsTheReaderBackUntilTheLoopsContextEnds) {
  start();
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "{\"command\":\"start\"}\n";
  input.send(eight);
  // The reader asks for more only once it has queued all eight: the queue is full.
  input.awaitReaderIdle();
  input.send("{\"command\":\"start\"}\n");
  // The reader has the ninth and waits for room that never comes.
  input.awaitTaken();
  context.cancel();
  // Returns because the cancel breaks the wait for room; the ninth command is lost, so the count
  // below stays at eight.
  reader.join();
  int queued = 0;
  while (queue.pop(Context::background(), Context::Clock::now())) ++queued;
  EXPECT_EQ(queued, 8);
}

TEST(InterruptibleRequest, InterruptCutsOnlyTheRequestInFlight) {
  InterruptibleRequest request(5000ms);
  Context loop = Context::background().withCancel();
  {
    auto first = request.begin(loop);
    EXPECT_FALSE(first.context().done());
    auto left = first.context().remaining();
    ASSERT_TRUE(left);
    EXPECT_LE(*left, 5000ms);
    request.interrupt();
    EXPECT_TRUE(first.context().cancelled());
    EXPECT_TRUE(request.halted());
  }
  // A request begun after the interrupt runs normally; the flag stays until the loop lowers it.
  auto second = request.begin(loop);
  EXPECT_FALSE(second.context().done());
  EXPECT_TRUE(request.halted());
  second.release();
  EXPECT_TRUE(second.context().done());
  request.interrupt();  // nothing in flight: only the flag
  request.lowerHalt();
  EXPECT_FALSE(request.halted());
  EXPECT_FALSE(loop.done());
}

TEST(InterruptibleRequest, InterruptFromAnotherThreadWhileRequestsComeAndGo) {
  InterruptibleRequest request;
  Context loop = Context::background().withCancel();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done) request.interrupt();
  });
  // Makes interrupts land at varying moments of a request's beginning and release; wherever they
  // hit, the loop's own context must survive.
  for (int i = 0; i < 2000; ++i) {
    auto begun = request.begin(loop);
    begun.release();
  }
  done = true;
  interrupter.join();
  EXPECT_FALSE(loop.done());
}

}  // namespace
}  // namespace korva::desktop
