// The Secret Service stand-in: the service object is served by BusObject,
// everything below it (the collection, its alias, items, prompts) by GDBus
// subtrees that read the state at each call, so items and prompts come and go
// without registrations of their own.

#include "secret_service_stand_in.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quorilo::test {
namespace {

constexpr const char* kService = "/org/freedesktop/secrets";
constexpr const char* kAliases = "/org/freedesktop/secrets/aliases";
constexpr const char* kDefaultAlias = "/org/freedesktop/secrets/aliases/default";
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kPrompts = "/org/freedesktop/secrets/prompt";
constexpr const char* kSessions = "/org/freedesktop/secrets/session";
constexpr const char* kNoObject = "/";

constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";

constexpr const char* kIsLocked = "org.freedesktop.Secret.Error.IsLocked";
constexpr const char* kNoSuchObject = "org.freedesktop.Secret.Error.NoSuchObject";

// The service first: BusObject serves the first interface.
constexpr const char* kInterfaces = R"xml(
  <node>
    <interface name="org.freedesktop.Secret.Service">
      <method name="OpenSession">
        <arg name="algorithm" type="s" direction="in"/>
        <arg name="input" type="v" direction="in"/>
        <arg name="output" type="v" direction="out"/>
        <arg name="result" type="o" direction="out"/>
      </method>
      <method name="CreateCollection">
        <arg name="properties" type="a{sv}" direction="in"/>
        <arg name="alias" type="s" direction="in"/>
        <arg name="collection" type="o" direction="out"/>
        <arg name="prompt" type="o" direction="out"/>
      </method>
      <method name="SearchItems">
        <arg name="attributes" type="a{ss}" direction="in"/>
        <arg name="unlocked" type="ao" direction="out"/>
        <arg name="locked" type="ao" direction="out"/>
      </method>
      <method name="Unlock">
        <arg name="objects" type="ao" direction="in"/>
        <arg name="unlocked" type="ao" direction="out"/>
        <arg name="prompt" type="o" direction="out"/>
      </method>
      <method name="GetSecrets">
        <arg name="items" type="ao" direction="in"/>
        <arg name="session" type="o" direction="in"/>
        <arg name="secrets" type="a{o(oayays)}" direction="out"/>
      </method>
      <method name="ReadAlias">
        <arg name="name" type="s" direction="in"/>
        <arg name="collection" type="o" direction="out"/>
      </method>
      <property name="Collections" type="ao" access="read"/>
    </interface>
    <interface name="org.freedesktop.Secret.Collection">
      <method name="CreateItem">
        <arg name="properties" type="a{sv}" direction="in"/>
        <arg name="secret" type="(oayays)" direction="in"/>
        <arg name="replace" type="b" direction="in"/>
        <arg name="item" type="o" direction="out"/>
        <arg name="prompt" type="o" direction="out"/>
      </method>
      <property name="Items" type="ao" access="read"/>
      <property name="Label" type="s" access="read"/>
      <property name="Locked" type="b" access="read"/>
    </interface>
    <interface name="org.freedesktop.Secret.Item">
      <method name="Delete">
        <arg name="prompt" type="o" direction="out"/>
      </method>
      <method name="GetSecret">
        <arg name="session" type="o" direction="in"/>
        <arg name="secret" type="(oayays)" direction="out"/>
      </method>
      <property name="Attributes" type="a{ss}" access="read"/>
      <property name="Label" type="s" access="read"/>
      <property name="Locked" type="b" access="read"/>
    </interface>
    <interface name="org.freedesktop.Secret.Prompt">
      <method name="Prompt">
        <arg name="window-id" type="s" direction="in"/>
      </method>
      <method name="Dismiss"/>
      <signal name="Completed">
        <arg name="dismissed" type="b"/>
        <arg name="result" type="v"/>
      </signal>
    </interface>
  </node>)xml";

std::string item_path(int id) { return std::string(kCollection) + "/" + std::to_string(id); }

GVariant* paths(const std::vector<std::string>& objects) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
  for (const auto& object : objects) g_variant_builder_add(&builder, "o", object.c_str());
  return g_variant_builder_end(&builder);
}

std::vector<std::string> paths_of(GVariant* array) {
  std::vector<std::string> objects;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* object = nullptr;
  while (g_variant_iter_next(&iter, "&o", &object)) objects.emplace_back(object);
  return objects;
}

