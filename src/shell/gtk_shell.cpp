/*
 * Runs the desktop shell on GTK and WebKitGTK: one GtkApplication and one window holding one web
 * view, which loads the page from `context.assets` over a custom scheme. `run` creates the
 * application and its "command-line" handler. The first command line builds the window and runs
 * set-up, and later ones go to the second-launch callback. The page calls commands through script
 * messages that the command channel checks against the grants, and events come back as scripts
 * built by the listener table. Other threads reach GTK only through `invoke_on_main_thread`, and
 * `later` holds the shell's state weakly so that queued jobs skip a shell that is gone.
 */
#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <sodium.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "lib/launch_arguments.h"
#include "shell/asset_server.h"
#include "shell/color_scheme.h"
#include "shell/event_listeners.h"
#include "shell/gobject_ptr.h"
#include "shell/page_restarts.h"
#include "shell/page_script.h"

namespace quorilo {

namespace {

using Json = nlohmann::ordered_json;

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Destroy notify for the idle source: frees the heap-held job when the source goes.
void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// A fresh secret for this run's page script (hex of 16 random bytes).
std::string random_token() {
  // 16 random bytes give 32 hex characters, plus the terminator that `hex` leaves room for.
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

GObjectPtr<GdkPixbuf> icon_pixbuf(const WindowIcon& icon) {
  // `gdk_pixbuf_new_from_data` uses the buffer it is given without copying it, so it gets a GLib
  // copy that the destroy callback frees with the pixbuf. Four bytes per pixel, with alpha, make
  // the row stride `width * 4`.
  auto* copy = static_cast<guint8*>(g_memdup2(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(
      copy, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
      [](guchar* pixels, gpointer) { g_free(pixels); }, nullptr));
}

}  // namespace

bool is_own_page(const char* uri) {
  if (!uri) return false;
  const std::string_view text(uri);
  // The exact origin must be followed by "/". The bare origin is refused, and so is a longer host
  // that starts with it, such as the origin followed by ".x/", because the next character is not
  // "/".
  return text.size() > kPageOrigin.size() && text.starts_with(kPageOrigin) && text[kPageOrigin.size()] == '/';
}

bool is_the_page(const char* uri, std::string_view page) {
  if (!uri) return false;
  const std::string_view text(uri);
  // Accepts the page address itself or that address with a fragment. A query or a longer path
  // fails: the page address followed by "?x" is refused.
  return text.starts_with(page) && (text.size() == page.size() || text[page.size()] == '#');
}

void invoke_on_main_thread(std::function<void()> job) {
  // Always queued: invoking on the context would run the job on the calling
  // thread whenever that thread can take the context (before the loop runs,
  // or after it ended).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), delete_job);
}

struct GtkShell::Impl : std::enable_shared_from_this<Impl> {
  // `channel` is given `plugins` by reference, and `plugins` is declared before `channel`, so it
  // is built first. The token is fixed for the whole run.
  Impl(GtkShell& owner, const AppContext& context, ShellOptions options, CommandChannel::InvokeHandler invoke_handler)
      : owner(owner),
        context(context),
        options(std::move(options)),
        channel(context.grants, plugins, std::move(invoke_handler)),
        token(random_token()) {
    // The core commands are registered at construction, before the page can send anything.
    add_core_plugins();
  }

  GtkShell& owner;
  const AppContext& context;
  ShellOptions options;
  ShellCallbacks callbacks;
  Plugins plugins;
  CommandChannel channel;
  EventListeners listeners;
  const std::string token;
  int exit_code = 0;
  // Set by the first command line; every later command line is treated as a second launch.
  bool started = false;

  GObjectPtr<GtkApplication> application;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content_manager;
  GtkWidget* window = nullptr;     // owned by the application
  WebKitWebView* web_view = nullptr;  // owned by the window
  std::unique_ptr<ColorSchemeFollower> color_scheme;
  PageRestarts page_restarts;

  // Runs `job` on the main loop, soon, unless the shell is gone by then.
  void later(std::function<void(Impl&)> job) {
    // The job captures a weak pointer, not `this`, so a job that runs after the shell is destroyed
    // does nothing.
    invoke_on_main_thread([weak = weak_from_this(), job = std::move(job)] {
      if (const std::shared_ptr<Impl> self = weak.lock()) job(*self);
    });
  }

  // The page's address under `kPageOrigin`; `on_decide_policy` compares the top frame's document
  // against this same string.
  std::string page_address() const { return std::string(kPageOrigin) + "/" + context.window.url; }

  void add_core_plugins() {
    plugins.add("plugin:app|version", [this](PluginCall call) { call.reply(Json(context.identity.version)); });
    plugins.add("plugin:event|listen", [this](PluginCall call) { call.reply(listeners.listen(call.args)); });
    plugins.add("plugin:event|unlisten", [this](PluginCall call) { call.reply(listeners.unlisten(call.args)); });
  }

  // --- the first launch -------------------------------------------------

  void start(const std::vector<std::string>& arguments) {
    // `started` is set before `may_start`, so after a refused start later command lines count as
    // second launches, and no window exists for them.
    started = true;
    if (callbacks.may_start && !callbacks.may_start()) return;
    color_scheme = std::make_unique<ColorSchemeFollower>();
    create_window();
    // The window is shown only when the arguments don't ask for a hidden start and the
    // configuration makes it visible. The launch-argument callback and set-up run either way, in
    // that order.
    if (!starts_hidden(arguments) && context.window.visible) gtk_widget_show_all(window);
    if (callbacks.on_launch_arguments) callbacks.on_launch_arguments(arguments);
    if (callbacks.setup) callbacks.setup();
  }

  void create_window() {
    const WindowConfig& config = context.window;
    window = gtk_application_window_new(application.get());
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // Only the minimum size is given as a hint; no maximum is set.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (context.window_icon) gtk_window_set_icon(GTK_WINDOW(window), icon_pixbuf(*context.window_icon).get());
    // Both handlers get the raw `Impl`; the destructor destroys the window, which takes these
    // connections with it.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);

    web_view = create_web_view();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    webkit_web_view_load_uri(web_view, page_address().c_str());
  }

  WebKitWebView* create_web_view() {
    // An ephemeral context keeps no cookies, cache or storage on disk between runs.
    web_context.reset(webkit_web_context_new_ephemeral());
    // Every request for the page scheme is answered by `on_scheme_request`. Registering the scheme
    // as secure and CORS-enabled lets WebKit treat the page's origin like a secure web origin.
    webkit_web_context_register_uri_scheme(web_context.get(), std::string(kPageScheme).c_str(), on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());

    content_manager.reset(webkit_user_content_manager_new());
    // The script carries this run's token. It is injected at document start, into the top frame
    // only and only for documents under `kPageOrigin`, so subframes and other origins never
    // receive it.
    const std::string script = page_script(token);
    const std::string allowed = std::string(kPageOrigin) + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager.get(), user_script);
    webkit_user_script_unref(user_script);
    // The detailed signal name limits `on_message` to this one handler name, which is registered
    // with replies so that each message can be answered.
    const std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandlerName);
    g_signal_connect(content_manager.get(), signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_manager.get(), std::string(kMessageHandlerName).c_str(), nullptr);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // No inspector, no windows opened by scripts and no swipe navigation.
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

#ifdef QUORILO_AUTOMATION
    // Test builds only: WebKitWebDriver drives this one view.
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                              "user-content-manager", content_manager.get(), "settings",
                                              settings.get(), "is-controlled-by-automation", TRUE, nullptr));
#else
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                              "user-content-manager", content_manager.get(), "settings",
                                              settings.get(), nullptr));
