#pragma once
// The session held in memory and where it is kept across restarts: the
// desktop's keyring, "session.json" in the local data folder, and the
// settings that say what each is worth.
//
// The keyring may keep a caller waiting for a person (its unlock or
// new-keyring prompt) or for ever (a stuck service), so nothing here waits
// for it: its calls run on the keyring worker and their answers are taken in
// when they come.
// - A start uses "session.json" at once; the keyring's session, when it
//   answers and is not older, takes over. Readers wait for that answer at
//   most `patience`; an answer that comes later still signs the program in
//   (the restored handler is told), unless a session was stored or cleared
//   meanwhile.
// - A stored session is written to "session.json" at once and moved into the
//   keyring in the background; the file goes once the keyring took it. A
//   refusal is remembered: later sessions go to the file alone until a new
//   sign-in asks the keyring again.
// - A cleared session (sign-out) is gone from memory and the file at once.
//   The keyring's entry is marked stale in the settings until the keyring
//   confirms its deletion, so a start never restores it, whatever the
//   keyring did with the delete; a file that cannot be deleted is marked
//   so too, until a start deletes it or a new session replaces it.
// - Only the person changes the session behind a request's back: the answer
//   to a request sent earlier (a token refresh, a sign-in) is taken in only
//   while it still answers for the session held, so no interleaving brings
//   a signed-out session back or clears a newer one.
// - A sign-in lasts from the session that starts it (a sign-in, or the one a
//   start restores) until the person signs out or in again; refreshes keep
//   it. What was learnt or sent under one sign-in counts only while it lasts.
// - The queue's binding to an account belongs to the sign-in it was learnt
//   under: whatever ends a sign-in (a sign-out, a new sign-in, a refused
//   refresh, a keyring answer that replaces the session a start used)
//   unbinds the queue in the same step, before the new session is stored,
//   so no start finds a session with the account of the one before.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "api/credential_store.h"
#include "api/keyring_worker.h"
#include "api/session.h"
#include "api/session_storage.h"
#include "queue/queue_db.h"
#include "runtime/result.h"

namespace quorilo {

// One sign-in, told apart from every other of this run: a refresh's new
// tokens keep it, a sign-out or a new sign-in ends it. Number 0 is none: no
// sign-in of the run has it.
struct SignIn {
  uint64_t number = 0;
  bool operator==(const SignIn&) const = default;
};

// The session held and the sign-in it belongs to, copied together.
struct HeldSession {
  Session session;
  SignIn sign_in;
};

class SessionKeeper : public std::enable_shared_from_this<SessionKeeper> {
 public:
  struct Places {
    CredentialStoreHandle keyring;
    std::string service;  // the keyring entry's service name
    std::filesystem::path data_folder;
    QueueDbHandle settings;  // may be null: nothing is remembered across starts
    std::chrono::milliseconds patience;
  };

  // Takes the session of "session.json" at once and asks the keyring for
  // its own in the background.
  static std::shared_ptr<SessionKeeper> restore(Places places);

  // The session held. Until the keyring answered the restore's read (and
  // only when "session.json" held none), waits for it at most `patience`
  // from the start.
  std::optional<Session> session() const;
  // The same, with its sign-in.
  std::optional<HeldSession> held() const;

  // Runs `step` if `sign_in` is still the one held, with no change of the
  // session possible until it returns; false (nothing run) otherwise. The
  // step may take the queue database's lock, never one of this keeper's.
  bool while_held(SignIn sign_in, const std::function<void()>& step);
  // Whether `sign_in` is still the one held; never waits (the keyring, or a
  // change of the session, included). Asked by requests while they are out.
  bool holds(SignIn sign_in) const;

  // Replaces the session (none: the person signs out) and persists it
  // without waiting for the keyring; the sign-in held ends and the queue is
  // unbound first. A session fails when the unbinding fails (it is then not
  // stored) or when "session.json" cannot be written (the keyring may still
  // take it later); clearing always clears, and fails as `sign_out` does.
  Status store(const std::optional<Session>& next);

