// The accounts and events the service starts with: enough variety for the
// event picker (a group event with members and sub-events, an event whose plan
// keeps no originals) and for switching accounts by sign-in ticket.
#include "service_state.h"

namespace quorilo::dev {

Account primary_account() {
  return {"5d0c8a52-3b1e-4c47-9a6d-2f8e7b1c4a90", "Mara Lindqvist", "mara.lindqvist@example.com",
          "photographer", std::nullopt};
}

Account other_account() {
  return {"a81f3c77-6e20-4d5b-b9c4-0d7e2a6f1b35", "Jonas Berg", "jonas.berg@example.com",
          "personal", std::nullopt};
}

std::vector<Event> demo_events() {
  Event wedding;
  wedding.id = "0b7e9c4a-1f2d-4e8b-a3c6-5d9f1e2b7a41";
  wedding.name = "Ana & Luis' Wedding";
  wedding.photo_count = 214;
  wedding.originals_ok = true;
  wedding.is_group = true;
  wedding.sub_events_allowed = true;
  wedding.sub_events = {{"6c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f", "Ceremony"},
                        {"7d2e3f4a-5b6c-4d7e-9f8a-0b1c2d3e4f5a", "Reception"}};
  wedding.members = {{"8e3f4a5b-6c7d-4e8f-a09b-1c2d3e4f5a6b", "Ana Costa"},
                     {"9f4a5b6c-7d8e-4f90-b1ac-2d3e4f5a6b7c", "Luis Moreno"},
                     {"a05b6c7d-8e9f-4a01-82bd-3e4f5a6b7c8d", "Sofia Costa"}};

  Event marathon;
  marathon.id = "1c8f0d5b-2a3e-4f9c-b4d7-6e0a2f3c8b52";
  marathon.name = "City Marathon 2024";
  marathon.photo_count = 1312;
  marathon.originals_ok = false;
  marathon.plans_url = "https://quorilo.com/subscription/plan?from=uploader";

  Event birthday;
  birthday.id = "2d9a1e6c-3b4f-4a0d-85e8-7f1b3a4d9c63";
  birthday.name = "Lena turns 40";
  birthday.photo_count = 0;
  birthday.originals_ok = true;

  return {wedding, marathon, birthday};
}

std::vector<Event> other_account_events() {
  Event offsite;
  offsite.id = "3e0b2f7d-4c5a-4b1e-96f9-8a2c4b5e0d74";
  offsite.name = "Team Offsite";
  offsite.photo_count = 37;
  offsite.originals_ok = true;
  return {offsite};
}

}  // namespace quorilo::dev
