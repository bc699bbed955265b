#pragma once
// The content type of a served file: recognised from its bytes where they
// carry a binary format's magic number, else (and always for ".svg") from
// its name's extension.

#include <string>
#include <string_view>

namespace quorilo {

std::string content_type_for(std::string_view name, std::string_view body);

}  // namespace quorilo
