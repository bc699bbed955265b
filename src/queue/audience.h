#pragma once
// The audience of a restricted job: member ids joined with "," in the
// `audience` column of `jobs`, split again when uploading and announcing.

#include <optional>
#include <string>
#include <vector>

namespace quorilo {

std::string join_audience(const std::vector<std::string>& member_ids);

struct Audience {
  std::vector<std::string> member_ids;
  std::optional<std::string> visibility;
};

// Splits at ",", trims white space from each piece and drops empty pieces;
// an empty visibility counts as none.
Audience split_audience(const std::optional<std::string>& visibility,
                        const std::optional<std::string>& audience);

}  // namespace quorilo