std::map<std::string, std::string> attributes_of(GVariant* dictionary) {
  std::map<std::string, std::string> attributes;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary);
  const char *key = nullptr, *value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) attributes.emplace(key, value);
  return attributes;
}

// A secret as the "plain" algorithm carries it: no parameters, the bytes as they are.
GVariant* plain_secret(const char* session, const std::string& secret) {
  return g_variant_new("(o@ay@ays)", session, g_variant_new_array(G_VARIANT_TYPE_BYTE, nullptr, 0),
                       g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secret.data(), secret.size(), 1),
                       "text/plain");
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

const GDBusInterfaceVTable SecretServiceStandIn::kVtable = {on_call, on_property, nullptr, {}};
const GDBusSubtreeVTable SecretServiceStandIn::kSubtreeVtable = {on_enumerate, on_introspect, on_dispatch, {}};

SecretServiceStandIn::SecretServiceStandIn(Options options)
    : name_("app.quorilo.test.SecretService.p" + std::to_string(::getpid())),
      collection_(!options.no_default_keyring),
      locked_(options.locked_at_start),
      refuses_deletes_(options.refuses_deletes),
      holding_(options.answers_late),
      interfaces_(g_dbus_node_info_new_for_xml(kInterfaces, nullptr), g_dbus_node_info_unref),
      object_(name_.c_str(), kService, kInterfaces, &kVtable, this) {
  // GDBus runs an object's calls in the main context of the thread that
  // registered it, so the objects below the service are registered from the
  // service's own thread, at the first property it is asked for: here.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      object_.connection(), name_.c_str(), kService, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kServiceInterface, "Collections"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    ADD_FAILURE() << "the stand-in could not reach itself: " << error->message;
    g_error_free(error);
  }
  ::setenv("SECRET_SERVICE_BUS_NAME", name_.c_str(), 1);
  // libsecret keeps its way to a Secret Service (and the session it opened
  // there) for the life of the process: dropped, its next call finds this one.
  secret_service_disconnect();
}

SecretServiceStandIn::~SecretServiceStandIn() {
  std::deque<GDBusMethodInvocation*> held;
  std::vector<Completion> closed;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
    activity_.held = 0;
    std::vector<std::string> open;
    for (const auto& [path, prompt] : prompts_) open.push_back(path);
    for (const auto& path : open) closed.push_back(dismiss(path));
  }
  for (auto* invocation : held)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                               "The keyring went away");
  for (const auto& completion : closed) complete(completion);
  ::unsetenv("SECRET_SERVICE_BUS_NAME");
  secret_service_disconnect();
}

void SecretServiceStandIn::seed(const std::string& service, const std::string& secret) {
  std::lock_guard lock(mutex_);
  items_[next_item_++] = Item{
      {{"service", service}, {"user", "session"}, {"xdg:schema", "app.quorilo.uploader.Session"}},
      "Quorilo Uploader session",
      secret};
}

std::optional<std::string> SecretServiceStandIn::secret(const std::string& service) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, item] : items_) {
    const auto named = item.attributes.find("service");
    const auto user = item.attributes.find("user");
    if (named != item.attributes.end() && named->second == service && user != item.attributes.end() &&
        user->second == "session")
      return item.secret;
  }
  return std::nullopt;
}

SecretServiceStandIn::Activity SecretServiceStandIn::activity() const {
  std::lock_guard lock(mutex_);
  return activity_;
}

bool SecretServiceStandIn::wait_until(const std::function<bool(const Activity&)>& condition,
                                      std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return condition(activity_); });
}

bool SecretServiceStandIn::type_password() {
  Completion completion;
  {
    std::lock_guard lock(mutex_);
    auto waiting =
        std::find_if(prompts_.begin(), prompts_.end(), [](const auto& entry) { return entry.second.shown; });
    if (waiting == prompts_.end()) return false;
    if (waiting->second.kind == PromptKind::kUnlock) {
      locked_ = false;
      completion = {waiting->first, false, paths(waiting->second.objects)};
    } else {
      collection_ = true;
      locked_ = false;
      completion = {waiting->first, false, g_variant_new_object_path(kCollection)};
    }
    prompts_.erase(waiting);
  }
  complete(completion);
  return true;
}

void SecretServiceStandIn::release_one() {
  GDBusMethodInvocation* invocation = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (held_.empty()) return;
    invocation = held_.front();
    held_.pop_front();
    activity_.held = static_cast<int>(held_.size());
  }
  changed_.notify_all();
  answer(invocation);
}

