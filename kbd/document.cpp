// The KBD document level: the top-level object with format tag, version,
// title, tags and fields around the body, its limits and refusals, and the
// document as a JSON tree (the fast writer in writer.cpp emits the same text
// without building it, and direct_read.cpp reads the writer's texts without it).
#include "core/json.h"
#include "kbd/fields.h"
#include "kbd/kbd_internal.h"

#include <unordered_set>

using nlohmann::json;

namespace {

bool Refuse(std::string& err, std::string message) {
    err = std::move(message);
    return false;
}

bool ReadTags(const json& tags, KbdDocument& doc, std::string& err) {
    if (!tags.is_array() || tags.size() > kKbdMaxTags)
        return Refuse(err, "tags ist keine Liste oder hat mehr als " + std::to_string(kKbdMaxTags) + " Einträge");
    doc.tags.reserve(tags.size());
    for (const json& tag : tags) {
        if (!tag.is_array() || tag.empty() || tag.size() > kKbdMaxTagNames)
            return Refuse(err, "Tag ist keine Liste mit 1 bis " + std::to_string(kKbdMaxTagNames) + " Namen");
        std::vector<std::string> path;
        path.reserve(tag.size());
        for (const json& name : tag) {
            if (!name.is_string() || name.get_ref<const std::string&>().empty() ||
                KbdCharCount(name.get_ref<const std::string&>()) > kKbdMaxTagNameChars)
                return Refuse(err, "Tag-Name leer, kein Text oder zu lang");
            path.push_back(name.get_ref<const std::string&>());
        }
        doc.tags.push_back(std::move(path));
    }
    return true;
}

bool ReadFields(const json& fields, KbdDocument& doc, std::string& err) {
    if (!fields.is_object() || fields.size() > kKbdMaxFields)
        return Refuse(err, "fields ist kein Objekt oder hat mehr als " + std::to_string(kKbdMaxFields) + " Felder");
    std::unordered_set<std::string> keys;
    doc.fields.reserve(fields.size());
    // Object members come in bytewise order of their names, so the fields do too.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& name = it.key();
        if (name.empty() || KbdCharCount(name) > kKbdMaxFieldNameChars)
            return Refuse(err, "Feldname leer oder länger als " + std::to_string(kKbdMaxFieldNameChars) + " Zeichen");
        if (!keys.insert(KbdFieldKey(name)).second)
            return Refuse(err, "Feld doppelt (Groß-/Kleinschreibung zählt nicht): " + name);
        const json& object = it.value();
        KbdField field;
        field.name = name;
        auto values = object.find("values");
        if (!KbdGetString(object, "type", field.type) || values == object.end() || !values->is_array() ||
            values->size() > kKbdMaxFieldValues)
            return Refuse(err, "Feld " + name + ": type oder values fehlt, oder mehr als " +
                                   std::to_string(kKbdMaxFieldValues) + " Werte");
        for (const json& v : *values) {
            if (!KbdFieldValueValid(field.type, v))
                return Refuse(err, "Feld " + name + ": Wert passt nicht zum Typ " + field.type);
        }
        field.values.assign(values->begin(), values->end());
        field.extra = KbdKeepUnknownMembers(object, {"type", "values"});
        doc.fields.push_back(std::move(field));
    }
    return true;
}

bool ReadDocument(const json& root, KbdDocument& out, std::string& err) {
    if (!root.is_object()) return Refuse(err, "kein KBD-Dokument (kein JSON-Objekt)");
    std::string format;
    if (!KbdGetString(root, "format", format) || format != "KBD")
        return Refuse(err, "kein KBD-Dokument (format fehlt oder ist nicht \"KBD\")");

    KbdDocument doc;
    auto version = root.find("version");
    if (version == root.end() || !version->is_number_integer())
        return Refuse(err, "version fehlt oder ist keine positive ganze Zahl");
    // A huge unsigned value reads as negative and is refused with the rest.
    int64_t v = version->get<int64_t>();
    if (v < 1 || v > kKbdMaxVersion) return Refuse(err, "version fehlt oder ist keine positive ganze Zahl");
    doc.version = static_cast<int>(v);

    if (!KbdGetString(root, "title", doc.title)) return Refuse(err, "title fehlt oder ist kein Text");
    if (KbdCharCount(doc.title) > kKbdMaxTitleChars)
        return Refuse(err, "Titel länger als " + std::to_string(kKbdMaxTitleChars) + " Zeichen");

    auto tags = root.find("tags");
    if (tags == root.end()) tags = root.find("categories");
    if (tags != root.end() && !ReadTags(*tags, doc, err)) return false;

    auto fields = root.find("fields");
    if (fields != root.end() && !ReadFields(*fields, doc, err)) return false;

    auto body = root.find("body");
    if (body == root.end() || !body->is_array()) return Refuse(err, "body fehlt oder ist keine Liste");
    if (!KbdParseBlocks(*body, doc.body, 0, err)) return false;

    doc.extra = KbdKeepUnknownMembers(root, {"format", "version", "title", "tags", "categories", "fields", "body"});
    out = std::move(doc);
    return true;
}

}  // namespace

bool KbdRead(const std::string& text, KbdDocument& out, std::string& err) {
    // Before any parsing: an oversized text costs nothing.
    if (text.size() > kKbdMaxTextBytes) return Refuse(err, "Dokument größer als 16 MiB");
    return KbdReadDirect(text, out) || KbdReadTree(text, out, err);
}

bool KbdReadTree(const std::string& text, KbdDocument& out, std::string& err) {
    if (text.size() > kKbdMaxTextBytes) return Refuse(err, "Dokument größer als 16 MiB");
    json root;
    std::string parseError;
    // Depth-limited and exception-free: every failure of the JSON library (a
    // syntax error, a number out of range, nesting past the shared limit) is
    // the same refusal, and nothing built from the text can be deeper than
    // kJsonMaxDepth.
    if (!JsonParse(text, root, parseError)) return Refuse(err, "kein gültiges JSON: " + parseError);
    try {
        return ReadDocument(root, out, err);
    } catch (const std::exception& e) {
        // Not expected: every access above is checked. Kept so that reading a
        // body never throws, whatever the library does.
        return Refuse(err, std::string("kein gültiges JSON: ") + e.what());
    }
}

json KbdDocumentJson(const KbdDocument& document) {
    json o = document.extra.is_object() ? document.extra : json::object();
    o["format"] = "KBD";
    o["version"] = document.version;
    o["title"] = document.title;
    o.erase("tags");
    o.erase("categories");
    if (!document.tags.empty()) o["tags"] = document.tags;
    o.erase("fields");
    if (!document.fields.empty()) {
        json fields = json::object();
        for (const KbdField& f : document.fields) {
            json fo = f.extra.is_object() ? f.extra : json::object();
            fo["type"] = f.type;
            fo["values"] = f.values;
            fields[f.name] = std::move(fo);  // a later field of the same exact name wins
        }
        o["fields"] = std::move(fields);
    }
    o["body"] = KbdBlocksJson(document.body);
    return o;
}
