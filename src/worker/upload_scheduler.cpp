#include "worker/upload_scheduler.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "queue/account.h"
#include "queue/claim.h"
#include "runtime/timers.h"
#include "worker/finish_announcer.h"
#include "worker/keep_awake.h"
#include "worker/original_upload.h"
#include "worker/photo_upload.h"
#include "worker/upload_permits.h"

namespace quorilo {

namespace {

// One claimed file with its permit, from the claim to the end of its pass.
struct FileTask {
  UploadCandidate candidate;
  UploadContext ctx;
  UploadPermit permit;
  std::shared_ptr<std::atomic<int>> running;  // the passes not yet over
};

void upload_file_task(FileTask& task) {
  try {
    if (task.candidate.photo_id)
      upload_original(task.candidate, task.ctx);
    else
      upload_photo(task.candidate, task.ctx);
    (*task.ctx.sink)("queue-changed", nullptr);
  } catch (const std::exception& e) {
    // The row stays in flight until the next start puts it back.
    std::fprintf(stderr, "upload of file %lld ended early: %s\n", static_cast<long long>(task.candidate.id),
                 e.what());
  }
  task.running->fetch_sub(1);
  task.permit.give_back();
}

class UploadScheduler {
 public:
  UploadScheduler(Runtime& runtime, UploadContext ctx, SleepInhibitorHandle inhibitor)
      : tasks_(runtime.tasks()),
        stop_(runtime.stop_token()),
        ctx_(std::move(ctx)),
        inhibitor_(std::move(inhibitor)),
        permits_(std::make_shared<UploadPermits>(kUploadPermits)),
        running_(std::make_shared<std::atomic<int>>(0)) {}

  void run() {
    while (!stop_.stop_requested()) {
      try {
        cycle();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "upload scheduler: %s\n", e.what());
        wait_for_wake();
      }
    }
    set_keep_awake(*ctx_.worker, false, inhibitor_);
  }

 private:
  void cycle() {
    WorkerShared& worker = *ctx_.worker;
    if (worker.paused.load()) return idle(false);
    // Bound for the sign-in that named it: every request of this cycle goes
    // out under that sign-in or not at all.
    auto account = ctx_.api->signed_in_account([this](const std::string& id) { (void)bind_account(*ctx_.db, id); });
    if (!account) return idle(false);
    const SignIn sign_in = account->sign_in;
    if (sign_in != sign_in_) follow(sign_in);

    int64_t now = unix_now();
    if (now < worker.hold_off_until.load()) {
      set_keep_awake(worker, awake_in_outage(worker.outage_since.load(), now, ctx_.timings.outage_awake_seconds),
                     inhibitor_);
      sleep_for(ctx_.timings.hold_off_sleep, stop_);
      return;
    }

    auto permit = UploadPermit::acquire(permits_, stop_);
    if (!permit) return;
    // The wait for a permit may outlast the sign-in: the queue may be bound
    // to the next account by now. A row is claimed only while the sign-in
    // looked up is held, checked and claimed in one step; otherwise the
    // permit goes back and the next cycle looks up the sign-in held now.
    std::optional<Result<std::optional<UploadCandidate>>> claimed;
    if (!ctx_.api->while_held(sign_in, [&] { claimed = claim_next_file(*ctx_.db, unix_now()); })) return;
    auto& claim = *claimed;
    if (!claim) std::fprintf(stderr, "queue: %s\n", claim.error().message().c_str());
    if (!claim || !*claim) {
      permit->give_back();
      if (claim && put_back_stranded_rows()) return;  // claim them at once
      announce(sign_in);
      auto pending = count_pending_files(*ctx_.db);
      return idle(pending && *pending > 0);
    }

    set_keep_awake(worker, true, inhibitor_);
    UploadCandidate candidate = std::move(**claim);
    if (candidate.photo_id) announce(sign_in);
    start_file_task(std::move(candidate), std::move(*permit), sign_in);
  }