void SecretServiceStandIn::release_all() {
  std::deque<GDBusMethodInvocation*> held;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    held.swap(held_);
    activity_.held = 0;
  }
  changed_.notify_all();
  for (auto* invocation : held) answer(invocation);
}

void SecretServiceStandIn::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<SecretServiceStandIn*>(data);
  {
    std::lock_guard lock(self->mutex_);
    if (self->holding_) {
      self->held_.push_back(invocation);
      self->activity_.held = static_cast<int>(self->held_.size());
      self->changed_.notify_all();
      return;
    }
  }
  self->answer(invocation);
}

GVariant* SecretServiceStandIn::on_property(GDBusConnection*, const gchar*, const gchar* path,
                                            const gchar* interface, const gchar* property, GError** error,
                                            gpointer data) {
  auto* self = static_cast<SecretServiceStandIn*>(data);
  std::call_once(self->installed_, [self] { self->install_objects(); });
  const std::string name(property);
  std::lock_guard lock(self->mutex_);
  if (std::string_view(interface) == kServiceInterface)
    return paths(self->collection_ ? std::vector<std::string>{kCollection} : std::vector<std::string>{});
  if (std::string_view(interface) == kCollectionInterface) {
    if (name == "Label") return g_variant_new_string(self->collection_label_.c_str());
    if (name == "Locked") return g_variant_new_boolean(self->locked_);
    std::vector<std::string> items;
    for (const auto& [id, item] : self->items_) items.push_back(item_path(id));
    return paths(items);
  }
  const Item* item = self->item_at(path);
  if (!item) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "No such item");
    return nullptr;
  }
  if (name == "Label") return g_variant_new_string(item->label.c_str());
  if (name == "Locked") return g_variant_new_boolean(self->locked_);
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : item->attributes)
    g_variant_builder_add(&attributes, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&attributes);
}

gchar** SecretServiceStandIn::on_enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  const auto* subtree = static_cast<const Subtree*>(data);
  GStrvBuilder* nodes = g_strv_builder_new();
  {
    std::lock_guard lock(subtree->self->mutex_);
    for (const auto& path : subtree->self->object_paths())
      if (parent_of(path) == subtree->root) g_strv_builder_add(nodes, path.substr(path.rfind('/') + 1).c_str());
  }
  gchar** list = g_strv_builder_end(nodes);
  g_strv_builder_unref(nodes);
  return list;
}

GDBusInterfaceInfo** SecretServiceStandIn::on_introspect(GDBusConnection*, const gchar*, const gchar*,
                                                         const gchar* node, gpointer data) {
  const auto* subtree = static_cast<const Subtree*>(data);
  auto* self = subtree->self;
  const std::string path = node ? std::string(subtree->root) + "/" + node : std::string(subtree->root);
  const char* interface = nullptr;
  {
    std::lock_guard lock(self->mutex_);
    if (self->collection_ && (path == kCollection || path == kDefaultAlias))
      interface = kCollectionInterface;
    else if (self->item_at(path))
      interface = kItemInterface;
    else if (self->prompts_.contains(path))
      interface = kPromptInterface;
  }
  if (!interface) return nullptr;
  auto** infos = g_new0(GDBusInterfaceInfo*, 2);
  infos[0] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(self->interfaces_.get(), interface));
  return infos;
}

const GDBusInterfaceVTable* SecretServiceStandIn::on_dispatch(GDBusConnection*, const gchar*, const gchar*,
                                                              const gchar*, const gchar*, gpointer* out_data,
                                                              gpointer data) {
  *out_data = static_cast<const Subtree*>(data)->self;
  return &kVtable;
}

void SecretServiceStandIn::install_objects() {
  subtrees_ = {{{this, kAliases}, {this, kCollection}, {this, kPrompts}}};
  for (auto& subtree : subtrees_) {
    GError* error = nullptr;
    // A call reaches a node whether or not enumeration lists it (which GDBus
    // would ask with the wrong path at calls); introspection says which
    // nodes exist now.
    if (!g_dbus_connection_register_subtree(object_.connection(), subtree.root, &kSubtreeVtable,
                                            G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, &subtree, nullptr,
                                            &error)) {
      ADD_FAILURE() << "could not serve " << subtree.root << ": " << error->message;
      g_error_free(error);
    }
  }
}

