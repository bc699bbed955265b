#include "platform/folder_writers.h"

#include <endian.h>
#include <fcntl.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/file_errors.h"

namespace quorilo {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// An attribute's bytes, read by `read_into(buffer, size)` (an xattr call
// that answers the size it needs when given none); empty when the folder has
// no such attribute or its file system keeps none.
template <class Read>
Result<std::vector<char>> attribute(Read read_into) {
  for (;;) {
    const ssize_t size = read_into(nullptr, 0);
    if (size < 0) break;
    std::vector<char> bytes(static_cast<size_t>(size));
    const ssize_t got = read_into(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<size_t>(got));
      return bytes;
    }
    if (errno != ERANGE) break;  // grown since its size was asked: asked again
  }
  if (errno == ENODATA || errno == ENOTSUP) return std::vector<char>{};
  return os_error(errno);
}

// The folder's access ACL as the kernel keeps it. Attributes cannot be read
// through a descriptor opened only to pass through, so the folder is opened
// again for reading; where the user may not read it, its attribute is read
// by its path, without following a link at its name.
Result<std::vector<char>> access_acl(int fd, const std::filesystem::path& path) {
  const FileDescriptor readable(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable.get() >= 0)
    return attribute([&](char* bytes, size_t size) { return ::fgetxattr(readable.get(), kAccessAcl, bytes, size); });
  if (errno != EACCES) return os_error(errno);
  return attribute([&](char* bytes, size_t size) { return ::lgetxattr(path.c_str(), kAccessAcl, bytes, size); });
}

}  // namespace

Result<FolderWriters> folder_writers(int fd, const std::filesystem::path& path, const struct stat& info) {
  FolderWriters writers;
  writers.everyone = info.st_mode & S_IWOTH;
  // Under an ACL the group bits are its mask, which bounds what every named
  // user and group and the owning group may do: without write there, none
  // of them may write.
  if (!(info.st_mode & S_IWGRP)) return writers;
  auto acl = access_acl(fd, path);
  if (!acl) return acl.error();
  if (acl->empty()) {
    writers.groups.push_back(info.st_gid);
    return writers;
  }
  posix_acl_xattr_header header{};
  if (acl->size() < sizeof header || (acl->size() - sizeof header) % sizeof(posix_acl_xattr_entry) != 0)
    return os_error(EINVAL);
  std::memcpy(&header, acl->data(), sizeof header);
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return os_error(EINVAL);
  for (size_t at = sizeof header; at < acl->size(); at += sizeof(posix_acl_xattr_entry)) {
    posix_acl_xattr_entry entry{};
    std::memcpy(&entry, acl->data() + at, sizeof entry);
    if (!(le16toh(entry.e_perm) & ACL_WRITE)) continue;
    switch (le16toh(entry.e_tag)) {
      case ACL_USER:
        writers.users.push_back(le32toh(entry.e_id));
        break;
      case ACL_GROUP_OBJ:
        writers.groups.push_back(info.st_gid);
        break;
      case ACL_GROUP:
        writers.groups.push_back(le32toh(entry.e_id));
        break;
      default:  // the owner, the mask (its write seen above) and everyone (the mode's bits)
        break;
    }
  }
  return writers;
}

}  // namespace quorilo