  // A new sign-in inherits no wait of the one before: the hold-off, outage
  // and report back-off that this scheduler's passes and reports set under
  // their sign-in go with it (once it has ended they set none).
  void follow(SignIn sign_in) {
    const bool after_another = sign_in_ != SignIn{};
    sign_in_ = sign_in;
    if (!after_another) return;
    WorkerShared& worker = *ctx_.worker;
    worker.hold_off_until.exchange(0);
    worker.outage_since.exchange(0);
    worker.announce_next_try.exchange(0);
    worker.announce_delay.exchange(kFirstReportDelay);
  }

  void idle(bool keep_awake) {
    set_keep_awake(*ctx_.worker, keep_awake, inhibitor_);
    wait_for_wake();
  }

  // A row whose outcome could not be written stays in flight with no pass
  // running; with none running, every such row goes back to wait, as at a
  // start. True when any did.
  bool put_back_stranded_rows() {
    if (running_->load() != 0) return false;
    auto changed = put_back_rows_in_flight(ctx_.db->lock());
    return changed && *changed > 0;
  }

  void wait_for_wake() { ctx_.worker->wakeup.wait_for(ctx_.timings.idle_wait, stop_); }

  void announce(SignIn sign_in) { announce_finished(*ctx_.worker, *ctx_.sink, *ctx_.api, *ctx_.db, sign_in); }

  // The task owns the permit: dropped unrun by a stopping pool, it still
  // gives the permit back.
  void start_file_task(UploadCandidate candidate, UploadPermit permit, SignIn sign_in) {
    running_->fetch_add(1);
    UploadContext ctx = ctx_;
    ctx.sign_in = sign_in;
    auto task = std::make_shared<FileTask>(FileTask{std::move(candidate), std::move(ctx), std::move(permit), running_});
    tasks_.spawn([task] { upload_file_task(*task); });
  }

  ThreadPool& tasks_;
  std::stop_token stop_;
  UploadContext ctx_;
  SleepInhibitorHandle inhibitor_;
  std::shared_ptr<UploadPermits> permits_;
  std::shared_ptr<std::atomic<int>> running_;
  SignIn sign_in_;  // the one the last cycle bound under; none before the first
};

}  // namespace

Result<std::optional<UploadCandidate>> claim_next_file(QueueDb& db, int64_t now) {
  auto connection = db.lock();
  for (;;) {
    auto queued = next_upload_candidate(connection, now, FileStatus::Queued);
    if (!queued) return queued.error();
    std::optional<UploadCandidate> candidate = std::move(*queued);
    FileStatus in_flight = FileStatus::Sending;
    if (candidate) {
      candidate->photo_id.reset();  // a queued row always takes the first pass
    } else {
      auto original = next_upload_candidate(connection, now, FileStatus::OriginalWaiting);
      if (!original) return original.error();
      candidate = std::move(*original);
      in_flight = FileStatus::OriginalSending;
    }
    if (!candidate) return std::optional<UploadCandidate>();
    auto marked = mark_claimed(connection, candidate->id, in_flight);
    if (!marked) return marked.error();
    if (*marked) return candidate;
    // Another copy of the program took it between the read and the mark.
  }
}

void spawn_upload_worker(const RuntimeHandle& runtime, EventSinkHandle sink, WorkerSharedHandle worker,
                         ApiClientHandle api, QueueDbHandle db, UploadWorkerOptions options) {
  UploadContext ctx{std::move(sink), std::move(worker), std::move(api), std::move(db),
                    &runtime->blocking(), options.timings, SignIn{}};
  SleepInhibitorHandle inhibitor =
      options.sleep_inhibitor ? std::move(options.sleep_inhibitor) : logind_sleep_inhibitor();
  // The scheduler holds no handle of the runtime: the runtime owns it.
  auto scheduler = std::make_shared<UploadScheduler>(*runtime, std::move(ctx), std::move(inhibitor));
  runtime->tasks().spawn([scheduler] { scheduler->run(); });
}

}  // namespace quorilo