#endif
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    return view;
  }

  // In place of a page that keeps dying: what happened and the way out.
  void show_page_failure() {
    // The window held the only reference to the view. Clearing `web_view` makes crash reloads,
    // `emit` and `run_script` stop touching it.
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(web_view));  // the window held the view
    web_view = nullptr;
    const std::string& name = context.identity.product_name;
    const std::string text = name + " cannot show its window: the page stopped working several times in a row.\n\n" +
                             "Uploads go on in the background. To see the window again, quit " + name +
                             " and start it again.";
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    GtkWidget* quit = gtk_button_new_with_label(("Quit " + name).c_str());
    gtk_widget_set_halign(quit, GTK_ALIGN_CENTER);
    // The unary plus turns the capture-less lambda into a plain function pointer, which G_CALLBACK
    // needs.
    g_signal_connect(quit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                       static_cast<Impl*>(data)->owner.quit(0);
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), quit, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(box);
  }

  // --- GTK and WebKit signals --------------------------------------------

#ifdef QUORILO_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), data);
  }

  static WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->owner.show_window();
    // The automation session is handed the existing view after the window is shown; no second view
    // is made.
    return self->web_view;
  }
#endif

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
    // GLib's argument array is copied into strings and then freed with `g_strfreev`.
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    if (!self->started) {
      self->start(arguments);
    } else if (self->callbacks.on_second_launch) {
      self->callbacks.on_second_launch(arguments);
    } else {
      self->owner.show_window();
      self->owner.unminimise_window();
      self->owner.focus_window();
    }
    return 0;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->callbacks.on_close_request)
      self->callbacks.on_close_request();
    else
      self->owner.hide_window();
    return TRUE;  // the window stays; only the program's quit ends it
  }

  // The display has mapped the window: it is on screen from here on.
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->callbacks.on_window_shown) self->callbacks.on_window_shown();
    // FALSE lets other handlers of the map event run as well.
    return FALSE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path is served as the empty path. `serve_asset` picks the status, type,
    // headers and body from the assets and the content security policy.
    AssetResponse answer = serve_asset(self->context.assets, path ? path : "", self->context.content_security_policy,
                                       kPageOrigin);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so this one is dropped at once.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GCharPtr json(jsc_value_to_json(value, 0));

    // The reply and the JS context are referenced now because the answer may come later and from
    // another thread. The queued answer drops both references on the main thread once it has
    // replied.
    webkit_script_message_reply_ref(reply);
    auto* js_context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
    auto answer = [reply, js_context](Result<Json> result) {
      invoke_on_main_thread([reply, js_context, result = std::move(result)] {
        // A success with 3 gives {"ok":true,"value":3}; a failure gives
        // {"ok":false,"error":<message>}.
        const Json envelope = result ? Json{{"ok", true}, {"value", *result}}
                                     : Json{{"ok", false}, {"error", result.error().message()}};
        const std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        GObjectPtr<JSCValue> js_value(jsc_value_new_from_json(js_context, text.c_str()));
        webkit_script_message_reply_return_value(reply, js_value.get());
        webkit_script_message_reply_unref(reply);
        g_object_unref(js_context);
      });
    };
    // When the value has no JSON form, the empty text is read in its place, and a message that
    // can't be read is answered at once.
    auto message = read_page_message(json ? json.get() : "");
    if (!message) {
      answer(message.error());
      // TRUE tells WebKit that the answer comes through `reply`.
      return TRUE;
    }
    // The page is the program's own when the view shows our origin and the
    // message carries this run's token, which only our top frame has.
    Caller caller{self->context.window.label, self->context.window.label,
                  message->token == self->token && is_own_page(webkit_web_view_get_uri(self->web_view))};
    self->channel.handle(std::move(*message), caller, std::move(answer));
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Only here does WebKit say whether the top frame would show the
      // document: there it is the page itself or nothing, so that the page
      // cannot leave the window on one of its own files. A refused document
      // stops its load and the page stays.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      // Subresources and subframe documents pass through here; only the top frame's main document
      // must be the page itself.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
          is_the_page(uri, static_cast<Impl*>(data)->page_address()))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // WebKit does not say which frame a navigation is for: any frame may go
    // only to the page's own origin. Other addresses, empty documents,
    // dropped files and new windows are refused (outside links go through
    // the opener, see the page script).
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only plain navigations to our origin are used; new-window actions and any other decision
    // type are ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
    // The list is copied because removing items changes the menu's own list while the loop walks
    // it.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
      auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
      switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
          webkit_context_menu_remove(menu, entry);
          break;
        default:
          break;
      }
    }
    g_list_free(items);
    // A menu left with separators only is not shown at all.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
      if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(item->data))) return FALSE;
    // TRUE suppresses the menu; the loop above returns FALSE at the first real item, so WebKit
    // shows the menu.
    return TRUE;
  }

  // The core is unaffected by the page's death: the page loads again and
  // picks up what links left waiting; a page that keeps dying is given up.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Whether to reload is decided at the moment of the crash; the reload, or the failure view,
    // runs later on the main loop.
    const bool reload = self->page_restarts.may_restart(PageRestarts::Clock::now());
    self->later([reload](Impl& impl) {
      // Once the failure view has replaced the page, later crash jobs do nothing.
      if (!impl.web_view) return;
      if (reload)
        webkit_web_view_load_uri(impl.web_view, impl.page_address().c_str());
      else
        impl.show_page_failure();
    });
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's callbacks.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->listeners.clear();
  }
};