void SecretServiceStandIn::answer(GDBusMethodInvocation* invocation) {
  const std::string_view interface = g_dbus_method_invocation_get_interface_name(invocation);
  const std::string method = g_dbus_method_invocation_get_method_name(invocation);
  const std::string path = g_dbus_method_invocation_get_object_path(invocation);
  GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
  if (interface == kServiceInterface) return answer_service(invocation, method, parameters);
  if (interface == kCollectionInterface) return answer_collection(invocation, parameters);
  if (interface == kItemInterface) return answer_item(invocation, method, path, parameters);
  answer_prompt(invocation, method, path);
}

void SecretServiceStandIn::answer_service(GDBusMethodInvocation* invocation, const std::string& method,
                                          GVariant* parameters) {
  std::unique_lock lock(mutex_);
  if (method == "OpenSession") {
    const char* algorithm = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
    if (std::string_view(algorithm) != "plain")
      return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                        "Algorithm not supported");
    const std::string session = std::string(kSessions) + "/s" + std::to_string(next_session_++);
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(vo)", g_variant_new_string(""), session.c_str()));
  }
  if (method == "CreateCollection") {
    if (collection_)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollection, kNoObject));
    GVariant* properties = nullptr;
    g_variant_get(parameters, "(@a{sv}&s)", &properties, nullptr);
    if (GVariant* label = g_variant_lookup_value(properties, "org.freedesktop.Secret.Collection.Label",
                                                 G_VARIANT_TYPE_STRING)) {
      collection_label_ = g_variant_get_string(label, nullptr);
      g_variant_unref(label);
    }
    g_variant_unref(properties);
    const std::string prompt = add_prompt({PromptKind::kCreateCollection, {}});
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kNoObject, prompt.c_str()));
  }
  if (method == "SearchItems") {
    GVariant* wanted = g_variant_get_child_value(parameters, 0);
    const auto attributes = attributes_of(wanted);
    g_variant_unref(wanted);
    std::vector<std::string> found;
    for (const auto& [id, item] : items_)
      if (collection_ && std::all_of(attributes.begin(), attributes.end(), [&](const auto& pair) {
            const auto held = item.attributes.find(pair.first);
            return held != item.attributes.end() && held->second == pair.second;
          }))
        found.push_back(item_path(id));
    const std::vector<std::string> none;
    return g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ao@ao)", paths(locked_ ? none : found), paths(locked_ ? found : none)));
  }
  if (method == "Unlock") {
    GVariant* objects = g_variant_get_child_value(parameters, 0);
    const auto asked = paths_of(objects);
    g_variant_unref(objects);
    if (!locked_)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", paths(asked), kNoObject));
    const std::string prompt = add_prompt({PromptKind::kUnlock, asked});
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", paths({}), prompt.c_str()));
  }
  if (method == "GetSecrets") {
    ++activity_.reads;
    changed_.notify_all();
    GVariant* items = nullptr;
    const char* session = nullptr;
    g_variant_get(parameters, "(@ao&o)", &items, &session);
    GVariantBuilder secrets;
    g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
    for (const auto& path : paths_of(items))
      if (const Item* item = item_at(path); item && !locked_)
        g_variant_builder_add(&secrets, "{o@(oayays)}", path.c_str(), plain_secret(session, item->secret));
    g_variant_unref(items);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})",
                                                                           g_variant_builder_end(&secrets)));
  }
  // ReadAlias: only "default" names the collection.
  const char* alias = nullptr;
  g_variant_get(parameters, "(&s)", &alias);
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(o)", collection_ && std::string_view(alias) == "default" ? kCollection : kNoObject));
}

