// Arbitrary bytes as the updater's input: the manifest the service
// publishes, and a package with the signature it names. No made-up
// signature may ever pass for the program's own key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/minisign.h"
#include "shell/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto key = quorilo::parse_minisign_public_key(QUORILO_UPDATE_PUBKEY);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto release = quorilo::parse_update_manifest(bytes)) {
    (void)quorilo::is_newer_release(*release, "0.1.6");
    if (key && quorilo::verify_minisign("package", release->signature, *key)) std::abort();
  }
  (void)quorilo::parse_minisign_public_key(bytes);

  // The first line as the signature file's base64, the rest as the package.
  const size_t line_end = bytes.find('\n');
  const std::string_view signature = bytes.substr(0, line_end);
  const std::string_view package = line_end == std::string_view::npos ? std::string_view{} : bytes.substr(line_end + 1);
  if (key && quorilo::verify_minisign(package, signature, *key)) std::abort();
  return 0;
}
