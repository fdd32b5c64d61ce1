/*
 * Looks up one installed schema and joins the text of the requested keys into a single NUL-ended
 * string, which a child process can pass back as plain bytes.
 */
#include "stored_settings.h"

#include <gio/gio.h>

namespace {

std::string StoredText(GSettings* settings, GSettingsSchema* schema, const std::string& key) {
    // Asked first because GSettings aborts the process when a key is not in the schema.
    if (!g_settings_schema_has_key(schema, key.c_str()))
        return "<no such key>";
    GVariant* value = g_settings_get_value(settings, key.c_str());
    // The text is copied here, as the pointer belongs to the value released next.
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                                          : "<not text>";
    g_variant_unref(value);
    return text;
}

}  // namespace

std::string StoredValues(const char* schemaId, const std::vector<std::string>& keys) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source != nullptr ? g_settings_schema_source_lookup(source, schemaId, TRUE) : nullptr;
    // A relocatable schema has no path of its own, and creating settings for it without one would
    // abort.
    if (schema == nullptr || g_settings_schema_get_path(schema) == nullptr)
        return "";
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    std::string values;
    for (const std::string& key : keys)
        values += StoredText(settings, schema, key) + '\0';
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return values;
}