void SecretServiceStandIn::answer_collection(GDBusMethodInvocation* invocation, GVariant* parameters) {
  std::unique_lock lock(mutex_);
  ++activity_.writes;
  changed_.notify_all();
  if (locked_)
    return g_dbus_method_invocation_return_dbus_error(invocation, kIsLocked,
                                                      "Cannot create an item in a locked collection");
  GVariant *properties = nullptr, *value = nullptr;
  gboolean replace = FALSE;
  g_variant_get(parameters, "(@a{sv}(&o@ay@ay&s)b)", &properties, nullptr, nullptr, &value, nullptr, &replace);
  Item item;
  if (GVariant* attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                                    G_VARIANT_TYPE("a{ss}"))) {
    item.attributes = attributes_of(attributes);
    g_variant_unref(attributes);
  }
  if (GVariant* label = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label",
                                               G_VARIANT_TYPE_STRING)) {
    item.label = g_variant_get_string(label, nullptr);
    g_variant_unref(label);
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &size, 1));
  item.secret.assign(bytes, size);
  g_variant_unref(value);
  g_variant_unref(properties);
  auto same = std::find_if(items_.begin(), items_.end(),
                           [&](const auto& entry) { return entry.second.attributes == item.attributes; });
  const int id = replace && same != items_.end() ? same->first : next_item_++;
  items_[id] = std::move(item);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", item_path(id).c_str(), kNoObject));
}

void SecretServiceStandIn::answer_item(GDBusMethodInvocation* invocation, const std::string& method,
                                       const std::string& path, GVariant* parameters) {
  std::unique_lock lock(mutex_);
  ++(method == "Delete" ? activity_.deletes : activity_.reads);
  changed_.notify_all();
  const auto id = item_id(path);
  if (!id) return g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchObject, "No such item");
  if (method == "GetSecret") {
    const Item& item = items_.at(*id);
    if (locked_) return g_dbus_method_invocation_return_dbus_error(invocation, kIsLocked, "The item is locked");
    const char* session = nullptr;
    g_variant_get(parameters, "(&o)", &session);
    return g_dbus_method_invocation_return_value(invocation,
                                                 g_variant_new("(@(oayays))", plain_secret(session, item.secret)));
  }
  if (refuses_deletes_)
    return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                      "Deleting this item is not allowed");
  items_.erase(*id);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kNoObject));
}

void SecretServiceStandIn::answer_prompt(GDBusMethodInvocation* invocation, const std::string& method,
                                         const std::string& path) {
  std::unique_lock lock(mutex_);
  const auto prompt = prompts_.find(path);
  if (prompt == prompts_.end())
    return g_dbus_method_invocation_return_dbus_error(invocation, kNoSuchObject, "No such prompt");
  if (method == "Dismiss") {
    ++activity_.dismissals;
    const Completion completion = dismiss(path);
    lock.unlock();
    changed_.notify_all();
    complete(completion);
    return g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  prompt->second.shown = true;
  ++activity_.prompts_shown;
  lock.unlock();
  changed_.notify_all();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void SecretServiceStandIn::complete(const Completion& completion) {
  g_dbus_connection_emit_signal(object_.connection(), nullptr, completion.prompt.c_str(), kPromptInterface,
                                "Completed", g_variant_new("(bv)", completion.dismissed, completion.result),
                                nullptr);
}

std::vector<std::string> SecretServiceStandIn::object_paths() const {
  std::vector<std::string> objects;
  if (collection_) {
    objects = {kCollection, kDefaultAlias};
    for (const auto& [id, item] : items_) objects.push_back(item_path(id));
  }
  for (const auto& [path, prompt] : prompts_) objects.push_back(path);
  return objects;
}

std::optional<int> SecretServiceStandIn::item_id(const std::string& path) const {
  const std::string prefix = std::string(kCollection) + "/";
  if (!collection_ || !path.starts_with(prefix)) return std::nullopt;
  int id = 0;
  const char* end = path.data() + path.size();
  const auto [last, failure] = std::from_chars(path.data() + prefix.size(), end, id);
  if (failure != std::errc() || last != end || !items_.contains(id)) return std::nullopt;
  return id;
}

const SecretServiceStandIn::Item* SecretServiceStandIn::item_at(const std::string& path) const {
  const auto id = item_id(path);
  return id ? &items_.at(*id) : nullptr;
}

std::string SecretServiceStandIn::add_prompt(Prompt prompt) {
  const std::string path = std::string(kPrompts) + "/p" + std::to_string(next_prompt_++);
  prompts_.emplace(path, std::move(prompt));
  return path;
}

SecretServiceStandIn::Completion SecretServiceStandIn::dismiss(const std::string& path) {
  const auto prompt = prompts_.find(path);
  // The result a caller expects, empty: the objects unlocked, or the collection made.
  GVariant* nothing = prompt->second.kind == PromptKind::kCreateCollection ? g_variant_new_object_path(kNoObject)
                                                                            : paths({});
  prompts_.erase(prompt);
  return {path, true, nothing};
}

}  // namespace quorilo::test
