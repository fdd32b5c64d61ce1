#include "gsettings_background.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <signal.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "change_report.h"
#include "base/signals_held.h"

namespace {

struct GLibDeleter {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
    void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
    void operator()(GSettings* settings) const { g_object_unref(settings); }
    void operator()(GVariant* value) const { g_variant_unref(value); }
    void operator()(gchar* text) const { g_free(text); }
};

template <typename T>
using Owned = std::unique_ptr<T, GLibDeleter>;

using KeyValue = std::pair<const char*, Owned<GVariant>>;

// GLib and its backends report trouble on standard error (dconf without its
// service warns once a change); the console is the user's.
GLogWriterOutput DropMessage(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}

void SilenceGLib() {
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(DropMessage, nullptr, nullptr); });
}

// Threads that GLib and its backends start (dconf's worker takes every
// signal) would otherwise run the console's signal handlers, even while the
// console holds those signals off to change the terminal's settings. A thread
// inherits the mask of the one that starts it, so ours holds every signal
// while GLib works, and the signals that came meanwhile arrive afterwards.
sigset_t AllSignals() {
    sigset_t all;
    sigfillset(&all);
    return all;
}

// A session bus that takes the connection and never answers would block
// dconf, and with it the whole process, with every signal held: no
// Ctrl+C could end it.
constexpr guint kBusAnswerMilliseconds = 4000;

struct BusRequest {
    bool done = false;
    bool timedOut = false;
    GDBusConnection* connection = nullptr;
};

void KeepBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<BusRequest*>(data);
    request->connection = g_bus_get_finish(result, nullptr);
    request->done = true;
}

gboolean GiveUp(gpointer data) {
    static_cast<BusRequest*>(data)->timedOut = true;
    return G_SOURCE_REMOVE;
}

// Connects the session bus that dconf then shares, on a context of our own
// so that the wait has an end. A bus that has not answered by then is
// cancelled and left: its connection thread may stay blocked past
// cancelling (GLib's Hello call takes none), and the request it would
// answer stays with it.
bool SessionBusAnswers() {
    GMainContext* context = g_main_context_new();
    auto* request = new BusRequest;
    GCancellable* cancellable = g_cancellable_new();
    g_main_context_push_thread_default(context);
    g_bus_get(G_BUS_TYPE_SESSION, cancellable, KeepBus, request);
    GSource* timeout = g_timeout_source_new(kBusAnswerMilliseconds);
    g_source_set_callback(timeout, GiveUp, request, nullptr);
    g_source_attach(timeout, context);
    while (!request->done && !request->timedOut)
        g_main_context_iteration(context, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_main_context_pop_thread_default(context);
    if (!request->done) {
        g_cancellable_cancel(cancellable);
        return false;
    }
    // The connection is kept for the life of the process: GLib holds its
    // shared bus weakly, and dconf is to use this one rather than connect
    // again without an end to its wait.
    bool answers = request->connection != nullptr && !g_dbus_connection_is_closed(request->connection);
    delete request;
    g_object_unref(cancellable);
    g_main_context_unref(context);
    return answers;
}

// Whether changes made through the default backend can stick. GLib falls
// back on the memory backend, which keeps nothing past the process, where
// dconf's is not installed; dconf needs a session bus that answers. Decided
// once: the backend stays for the life of the process, and a bus that did
// not answer is not waited for again.
bool BackendAnswers() {
    static const char* const trouble = []() -> const char* {
        GSettingsBackend* backend = g_settings_backend_get_default();
        std::string type = G_OBJECT_TYPE_NAME(backend);
        g_object_unref(backend);
        if (type == "GMemorySettingsBackend")
            return "its settings cannot be kept (GSettings has no dconf here)";
        if (type == "DConfSettingsBackend" && !SessionBusAnswers())
            return "its settings cannot be kept (no session bus answered)";
        return nullptr;
    }();
    if (trouble != nullptr)
        NoteChangeFailure(trouble);
    return trouble == nullptr;
}

Owned<GSettingsSchema> InstalledSchema(const char* schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr)
        return nullptr;
    Owned<GSettingsSchema> schema(g_settings_schema_source_lookup(source, schemaId, TRUE));
    // A schema without a path of its own cannot be opened without one:
    // GSettings would end the process.
    if (schema && g_settings_schema_get_path(schema.get()) == nullptr)
        return nullptr;
    return schema;
}