GtkShell::GtkShell(const AppContext& context, ShellOptions options, CommandChannel::InvokeHandler invoke_handler)
    : impl_(std::make_shared<Impl>(*this, context, std::move(options), std::move(invoke_handler))) {}

GtkShell::~GtkShell() {
  // The window belongs to GTK's list of toplevels, not to the application.
  if (impl_->window) {
    // Destroying the window and flushing the display take it off the screen at once.
    gtk_widget_destroy(impl_->window);
    gdk_display_flush(gdk_display_get_default());
  }
}

Plugins& GtkShell::plugins() { return impl_->plugins; }

ShellCallbacks& GtkShell::callbacks() { return impl_->callbacks; }

Result<int> GtkShell::run(int argc, char** argv) {
  if (sodium_init() < 0) return Error("the random-number source could not start");
  // Without a display, the caller gets an error instead of a window.
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE);
  // Without a session bus nothing can be unique there; the instance lock in
  // the data folder still keeps a second copy off the queue.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
    g_object_unref(bus);
  else
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  // An empty id in the options falls back to the program's identifier; with a session bus, this id
  // is how a second launch reaches this instance.
  const std::string id = impl_->options.application_id.empty() ? impl_->context.identity.identifier
                                                                : impl_->options.application_id;
  impl_->application.reset(gtk_application_new(id.c_str(), flags));
  // With HANDLES_COMMAND_LINE, every launch, the first included, arrives through "command-line" in
  // the primary instance.
  g_signal_connect(impl_->application.get(), "command-line", G_CALLBACK(Impl::on_command_line), impl_.get());
  const int status = g_application_run(G_APPLICATION(impl_->application.get()), argc, argv);
  // A non-zero status from GLib wins; otherwise the code given to `quit` is returned, or 0 if
  // `quit` was never called.
  return status != 0 ? status : impl_->exit_code;
}

