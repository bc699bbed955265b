/*
 * Splits a path at its last name component by scanning back over '/' separators, then splits that
 * name at its last dot. The stem and the extension both start from path_file_name, so both are
 * none wherever it gives none.
 */
#include "imaging/photo_path.h"

namespace quorilo {
namespace {

// Position of the "." that splits stem and extension, or npos.
size_t split_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  // A leading dot is no split: ".profile" keeps the whole name as its stem and has no extension,
  // while "a.tar.gz" splits at 5 into "a.tar" and "gz".
  return dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
  while (!path.empty()) {
    size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    // Trailing separators and "." are skipped: "a/b/./" gives "b".
    if (last.empty() || last == ".") continue;
    // ".." is not passed over to the component before it.
    if (last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  size_t dot = split_dot(*name);
  return dot == std::string_view::npos ? *name : name->substr(0, dot);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  size_t dot = split_dot(*name);
  if (dot == std::string_view::npos) return std::nullopt;
  return name->substr(dot + 1);
}

}  // namespace quorilo
