// notification-stand-in RECORD_FILE [--stuck]
//
// A notification daemon for the desktop tests: owns
// org.freedesktop.Notifications on the session bus and appends every notice
// it is sent to RECORD_FILE as one JSON line {"app_name", "summary", "body",
// "icon"}. Prints "ready" once it owns the name (it waits in the queue while
// another daemon owns it). With --stuck it answers no Notify call, as a stuck
// daemon does, until SIGUSR1: then it answers the held calls and behaves.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Introspection data for the one exported interface; Notify takes the eight arguments of the
// desktop notification spec and answers an id.
constexpr const char* kInterface = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// State shared by the method handler and the SIGUSR1 handler, both run from the one main loop.
struct Daemon {
  std::string record_file;
  bool stuck = false;
  // Ids are pre-incremented, so the first answered Notify gets 1.
  guint32 last_id = 0;
  // Notify calls kept unanswered while stuck; each caller waits until its call is returned.
  std::vector<GDBusMethodInvocation*> held;
};

void answer_notify(Daemon& daemon, GDBusMethodInvocation* invocation) {
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++daemon.last_id));
}

void record(const Daemon& daemon, GVariant* parameters) {
  const char *app_name, *icon, *summary, *body;
  // Children 0, 2, 3 and 4 are app name, icon, summary and body; "&s" borrows the strings from
  // parameters, and the JSON copies them before the call returns.
  g_variant_get_child(parameters, 0, "&s", &app_name);
  g_variant_get_child(parameters, 2, "&s", &icon);
  g_variant_get_child(parameters, 3, "&s", &summary);
  g_variant_get_child(parameters, 4, "&s", &body);
  const nlohmann::json line = {{"app_name", app_name}, {"summary", summary}, {"body", body}, {"icon", icon}};
  // The file is opened and closed for each notice, so each line is written before the call is
  // answered; a failed open drops the notice silently.
  if (FILE* out = std::fopen(daemon.record_file.c_str(), "a")) {
    std::fprintf(out, "%s\n", line.dump().c_str());
    std::fclose(out);
  }
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto& daemon = *static_cast<Daemon*>(data);
  const std::string name = method;
  if (name == "Notify") {
    // Recorded before the hold decision, so a stuck daemon still records what it is sent.
    record(daemon, parameters);
    if (daemon.stuck)
      daemon.held.push_back(invocation);
    else
      answer_notify(daemon, invocation);
  } else if (name == "GetCapabilities") {
    // The ^as format needs a null-terminated array.
    const char* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "notification-stand-in", "quorilo", "1", "1.2"));
  } else {
    // CloseNotification and any other method get an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one record file and at most the --stuck flag; anything else exits with 2.
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--stuck")) {
    std::fprintf(stderr, "usage: notification-stand-in RECORD_FILE [--stuck]\n");
    return 2;
  }
  Daemon daemon{argv[1], argc == 3, 0, {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, &daemon,
                                    nullptr, nullptr);
  // stdout is a pipe to the test, which blocks reading this line, so it is flushed at once.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      nullptr, nullptr, nullptr);

  // The signal is delivered through the main loop, so emptying held cannot interleave with
  // on_call.
  g_unix_signal_add(
      SIGUSR1,
      [](gpointer data) -> gboolean {
        auto& daemon = *static_cast<Daemon*>(data);
        daemon.stuck = false;
        for (auto* invocation : daemon.held) answer_notify(daemon, invocation);
        daemon.held.clear();
        // The handler stays installed; a later signal finds nothing held.
        return G_SOURCE_CONTINUE;
      },
      &daemon);

  // Nothing quits the loop, so the process serves until it is killed.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