GtkWindow* GtkShell::window() const { return impl_->window ? GTK_WINDOW(impl_->window) : nullptr; }

void GtkShell::run_script(const std::string& body, std::function<void(Result<std::string> json)> done) {
  using Done = std::function<void(Result<std::string>)>;
  // Without a view, `done` runs at once, on the calling thread, with an error.
  if (!impl_->web_view) return done(Error("the window has no page yet"));
  webkit_web_view_call_async_javascript_function(
      impl_->web_view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // The heap-held `Done` is owned from the first line of the callback, so it is freed on
        // every path.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
        if (!value) {
          Error failure(error ? error->message : "the script failed");
          g_clear_error(&error);
          return (*done)(failure);
        }
        // Undefined has no JSON form, so it is answered as "null"; other values come back as their
        // JSON text, so 3 gives "3".
        if (jsc_value_is_undefined(value.get())) return (*done)(std::string("null"));
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        (*done)(std::string(json ? json.get() : "null"));
      },
      new Done(std::move(done)));
}

void GtkShell::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  impl_->later([event, payload](Impl& impl) {
    // Events are dropped when there is no view or the view is not on our origin, so no other page
    // gets the payload.
    if (!impl.web_view || !is_own_page(webkit_web_view_get_uri(impl.web_view))) return;
    for (const std::string& script : impl.listeners.delivery_scripts(event, payload))
      webkit_web_view_evaluate_javascript(impl.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
  });
}

void GtkShell::show_window() {
  if (impl_->window) gtk_widget_show_all(impl_->window);
}

void GtkShell::hide_window() {
  if (impl_->window) gtk_widget_hide(impl_->window);
}

void GtkShell::unminimise_window() {
  if (impl_->window) gtk_window_deiconify(GTK_WINDOW(impl_->window));
}

void GtkShell::focus_window() {
  if (impl_->window) gtk_window_present(GTK_WINDOW(impl_->window));
}

void GtkShell::minimise_window() {
  if (impl_->window) gtk_window_iconify(GTK_WINDOW(impl_->window));
}

void GtkShell::quit(int exit_code) {
  // The code is stored even before the application exists; `run` returns it after the loop ends.
  impl_->exit_code = exit_code;
  if (impl_->application) g_application_quit(G_APPLICATION(impl_->application.get()));
}

}  // namespace quorilo
