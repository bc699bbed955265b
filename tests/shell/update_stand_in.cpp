// update-stand-in MANIFEST_URL PUBLIC_KEY
//
// The program's update path in a process of its own, for the updater's
// tests: a copy of this file stands in for the installed program (version
// 0.1.6). It takes its own path at start as the program does, then goes
// through the updater and process plug-ins as the page does: check,
// download and install over its own file, restart. A restart that works
// runs the installed file in this process's place; otherwise the failure is
// printed and the exit status is 1.

#include <cstdio>
#include <future>
#include <memory>

#include "shell/desktop_plugins.h"
#include "shell/updater.h"

namespace quorilo {
namespace {

using Json = nlohmann::ordered_json;

Result<Json> call(const Plugins& plugins, const char* identifier, Json args) {
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  plugins.call(identifier, PluginCall{std::move(args), nullptr, [answer](Result<Json> result) {
                                        answer->set_value(std::move(result));
                                      }});
  return future.get();
}

int run(const char* manifest_url, const char* public_key, const std::filesystem::path& program_file) {
  Plugins plugins;
  add_updater_plugin(plugins, std::make_shared<Runtime>(), UpdaterSettings{manifest_url, public_key}, "0.1.6",
                     program_file);
  add_process_plugin(plugins, program_file);
  Result<Json> offer = call(plugins, "plugin:updater|check", Json::object());
  if (offer && offer->is_null()) offer = Error("no update was offered");
  if (offer) offer = call(plugins, "plugin:updater|download_and_install", Json{{"rid", (*offer)["rid"]}});
  if (offer) offer = call(plugins, "plugin:process|restart", Json::object());
  std::printf("%s\n", offer ? "the restart answered" : offer.error().message().c_str());
  return 1;
}

}  // namespace
}  // namespace quorilo

int main(int argc, char** argv) {
  const std::filesystem::path program_file = quorilo::current_program_file();
  if (argc != 3) {
    std::fprintf(stderr, "usage: update-stand-in MANIFEST_URL PUBLIC_KEY\n");
    return 2;
  }
  return quorilo::run(argv[1], argv[2], program_file);
}
