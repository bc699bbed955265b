/*
 * Checks CommandRouter, which finds a command by exact name and returns false for an unknown one.
 * Otherwise it answers through the reply callback carried by the call. For a command that takes
 * state it first reads the AppState from the shared slot and fails with a state-not-managed
 * message when none is there. It then reads the arguments and runs the body, either on the calling
 * thread before invoke_handler returns or on another thread. The fixture opens a queue database in
 * a temporary folder and builds routers over either the default command table or a table of probe
 * commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "lib/command_router.h"
#include "queue/worker_start.h"
#include "support/temp_dir.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The answer of one call, waited for.
class Answer {
 public:
  // Returns a reply callback bound to this object's promise; the Answer must outlive the call, and
  // the callback may fire only once since a promise's value can be set once.
  CommandReply reply() {
    return [this](Result<Json> answer) { promise_.set_value(std::move(answer)); };
  }
  // Waits up to ten seconds and turns a missing answer into an error, so a command that never
  // replies fails the test instead of hanging it; get may be called once.
  Result<Json> get() {
    auto future = promise_.get_future();
    if (future.wait_for(10s) != std::future_status::ready) return Error("(no answer)");
    return future.get();
  }

 private:
  std::promise<Result<Json>> promise_;
};

class Router : public ::testing::Test {
 protected:
  test::TempDir dir;
  RuntimeHandle runtime = std::make_shared<Runtime>();
  AppStateSlotHandle slot = std::make_shared<AppStateSlot>();
  QueueDbHandle db = *open_queue_db(dir.path(), "queue.sqlite");
  PendingRequestsHandle pending = std::make_shared<PendingRequests>();

  // Puts an AppState holding the shared database, worker state built from it and the pending
  // requests into the slot; until this runs the slot is empty.
  void register_state() { ASSERT_TRUE(slot->manage(AppState{nullptr, db, make_worker_shared(*db), pending})); }

  // Sends one call and waits for its answer; an unknown name is turned into the router's not-found
  // message.
  Result<Json> call(const CommandRouter& router, const std::string& name, Json payload = Json::object()) {
    Answer answer;
    if (!router.invoke_handler({name, CommandPayload(std::move(payload)), answer.reply()}))
      return Error(command_not_found(name));
    return answer.get();
  }
  Result<Json> call(const std::string& name, Json payload = Json::object()) {
    // Builds a fresh router over the default table for each call, all sharing the fixture's
    // runtime and slot.
    return call(CommandRouter(runtime, slot), name, std::move(payload));
  }
};

TEST_F(Router, NamesMatchExactly) {
  register_state();
  CommandRouter router(runtime, slot);
  // A trailing space, a change of case, a truncated name and the empty name are all unknown:
  // invoke_handler returns false and never calls the reply.
  for (const char* name : {"take_open_request ", "Take_open_request", "take_open_reques", ""}) {
    bool answered = false;
    EXPECT_FALSE(router.invoke_handler({name, Json::object(), [&](Result<Json>) { answered = true; }})) << name;
    EXPECT_FALSE(answered);
  }
  // The not-found message keeps the name verbatim, trailing space included.
  EXPECT_EQ(command_not_found("status "), "Command status  not found");
}

TEST_F(Router, CommandsNeedTheRegisteredState) {
  auto rejected = call("take_open_request");
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().message(), "state not managed for field `state` on command `take_open_request`");
  // A request set before any state exists is still there once state is registered, because the
  // pending object is shared.
  pending->set_open_request("x");
  register_state();
  EXPECT_EQ(*call("take_open_request"), "x");
}

TEST_F(Router, TakeOpenRequestTakesTheIdOnce) {
  register_state();
  pending->set_open_request("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(*call("take_open_request"), "0f8fad5b-d9cb-469f-a165-70867728950e");
  // The second take finds nothing and answers JSON null.
  EXPECT_EQ(*call("take_open_request"), nullptr);
}

TEST_F(Router, DropSignInTicketForgetsTheTicketOnly) {
  register_state();
  EXPECT_EQ(*call("drop_sign_in_ticket"), nullptr);  // none held
  pending->set_sign_in_ticket("t");
  pending->set_open_request("e");
  // An array payload is accepted too; only the ticket is cleared, and the open request still
  // waits.
  EXPECT_EQ(*call("drop_sign_in_ticket", Json::array()), nullptr);
  EXPECT_EQ(pending->sign_in_ticket, std::nullopt);
  EXPECT_EQ(pending->take_open_request(), "e");
}

// A table of probes: where each kind of command runs, and what a throwing
// body answers.
std::thread::id probe_thread;
// Counts meet_another bodies that have started; these globals are shared by every test in this
// file.
std::atomic<int> probes_running{0};

// Records which thread ran the body, for comparison with the calling thread.
Result<Json> record_thread(const CommandInput&) {
  probe_thread = std::this_thread::get_id();
  return Json(nullptr);
}
// Both of two calls must be inside their bodies at once to finish.
Result<Json> meet_another(const CommandInput&) {
  ++probes_running;
  // Polls every millisecond for up to five seconds until a second body has started, then reports
  // whether one did; if the two ran one after the other, the first would time out and answer
  // false.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (probes_running.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return Json(probes_running.load() >= 2);
}
// Throws instead of returning, to check that the router still turns the exception into an error
// answer.
Result<Json> throw_fault(const CommandInput&) { throw std::runtime_error("fault in body"); }
Result<Json> echo_job(const CommandInput& in) { return Json(in.args.integer("jobId")); }

// Fields in order: name, where it runs, whether it takes state, argument specs and body; job is
// the only probe with an argument.
const std::vector<CommandSpec> probes{
    {"main", Runs::MainThread, true, {}, record_thread},
    {"task", Runs::Task, true, {}, record_thread},
    {"meet", Runs::Task, false, {}, meet_another},
    {"fault", Runs::Task, false, {}, throw_fault},
    {"job", Runs::MainThread, true, {{"jobId", ArgKind::Integer}}, echo_job},
};

TEST_F(Router, MainThreadCommandsAnswerBeforeReturningAndTasksRunElsewhere) {
  register_state();
  CommandRouter router(runtime, slot, probes);
  bool answered = false;
  // A main-thread command has already answered, on this thread, by the time invoke_handler
  // returns.
  ASSERT_TRUE(router.invoke_handler({"main", Json::object(), [&](Result<Json>) { answered = true; }}));
  EXPECT_TRUE(answered);
  EXPECT_EQ(probe_thread, std::this_thread::get_id());

  ASSERT_TRUE(call(router, "task").ok());
  // A task command ran on some other thread, which is why call has to wait for the answer.
  EXPECT_NE(probe_thread, std::this_thread::get_id());
}

TEST_F(Router, TwoCallsOfOneTaskCommandRunSideBySide) {
  // No state is registered, which meet allows because it does not take state.
  CommandRouter router(runtime, slot, probes);
  Answer first, second;
  ASSERT_TRUE(router.invoke_handler({"meet", Json::object(), first.reply()}));
  ASSERT_TRUE(router.invoke_handler({"meet", Json::object(), second.reply()}));
  // Both answers are true only if the two bodies overlapped, so calls of one task command are not
  // run one at a time.
  EXPECT_EQ(*first.get(), true);
  EXPECT_EQ(*second.get(), true);
}

TEST_F(Router, StateIsReadBeforeArgumentsAndAThrownFaultStillAnswers) {
  CommandRouter router(runtime, slot, probes);
  // With no state and a bad jobId, the state error wins, so state is checked before arguments.
  EXPECT_EQ(call(router, "job", Json{{"jobId", "x"}}).error().message(),
            "state not managed for field `state` on command `job`");
  register_state();
  EXPECT_EQ(call(router, "job", Json{{"jobId", "x"}}).error().message(),
            "invalid args `jobId` for command `job`: invalid type: string \"x\", expected i64");
  EXPECT_EQ(*call(router, "job", Json{{"jobId", 7}}), 7);
  // The thrown exception's message becomes the error text of the answer.
  EXPECT_EQ(call(router, "fault").error().message(), "fault in body");
}

}  // namespace
}  // namespace quorilo