Owned<GSettingsSchemaKey> TextKey(GSettingsSchema* schema, const char* name) {
    if (!g_settings_schema_has_key(schema, name))
        return nullptr;
    Owned<GSettingsSchemaKey> key(g_settings_schema_get_key(schema, name));
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()), G_VARIANT_TYPE_STRING))
        return nullptr;
    return key;
}

// The text a key is given; none when the picture cannot be put that way
// (a GVariant string must be UTF-8, a URI needs an absolute path).
std::optional<std::string> TextFor(BackgroundValue value, const std::string& hostPath) {
    switch (value) {
        case BackgroundValue::FileUri: {
            Owned<gchar> uri(g_filename_to_uri(hostPath.c_str(), nullptr, nullptr));
            return uri ? std::optional<std::string>(uri.get()) : std::nullopt;
        }
        case BackgroundValue::FilePath:
            return g_utf8_validate(hostPath.c_str(), -1, nullptr) ? std::optional(hostPath) : std::nullopt;
        case BackgroundValue::Zoom: return "zoom";
    }
    return std::nullopt;
}

// The value for a key the schema has and takes it in; none otherwise (an
// enumeration without "zoom", a type other than text).
Owned<GVariant> ValueFor(GSettingsSchema* schema, const BackgroundKey& key, const std::string& hostPath) {
    Owned<GSettingsSchemaKey> schemaKey = TextKey(schema, key.name);
    std::optional<std::string> text = TextFor(key.value, hostPath);
    if (!schemaKey || !text)
        return nullptr;
    Owned<GVariant> value(g_variant_ref_sink(g_variant_new_string(text->c_str())));
    if (!g_settings_schema_key_range_check(schemaKey.get(), value.get()))
        return nullptr;
    return value;
}

bool ReadsBack(GSettings* settings, const std::vector<KeyValue>& values) {
    for (const auto& [name, value] : values) {
        Owned<GVariant> stored(g_settings_get_value(settings, name));
        if (!g_variant_equal(stored.get(), value.get()))
            return false;
    }
    return true;
}

}  // namespace

bool GSettingsBackgroundAnswers(const char* schemaId, const char* pictureKey) {
    SignalsHeld held(AllSignals());
    SilenceGLib();
    Owned<GSettingsSchema> schema = InstalledSchema(schemaId);
    if (!schema || !TextKey(schema.get(), pictureKey)) {
        NoteChangeFailure(std::string("its settings (") + schemaId + ") are not installed");
        return false;
    }
    return BackendAnswers();
}

bool SetGSettingsBackground(const char* schemaId, std::span<const BackgroundKey> keys, const std::string& hostPath) {
    SignalsHeld held(AllSignals());
    SilenceGLib();
    Owned<GSettingsSchema> schema = InstalledSchema(schemaId);
    if (!schema || keys.empty() || !BackendAnswers())
        return false;
    std::vector<KeyValue> values;
    for (const BackgroundKey& key : keys) {
        Owned<GVariant> value = ValueFor(schema.get(), key, hostPath);
        if (value) {
            values.emplace_back(key.name, std::move(value));
        } else if (&key == &keys.front()) {
            NoteChangeFailure("its settings cannot hold the picture's name (not UTF-8?)");
            return false;
        }
    }
    Owned<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    // Delayed, so that the desktop sees the picture and its option together.
    g_settings_delay(settings.get());
    for (const auto& [name, value] : values)
        g_settings_set_value(settings.get(), name, value.get());
    g_settings_apply(settings.get());
    g_settings_sync();
    if (ReadsBack(settings.get(), values))
        return true;
    NoteChangeFailure("its settings did not keep the picture");
    return false;
}
