#include "api/session_keeper.h"

#include <utility>

namespace quorilo {
std::shared_ptr<SessionKeeper> SessionKeeper::restore(Places places) {
  std::shared_ptr<SessionKeeper> keeper(new SessionKeeper(std::move(places)));
  keeper->start_restore();
  return keeper;
}

SessionKeeper::SessionKeeper(Places places)
    : keyring_(std::move(places.keyring)),
      service_(std::move(places.service)),
      storage_(places.data_folder, std::move(places.settings)),
      patience_until_(std::chrono::steady_clock::now() + places.patience),
      known_future_(known_promise_.get_future().share()) {}

void SessionKeeper::start_restore() {
  std::lock_guard persist(persist_mutex_);
  // The file is written for every session and deleted once the keyring
  // takes it, so its session is the one to start with; the keyring's answer
  // may still replace it.
  from_file_ = storage_.read_file_at_start();
  if (from_file_) {
    session_ = from_file_;  // before the keeper is shared: no reader yet
    mark_known();
  }
  if (storage_.keyring_stale()) {
    // What the entry holds was signed out: it is deleted, never read.
    settle_restore(std::nullopt);
    mark_known();
    post_delete();
    return;
  }
  post_read();
}

std::optional<Session> SessionKeeper::session() const {
  auto now = held();
  if (!now) return std::nullopt;
  return std::move(now->session);
}

std::optional<HeldSession> SessionKeeper::held() const {
  known_future_.wait_until(patience_until_);
  std::shared_lock lock(session_mutex_);
  if (!session_) return std::nullopt;
  return HeldSession{*session_, sign_in_};
}

bool SessionKeeper::while_held(SignIn sign_in, const std::function<void()>& step) {
  std::lock_guard persist(persist_mutex_);
  if (!session_ || sign_in_ != sign_in) return false;
  step();
  return true;
}

bool SessionKeeper::holds(SignIn sign_in) const {
  std::shared_lock lock(session_mutex_);
  return session_ && sign_in_ == sign_in;
}

Status SessionKeeper::store(const std::optional<Session>& next) {
  if (!next) return sign_out().done;
  std::lock_guard persist(persist_mutex_);
  return end_sign_in(next).done;
}

SessionKeeper::Ended SessionKeeper::sign_out() {
  std::lock_guard persist(persist_mutex_);
  {
    std::unique_lock lock(session_mutex_);
    ++sign_outs_;
  }
  return end_sign_in(std::nullopt);
}

uint64_t SessionKeeper::sign_outs() const {
  std::shared_lock lock(session_mutex_);
  return sign_outs_;
}

std::optional<Status> SessionKeeper::store_refreshed(const Session& refreshed,
                                                     const std::optional<Session>& next) {
  std::lock_guard persist(persist_mutex_);
  if (session_ != refreshed) return std::nullopt;
  // Refused: the service signed the person out.
  if (!next) return end_sign_in(std::nullopt).done;
  return store_held(next, /*same_sign_in=*/true);
}

std::optional<SessionKeeper::Ended> SessionKeeper::store_signed_in(uint64_t sign_outs_before,
                                                                   const Session& next) {
  std::lock_guard persist(persist_mutex_);
  if (sign_outs_ != sign_outs_before) return std::nullopt;
  return end_sign_in(next, /*ask_keyring_again=*/true);
}

SessionKeeper::Ended SessionKeeper::end_sign_in(const std::optional<Session>& next, bool ask_keyring_again) {
  Status unbound = storage_.unbind_account();
  if (!unbound && next) return {std::nullopt, std::move(unbound)};
  if (ask_keyring_again) storage_.remember_keyring_refused(false);
  std::optional<Session> ended = session_;
  Status stored = store_held(next);
  return {std::move(ended), unbound ? std::move(stored) : std::move(unbound)};
}

Status SessionKeeper::store_held(const std::optional<Session>& next, bool same_sign_in) {
  stored_since_start_ = true;
  swap_in(next, same_sign_in);
  mark_known();
  if (!next) {
    // Marked before anything is asked of the keyring: whatever it does with
    // the delete, or if it never answers, no start restores that entry.
    Status marked = storage_.mark_keyring_signed_out();
    Status removed = storage_.remove_signed_out_files();
    post_delete();
    return removed ? marked : removed;
  }
  Status written = storage_.write_file(*next);
  if (storage_.keyring_refused())
    ++latest_request_;  // the keyring keeps what it holds; nothing it answers later removes this file
  else
    post_write(*next);
  return written;
}

void SessionKeeper::swap_in(const std::optional<Session>& next, bool same_sign_in) {
  std::unique_lock lock(session_mutex_);
  session_ = next;
  if (!same_sign_in) ++sign_in_.number;
}

void SessionKeeper::offer_restored_session_to_keyring() {
  std::lock_guard persist(persist_mutex_);
  offer_asked_ = true;
  if (read_settled_) offer_unmoved();
}

void SessionKeeper::set_restored_handler(std::function<void()> handler) {
  std::lock_guard lock(handler_mutex_);
  restored_handler_ = std::move(handler);
}

void SessionKeeper::wait_for_keyring() const { keyring_worker_.wait_until_idle(); }

bool SessionKeeper::settle_restore(const std::optional<Session>& from_keyring) {
  read_settled_ = true;
  const std::optional<Session> from_file = std::exchange(from_file_, std::nullopt);
  // A session stored or cleared since the start stands.
  if (stored_since_start_) return false;
  if (from_file && (!from_keyring || from_file->saved_at > from_keyring->saved_at)) {
    unmoved_ = from_file;
    if (offer_asked_) offer_unmoved();
    return false;
  }
  if (!from_keyring) return false;
  const bool same_sign_in = from_file == from_keyring;
  // The file's session, and the account bound under it, end here.
  if (from_file && !same_sign_in) (void)storage_.unbind_account();
  swap_in(from_keyring, same_sign_in);
  // The keyring holds the newer session: an older or unreadable file goes.
  (void)storage_.remove_files();
  return from_file != from_keyring;
}

void SessionKeeper::offer_unmoved() {
  const std::optional<Session> session = std::exchange(unmoved_, std::nullopt);
  if (session && !stored_since_start_ && !storage_.keyring_refused()) post_write(*session);
}

void SessionKeeper::mark_known() {
  if (!std::exchange(known_, true)) known_promise_.set_value();
}

void SessionKeeper::post_read() {
  ++latest_request_;
  keyring_worker_.post([keeper = weak_from_this(), keyring = keyring_, service = service_] {
    auto secret = keyring->read_secret(service);
    std::optional<Session> from_keyring = secret ? session_from_json(*secret) : std::nullopt;
    if (auto self = keeper.lock()) self->after_read(from_keyring);
  });
}

void SessionKeeper::post_write(const Session& session) {
  const uint64_t request = ++latest_request_;
  keyring_worker_.post([keeper = weak_from_this(), keyring = keyring_, service = service_,
                        text = session_to_json(session), request] {
    {
      // A refusal of an earlier write since: asking again would raise the
      // keyring's prompt once more.
      auto self = keeper.lock();
      if (!self || !self->keyring_wanted(request)) return;
    }
    const bool taken = keyring->write_secret(service, text).ok();
    if (auto self = keeper.lock()) self->after_write(request, taken);
  });
}

void SessionKeeper::post_delete() {
  const uint64_t request = ++latest_request_;
  keyring_worker_.post([keeper = weak_from_this(), keyring = keyring_, service = service_, request] {
    const bool deleted = keyring->delete_secret(service).ok();
    if (auto self = keeper.lock()) self->after_delete(request, deleted);
  });
}

void SessionKeeper::after_read(const std::optional<Session>& from_keyring) {
  bool replaced = false;
  {
    std::lock_guard persist(persist_mutex_);
    replaced = settle_restore(from_keyring);
    mark_known();  // once the session the readers are to see is in place
  }
  if (!replaced) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = restored_handler_;
  }
  if (handler) handler();
}

bool SessionKeeper::keyring_wanted(uint64_t request) const {
  std::lock_guard persist(persist_mutex_);
  return request == latest_request_ && !storage_.keyring_refused();
}

void SessionKeeper::after_write(uint64_t request, bool taken) {
  std::lock_guard persist(persist_mutex_);
  if (!taken) {
    // Refused, its prompt dismissed, or no answer: the file keeps the
    // session, and later ones go there without asking.
    storage_.remember_keyring_refused(true);
    return;
  }
  if (request != latest_request_) return;
  // The file goes only once the keyring's entry is trusted again: a start
  // would otherwise find the session in neither.
  if (storage_.remember_keyring_stale(false)) (void)storage_.remove_files();
}

void SessionKeeper::after_delete(uint64_t request, bool deleted) {
  std::lock_guard persist(persist_mutex_);
  // A mark that stays only has the next start delete the entry once more.
  if (deleted && request == latest_request_) (void)storage_.remember_keyring_stale(false);
}

}  // namespace quorilo