  // What ending a sign-in came to: the session that was held (for the
  // service's logout) and how the unbinding and the store went.
  struct Ended {
    std::optional<Session> ended;
    Status done;
  };
  // The person signs out, as `store` of none does. Fails when the unbinding
  // failed, when "session.json" could neither be deleted nor marked signed
  // out, or when the keyring's entry could not be marked stale; everything
  // else is done all the same.
  Ended sign_out();

  // How many times the person signed out so far (`store` of none). A
  // sign-in notes it when it sends its request.
  uint64_t sign_outs() const;

  // An answer to an earlier request changes the session only while it still
  // answers for the session held, checked and stored in one step; none when
  // it no longer does (nothing is changed). A token refresh's outcome (new
  // tokens, or none when the service refused them) counts only while
  // `refreshed` is still the session held.
  std::optional<Status> store_refreshed(const Session& refreshed, const std::optional<Session>& next);
  // A sign-in's session counts unless the person signed out after
  // `sign_outs_before` was noted; the keyring is then asked again even where
  // it refused before. Answers the session it replaced, if any.
  std::optional<Ended> store_signed_in(uint64_t sign_outs_before, const Session& next);

  // Moves a session restored from "session.json" into the keyring, once the
  // keyring answered the restore's read, unless it refused before or a
  // session was stored since. Never waits; call it once the window shows,
  // since the keyring may prompt.
  void offer_restored_session_to_keyring();

  // Run (on the keyring worker) when the keyring's answer to the restore
  // replaced the session held, typically after the readers stopped waiting.
  void set_restored_handler(std::function<void()> handler);

  // Returns once the keyring carried out every request made so far. For
  // tests and tools; the program's own paths never wait for the keyring.
  void wait_for_keyring() const;

 private:
  explicit SessionKeeper(Places places);
  void start_restore();

  // Each of these runs under the persisting lock. The restore's choice once
  // the keyring answered (or was not asked); true when it replaced the
  // session held.
  bool settle_restore(const std::optional<Session>& from_keyring);
  // Ends the sign-in held: unbinds the queue, then stores `next` (not when
  // the unbinding failed and `next` is a session: nothing then ends).
  Ended end_sign_in(const std::optional<Session>& next, bool ask_keyring_again = false);
  // Swaps the session in and asks of the places what it needs. Unless it
  // keeps the sign-in (a refresh's new tokens), `next` starts a new one.
  Status store_held(const std::optional<Session>& next, bool same_sign_in = false);
  void swap_in(const std::optional<Session>& next, bool same_sign_in);
  void offer_unmoved();
  void mark_known();
  void post_read();
  void post_write(const Session& session);
  void post_delete();

  // The keyring's answers, taken in on the keyring worker.
  void after_read(const std::optional<Session>& from_keyring);
  bool keyring_wanted(uint64_t request) const;
  void after_write(uint64_t request, bool taken);
  void after_delete(uint64_t request, bool deleted);

  CredentialStoreHandle keyring_;
  std::string service_;
  SessionStorage storage_;
  const std::chrono::steady_clock::time_point patience_until_;

  // Written only with the persisting lock held as well, so that a holder of
  // that lock may read them without this one.
  mutable std::shared_mutex session_mutex_;
  std::optional<Session> session_;
  SignIn sign_in_{1};
  uint64_t sign_outs_ = 0;

  // Held across one change of the session and what it asks of the places,
  // and while a keyring answer is taken in, so the places always follow the
  // last session swapped in.
  mutable std::mutex persist_mutex_;
  std::promise<void> known_promise_;
  bool known_ = false;
  bool stored_since_start_ = false;
  bool read_settled_ = false;
  bool offer_asked_ = false;
  std::optional<Session> from_file_;  // until the restore settles
  std::optional<Session> unmoved_;    // the file's session the keyring has yet to take
  // Counts what was asked of the keyring: an answer to anything but the
  // latest request decides nothing about the file or the stale mark.
  uint64_t latest_request_ = 0;
  std::shared_future<void> known_future_;

  std::mutex handler_mutex_;
  std::function<void()> restored_handler_;

  KeyringWorker keyring_worker_;
};

}  // namespace quorilo
